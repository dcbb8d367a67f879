// The GUI under real input: a real SDL window on Xvfb with OpenGL, xdotool moving, clicking and
// typing, the HUD updated and rendered every frame, and pixel probes reading what the controls
// drew. Each test control draws one fixture skin state per input state, so the steps show.
// Skipped when there is no display or no xdotool.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef AnyKey

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gui/Gui_BareForm.h"
#include "gui/Gui_GLFixture.h"
#include "gui/Gui_GuiImage.h"
#include "gui/Gui_HUD.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "platform/PAL_Window.h"

using TestSupport::Rgb;

namespace {

using Clock = std::chrono::steady_clock;
// The window size also serves the arithmetic: MoveTo turns a GUI y over with the height, so y 150
// becomes 600 - 1 - 150 = 449 from the top, and Pixel uses the width as the row length.
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;

// The three state colours differ from each other and from the cursor's green, so one pixel is
// enough to tell which state was drawn.
const Rgb kIdle{255, 255, 0};      // state 1
const Rgb kEntered{255, 0, 255};   // state 2
const Rgb kPressed{0, 255, 255};   // state 3
const Rgb kCursor{0, 255, 0};
const Rgb kBackground{0, 0, 0};

// Draws its skin in state 1 when idle, 2 while the mouse is in it, 3 while pressed inside.
class ProbeControl : public GUI::Control {
public:
    ProbeControl(const Core::String& skin, float x, float y)
        : Control(Math::Vector2D(x, y), Math::Vector2D(150, 100)),
          m_image(VW_NEW(Test) GUI::GuiImage(skin, Math::Point2D(150, 100)))
    {
        // The count rises only when the control raises EventClick, so a press that is released
        // elsewhere leaves it alone.
        AddEventHandler(GUI::EventClick, this, &ProbeControl::Clicked);
    }
    void Clicked(GUI::Control*, const GUI::MouseEventArgs*) { ++clicks; }
    void Draw(float) override
    {
        // The press is asked first and outranks the hover: in the drag test A must go on showing
        // state 3 while the pointer is already over B.
        m_image->SetState(IsPressedInside() ? 3 : IsMouseEntered() ? 2 : 1);
        // The image was built from a skin and a size alone, so it is told the control's place and
        // depth again before each draw.
        m_image->SetPosition(GetAbsolutePosition());
        m_image->SetDepth(GetDepth());
        m_image->Draw(GetClipRectangle());
    }
    int clicks = 0;

private:
    Core::Ptr<GUI::GuiImage> m_image;
};

// The shell's command -v exits with 0 when it finds the program; its output is thrown away.
bool HaveXdotool()
{
    return std::system("command -v xdotool > /dev/null 2>&1") == 0;
}

class GuiXInputTest : public ::testing::Test {
protected:
    // One context serves the whole suite. Without a display or xdotool s_context stays null, and
    // SetUp turns that into a skip.
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") && HaveXdotool())
            s_context = RendererTest::MakeContext(kWindowWidth, kWindowHeight);
    }
    static void TearDownTestSuite() { RendererTest::DestroyContext(s_context); }

    void SetUp() override
    {
        // The skip leaves SetUp and the test body does not run, but TearDown still does, which is
        // why it checks s_context as well.
        if (!s_context)
            GTEST_SKIP() << "needs an X display with OpenGL and xdotool (run under xvfb-run)";
        const std::filesystem::path resources = std::filesystem::path(PAL::GetExecutableDirectory()) / "Resources";
        // The controls' and the HUD's default cursor: 32 x 32 green. Written under a temporary
        // name and renamed, so a test running beside this one never reads half a file.
        const auto arrow = resources / "Cursors" / "Arrow.png";
        // The process id keeps two test processes from writing the same temporary file.
        const auto temporary = resources / "Cursors" / ("Arrow" + std::to_string(::getpid()) + ".png");
        GuiTest::Picture picture(32, 32);
        picture.Fill(0, 0, 32, 32, TestSupport::Rgba{0, 255, 0, 255});
        GuiTest::WritePng(temporary, picture);
        std::filesystem::rename(temporary, arrow);
        // The skin folder is this process's own, so TearDown can delete it without taking files
        // from a test running beside this one.
        skinName = "XSkin" + std::to_string(::getpid());
        skinFolder = resources / "Skins" / skinName;
        GuiTest::WriteBytes(skinFolder / (skinName + ".gui"), GuiTest::SkinLayout(GuiTest::FixtureStates()));
        GuiTest::WritePng(skinFolder / (skinName + ".png"), GuiTest::FixturePicture());

        SDL_SysWMinfo info;
        // SDL checks the version the caller fills in here, so it must be set before
        // SDL_GetWindowWMInfo.
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(s_context->window, &info), SDL_TRUE);
        windowId = std::to_string(static_cast<unsigned long>(info.info.x11.window));
        SDL_GetWindowPosition(s_context->window, &windowX, &windowY);

        // Nothing here hands the devices to the HUD. CreateKeyboard also makes its result the one
        // Input::GetKeyboard returns for as long as it lives.
        keyboard = Input::CreateKeyboard();
        mouse = Input::CreateMouse();
        mouse->SetWindowHandle(s_context->window);
        queue = VW_NEW(Test) Engine::RenderQueue();
        queue->SetRenderer(s_context->renderer.Get());
        hud = std::make_unique<GUI::HUD>();
        form = GuiTest::MakeBareForm(0, 0, kWindowWidth, kWindowHeight);
        const Core::String skin = GUI::GetSkinPath(skinName);
        // A covers x 100 to 250 and B x 400 to 550, both y 100 to 200, so (175, 150) and (475,
        // 150) are their centres and x 300 lies between them.
        a = VW_NEW(Test) ProbeControl(skin, 100, 100);
        b = VW_NEW(Test) ProbeControl(skin, 400, 100);
        // A goes in before B; the Tab test expects A to have the focus at the start.
        form->AddControl(a.Get());
        form->AddControl(b.Get());
        hud->AddForm(form.Get());

        // The pointer is parked away from both controls, so each test starts with A and B idle.
        Xdotool("mousemove --window " + windowId + " 700 50");
        // SDL learns of the new focus only from pumped messages, so frames run until it reports
        // the window; keys typed earlier could be lost.
        Xdotool("windowfocus --sync " + windowId);
        ASSERT_TRUE(FramesUntil([&] { return SDL_GetKeyboardFocus() == s_context->window; }));
    }

    void TearDown() override
    {
        if (!s_context)
            return;
        // The HUD goes first, while the controls, the form and the devices are still held.
        hud.reset();
        a.Reset();
        b.Reset();
        form.Reset();
        queue.Reset();
        mouse.Reset();
        keyboard.Reset();
        // With an error_code a failed removal is ignored instead of throwing out of TearDown.
        std::error_code error;
        std::filesystem::remove_all(skinFolder, error);
    }

    // A failing command marks the test as failed but returns only from this helper. The input it
    // sends is seen at a later PumpMessages, so callers wait with FramesUntil instead of checking
    // at once.
    static void Xdotool(const std::string& arguments)
    {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Moves the pointer to a GUI position of the window (y from the bottom).
    void MoveTo(int x, int y) { Xdotool("mousemove --window " + windowId + " " + std::to_string(x) + " " + std::to_string(kWindowHeight - 1 - y)); }

    // One game frame: messages, input, HUD update, a cleared screen, HUD render, read back.
    void Frame()
    {
        // The order matters: the devices are polled after the messages are pumped, the HUD updates
        // on that poll, and the pixels are read after the render, so a check after Frame sees the
        // result of this frame's input.
        PAL::PumpMessages();
        keyboard->Update();
        mouse->Update();
        hud->Update(1.0f / 60.0f);
        s_context->renderer->Clear(Math::Color(0, 0, 0, 1), 1.0f, 0);
        hud->Render();
        s_context->renderer->ReadPixels(pixels);
    }

    // Runs a frame before each check, so done() looks at fresh input and pixels. After about 5
    // seconds it gives up and returns false, which the callers assert on.
    template <typename Done>
    bool FramesUntil(Done done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            Frame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // A few more frames, for states that must not change.
    void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Reads the last frame's pixels, so a Frame must have run; SetUp's wait for the focus sees to
    // that.
    Rgb Pixel(int x, int y) const { return TestSupport::PixelOf(pixels, kWindowWidth, x, y); }
    // This point is near A's top left corner, clear of the GUI cursor, which from (175, 150)
    // covers x 175 to 206 and y 119 to 150.
    Rgb ColourOfA() const { return Pixel(120, 190); }
    Rgb ColourOfB() const { return Pixel(420, 190); }

    static inline std::unique_ptr<RendererTest::Context> s_context;
    std::string skinName;
    std::filesystem::path skinFolder;
    std::string windowId;
    int windowX = 0;
    int windowY = 0;
    Core::Ptr<Input::Keyboard> keyboard;
    Core::Ptr<Input::Mouse> mouse;
    Core::Ptr<Engine::RenderQueue> queue;
    std::unique_ptr<GUI::HUD> hud;
    Core::Ptr<GUI::Form> form;
    Core::Ptr<ProbeControl> a;
    Core::Ptr<ProbeControl> b;
    std::vector<std::uint8_t> pixels;
};

} // namespace

TEST_F(GuiXInputTest, EnterLeaveAndAClickShowInTheControlsAndTheCursorFollows)
{
    ASSERT_TRUE(FramesUntil([&] { return ColourOfA() == kIdle; })) << ColourOfA();
    MoveTo(175, 150);
    ASSERT_TRUE(FramesUntil([&] { return ColourOfA() == kEntered; })) << ColourOfA();
    // The GUI cursor: 32 x 32 with its hot spot at its top-left corner.
    EXPECT_EQ(Pixel(190, 135), kCursor);
    EXPECT_EQ(ColourOfB(), kIdle);

    Xdotool("mousedown 1");
    ASSERT_TRUE(FramesUntil([&] { return ColourOfA() == kPressed; })) << ColourOfA();
    // The press alone is no click; the count moves after the release.
    EXPECT_EQ(a->clicks, 0);
    Xdotool("mouseup 1");
    ASSERT_TRUE(FramesUntil([&] { return a->clicks == 1; }));
    // A click raised again in a later frame would make the count 2 here.
    Settle();
    EXPECT_EQ(ColourOfA(), kEntered);
    EXPECT_EQ(a->clicks, 1);

    MoveTo(300, 400);
    ASSERT_TRUE(FramesUntil([&] { return ColourOfA() == kIdle; })) << ColourOfA();
    // The probe is 15 right of and 15 below the pointer, inside the 32 x 32 cursor.
    EXPECT_EQ(Pixel(315, 385), kCursor);
}

TEST_F(GuiXInputTest, PressOnADragOntoBAndRelease)
{
    MoveTo(175, 150);
    ASSERT_TRUE(FramesUntil([&] { return ColourOfA() == kEntered; }));
    Xdotool("mousedown 1");
    ASSERT_TRUE(FramesUntil([&] { return ColourOfA() == kPressed; }));
    MoveTo(475, 150);
    // The hover moves to B although A still holds the press: the HUD reports the two separately.
    ASSERT_TRUE(FramesUntil([&] { return hud->GetHoverControl() == b.Get(); }));
    Settle();
    // A keeps the press; B does not react while the button is held.
    EXPECT_EQ(hud->GetPressedControl(), a.Get());
    EXPECT_EQ(ColourOfA(), kPressed);
    EXPECT_EQ(ColourOfB(), kIdle);
    Xdotool("mouseup 1");
    ASSERT_TRUE(FramesUntil([&] { return ColourOfB() == kEntered; })) << ColourOfB();
    EXPECT_EQ(ColourOfA(), kIdle);
    // Press and release fell on different controls, so neither gets a click.
    EXPECT_EQ(a->clicks, 0);
    EXPECT_EQ(b->clicks, 0);
}

TEST_F(GuiXInputTest, TabMovesTheFocusAndEnterClicks)
{
    Settle();
    EXPECT_EQ(hud->GetFocusedControl(), a.Get());
    Xdotool("key Tab");
    ASSERT_TRUE(FramesUntil([&] { return hud->GetFocusedControl() == b.Get(); }));
    EXPECT_FALSE(a->IsFocused());
    // Return goes to the focused control, so the click must land on B although the pointer is over
    // neither.
    Xdotool("key Return");
    ASSERT_TRUE(FramesUntil([&] { return b->clicks == 1; }));
    Settle();
    EXPECT_EQ(b->clicks, 1);
    EXPECT_EQ(a->clicks, 0);
}

TEST_F(GuiXInputTest, TheSystemCursorIsHiddenInsideTheWindowAndShownOutside)
{
    MoveTo(300, 300);
    ASSERT_TRUE(FramesUntil([&] { return mouse->IsInWindow(); }));
    Settle();
    EXPECT_FALSE(mouse->IsCursorVisible());
    EXPECT_FALSE(hud->IsSystemCursorShown());
    // Without --window these are screen coordinates, so the test relies on the window not covering
    // that corner of the screen.
    Xdotool("mousemove 2 2");
    ASSERT_TRUE(FramesUntil([&] { return !mouse->IsInWindow(); }));
    Settle();
    EXPECT_TRUE(mouse->IsCursorVisible());
    EXPECT_TRUE(hud->IsSystemCursorShown());
    // Coming back in checks that the cursor is hidden a second time, not just at the first entry.
    MoveTo(300, 300);
    ASSERT_TRUE(FramesUntil([&] { return mouse->IsInWindow(); }));
    Settle();
    EXPECT_FALSE(mouse->IsCursorVisible());
}
