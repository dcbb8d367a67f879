// The game's HUD in the frame: where its update and its drawing come, a control drawn over the
// level's clear at its window pixels, and a level change leaving the HUD empty.
#include "Brightloom_GameTestSupport.h"

#include "engine/Engine_ScreenObject.h"
#include "engine/Engine_SceneGraph.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_GuiImage.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_Resources.h"
#include "gui/Gui_TestHelpers.h"
#include "platform/PAL_Platform.h"
#include "renderer/Renderer_IRenderer.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace GameTest;

namespace {

using TestSupport::kBlue;
using TestSupport::kGreen;
using TestSupport::kRed;
using TestSupport::kYellow;

std::vector<std::string> LogFrom(std::size_t first)
{
    return std::vector<std::string>(g_log.begin() + static_cast<std::ptrdiff_t>(first), g_log.end());
}

// A scene node that logs its update and paints the whole window green there.
class SceneProbe : public Engine::Node {
public:
    void Update(float dt) override
    {
        Engine::Node::Update(dt);
        g_log.push_back("scene.Update");
        if (Brightloom::Game* game = Brightloom::Game::GetInstance())
            game->GetRenderer()->ClearColorBuffer(kGreenColor);
    }
    static inline const Math::Color kGreenColor{0.0f, 1.0f, 0.0f, 1.0f};
};

// A HUD record without geometry that logs when the HUD pass reaches it.
class RenderProbe : public Engine::TextRenderContext {
public:
    bool HasSomethingToDraw() override { return true; }
    int GetIndexCount() override { return 0; }
    void PrepareToDraw() override { g_log.push_back("hud.Render"); }
};

// A form without frame or caption that logs its HUD update, queues the render probe, and draws
// its skin in state 1 (solid yellow) over its whole rectangle.
class HudProbe : public GUI::Form {
public:
    HudProbe(const Core::String& skin, float x, float y, float width, float height)
        : m_image(VW_NEW(GameTest) GUI::GuiImage(skin, Math::Point2D(width, height))),
          m_probe(VW_NEW(GameTest) RenderProbe())
    {
        SetShowOnlyControls(true);
        SetCaptionHeight(0.0f);
        SetBottomBorderHeight(0.0f);
        SetLeftBorderWidth(0.0f);
        SetRightBorderWidth(0.0f);
        SetControlSize(Math::Vector2D(width, height));
        SetPosition(Math::Vector2D(x, y));
    }
    void Draw(float) override
    {
        g_log.push_back("hud.Update");
        m_image->SetState(1);
        m_image->SetPosition(GetAbsolutePosition());
        m_image->SetDepth(GetDepth());
        m_image->Draw(GetClipRectangle());
        Engine::PushHudObject(Core::Ptr<Engine::ScreenObject>(m_probe.Get()));
    }

private:
    Core::Ptr<GUI::GuiImage> m_image;
    Core::Ptr<RenderProbe> m_probe;
};

// The fixture skin of the GUI tests, written under this program's "Resources\Skins" folder with
// a name of its own per process.
class GameHudTest : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        if (IsSkipped())
            return;
        m_skinName = "GameHudSkin" + std::to_string(::getpid());
        m_skinFolder = std::filesystem::path(PAL::GetExecutableDirectory()) / "Resources" / "Skins" / m_skinName;
        GuiTest::WriteBytes(m_skinFolder / (m_skinName + ".gui"), GuiTest::SkinLayout(GuiTest::FixtureStates()));
        ASSERT_TRUE(GuiTest::WritePng(m_skinFolder / (m_skinName + ".png"), GuiTest::FixturePicture()));
    }

    void TearDown() override
    {
        m_control.Reset();
        GameFixture::TearDown();
        std::error_code error;
        std::filesystem::remove_all(m_skinFolder, error);
    }

    // A control of the fixture skin at (x, y) of the window, added to the game's HUD.
    HudProbe& AddControl(float x, float y, float width, float height)
    {
        m_control = VW_NEW(GameTest) HudProbe(GUI::GetSkinPath(m_skinName), x, y, width, height);
        std::vector<GUI::SkinState> states;
        std::string error;
        EXPECT_TRUE(GUI::ReadSkinLayout(GUI::GetSkinPath(m_skinName), states, error)) << error;
        m_game->GetHud()->AddForm(m_control.Get());
        return *m_control;
    }

    std::string m_skinName;
    std::filesystem::path m_skinFolder;
    Core::Ptr<HudProbe> m_control;
};

} // namespace

TEST_F(GameHudTest, HudUpdatesAfterTheInputAndDrawsLastInTheFrame)
{
    TestGame& game = MakeGame();
    Start();
    ASSERT_NE(game.GetHud(), nullptr);
    EXPECT_EQ(game.GetHud(), GUI::HUD::GetInstance());
    // Installed after the level started: the level's clean-up empties the scene graph.
    game.GetSceneGraph()->AddChild(Core::Ptr<Engine::Node>(VW_NEW(GameTest) SceneProbe()));
    AddControl(100, 100, 150, 100);

    const std::size_t first = g_log.size();
    Pass(20.0);
    // The HUD steps its controls after the input was polled and before the game's rules and the
    // level; its records are drawn after the scene update and the clear, last in the frame.
    EXPECT_EQ(LogFrom(first), (std::vector<std::string>{"hud.Update", "game.PreUpdate", "level0.Update",
                                                         "game.PostCollision", "scene.Update", "hud.Render"}));
    // The clear covered the scene's green; the control lies over the clear.
    EXPECT_EQ(BackBufferPixel(game, 175, 150), kYellow);
    EXPECT_EQ(BackBufferPixel(game, 640, 384), kRed);

    // Without the clear the control lies over what the scene update left.
    game.GetCurrentLevel()->SetClearBackBuffer(false);
    Pass(20.0);
    EXPECT_EQ(BackBufferPixel(game, 175, 150), kYellow);
    EXPECT_EQ(BackBufferPixel(game, 640, 384), kGreen);
}

TEST_F(GameHudTest, ControlDrawnOverTheClearAtItsWindowPixelsAndGoneAfterAChange)
{
    TestGame& game = MakeGame();
    Start();
    AddControl(100, 100, 150, 100);
    Pass();
    // Window pixels from the bottom left: the control covers x 100..249 and y 100..199.
    struct Probe {
        int x, y;
        Rgb colour;
    };
    const Probe inside[] = {{100, 100, kYellow}, {249, 100, kYellow}, {100, 199, kYellow}, {249, 199, kYellow},
                            {175, 150, kYellow}, {99, 150, kRed},     {250, 150, kRed},    {175, 99, kRed},
                            {175, 200, kRed},    {640, 384, kRed}};
    for (const Probe& p : inside)
        EXPECT_EQ(BackBufferPixel(game, p.x, p.y), p.colour) << p.x << ", " << p.y;
    game.EndFrame();

    game.GoToLevel(1u);
    game.BeginFrame();
    Pass();
    // The change emptied the HUD before its update: the new level's very first frame is bare.
    EXPECT_EQ(game.GetHud()->GetFormCount(), 0);
    EXPECT_TRUE(game.GetHud()->GetAllControls().empty());
    for (const Probe& p : inside)
        EXPECT_EQ(BackBufferPixel(game, p.x, p.y), kBlue) << p.x << ", " << p.y;
    game.EndFrame();
    // The control is only the test's now; the HUD took nothing back.
    EXPECT_EQ(m_control->GetReferenceCount(), 1);
}

TEST_F(GameHudTest, HudIsEmptyAfterALevelChange)
{
    TestGame& game = MakeGame();
    Start();
    GUI::HUD& hud = *game.GetHud();
    HudProbe& control = AddControl(10, 10, 40, 40);
    Core::Ptr<GUI::Control> child(VW_NEW(GameTest) GUI::Control(Math::Vector2D(5, 5), Math::Vector2D(10, 10)));
    control.AddControl(child.Get());
    Pass();
    ASSERT_EQ(hud.GetFormCount(), 1);
    ASSERT_FALSE(hud.GetAllControls().empty());
    hud.SetFocusedControl(child.Get());
    hud.SetActiveForm(&control);

    struct Case {
        const char* name;
        std::function<void(Brightloom::Game&)> request;
    };
    const Case cases[] = {
        {"go to", [](Brightloom::Game& g) { g.GoToLevel(2u); }},
        {"restart", [](Brightloom::Game& g) { g.RestartLevel(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pass after a change has frame time 0 on the fixed clock and skips the body.
        Pass();
        if (hud.GetFormCount() == 0)
            hud.AddForm(&control);
        ASSERT_EQ(hud.GetFormCount(), 1);
        c.request(game);
        Pass();
        EXPECT_EQ(hud.GetFormCount(), 0);
        EXPECT_TRUE(hud.GetAllControls().empty());
        EXPECT_EQ(hud.GetFocusedControl(), nullptr);
        EXPECT_EQ(hud.GetActiveForm(), nullptr);
        EXPECT_EQ(hud.GetHoverControl(), nullptr);
        EXPECT_EQ(hud.GetModalForm(), nullptr);
    }
    // A level built after the change can fill the HUD again.
    Pass();
    hud.AddForm(&control);
    const std::size_t first = g_log.size();
    Pass();
    EXPECT_EQ(hud.GetFormCount(), 1);
    EXPECT_EQ(LogFrom(first).front(), "hud.Update");
}
