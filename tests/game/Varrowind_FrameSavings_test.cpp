// Every screen's picture is the same with the renderer's frame savings off and on: each screen of
// the game (the menu, the four levels, level1 with its help page and level4 with the restart
// question), run in-process on the real OpenGL driver to a fixed frame with a fixed frame time and
// seed, is drawn again from the same state with the savings off and on, and the pictures are
// compared pixel for pixel. The drawings with the savings on must also shade fewer fragments, so
// that the comparison is not of two plain drawings, and on a level draw its backdrop and board
// from the picture kept of them during the frames before.
#include "TestPixel.h"
#include "Varrowind_BoardSupport.h"
#include "framework/Brightloom_GameHud.h"
#include "framework/Brightloom_Level.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Renderer_Measures.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 768;
constexpr std::size_t kStride = (kWidth * 3 + 3) & ~std::size_t{3};

struct Screen {
    const char* name;
    unsigned int level;  // index in the level factory: 1 the menu, 2 to 5 level1 to level4
    // After the level's own screen, the screen its button at `overlayAt` opens over it (none when
    // `overlay` is null): the help page, the restart question.
    const char* overlay;
    float overlayX, overlayY;
};

const Screen kScreens[] = {
    {"Menu", 1, nullptr, 0.0f, 0.0f},
    {"Level1", 2, "help", -565.0f, -180.0f},
    {"Level2", 3, nullptr, 0.0f, 0.0f},
    {"Level3", 4, nullptr, 0.0f, 0.0f},
    {"Level4", 5, "restart question", -500.0f, -125.0f},
};

class FrameSavingsTest : public VarrowindTest::BoardTest, public ::testing::WithParamInterface<Screen> {
protected:
    struct Drawn {
        std::vector<std::uint8_t> pixels;
        std::uint64_t shaded = 0;
        bool keptPicture = false; // a kept picture of the bottom layers was drawn
    };

    // The frame body's drawing steps on the state the last frame left, read back before Present,
    // with the fragments they shaded.
    Drawn Draw(bool savings)
    {
        Renderer::SetFrameSavings(savings);
        Renderer::SetFillMeasuring(true);
        Drawn drawn;
        Brightloom::Level* level = m_game->GetCurrentLevel();
        if (level->GetClearBackBuffer())
            m_game->GetSceneGraph()->ClearScreen(level->GetClearColor());
        level->RenderViewports(1.0f / 60.0f);
        Brightloom::RenderHud(m_game->GetHud());
        Core::Ptr<Renderer::IRenderer> renderer = m_game->GetRenderer();
        renderer->ReadPixels(drawn.pixels);
        renderer->Present();
        for (const Renderer::DrawFill& fill : Renderer::TakeMeasuredFills()) {
            drawn.shaded += fill.shaded;
            drawn.keptPicture = drawn.keptPicture || fill.texture == Renderer::kKeptPictureName;
        }
        Renderer::SetFillMeasuring(false);
        return drawn;
    }

    void ClickAt(float x, float y)
    {
        PointAt(x, y);
        Pass();
        Pass();
        Click();
    }

    // The screen as it stands drawn twice with the savings off, then twice with them on.
    void ExpectTheSameWithTheSavingsOffAndOn(const std::string& name, bool keepsPicture);
};

// The pixels that differ (window x, y from the top-left, and both colours), at most `limit` listed.
std::string Differences(const std::vector<std::uint8_t>& off, const std::vector<std::uint8_t>& on, int& count,
                        int limit = 8)
{
    std::ostringstream list;
    count = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const TestSupport::Rgb a = TestSupport::PixelOf(off, kWidth, x, y);
            const TestSupport::Rgb b = TestSupport::PixelOf(on, kWidth, x, y);
            if (a != b && ++count <= limit)
                list << " (" << x << ", " << kHeight - 1 - y << "): " << a << " off, " << b << " on;";
        }
    }
    return list.str();
}

} // namespace

void FrameSavingsTest::ExpectTheSameWithTheSavingsOffAndOn(const std::string& name, bool keepsPicture)
{
    const Drawn off = Draw(false);
    ASSERT_EQ(off.pixels.size(), kStride * kHeight);
    // Drawing changes nothing that the next drawing reads: the same state draws the same picture.
    int count = 0;
    std::string list = Differences(off.pixels, Draw(false).pixels, count);
    ASSERT_EQ(count, 0) << name << " drawn twice with the savings off differs at" << list;

    const Drawn on = Draw(true);
    list = Differences(off.pixels, on.pixels, count);
    EXPECT_EQ(count, 0) << name << ": " << count << " pixels differ with the savings on, at" << list;
    // And with them on twice, so that what the first drawing left sent to OpenGL changes nothing.
    const Drawn again = Draw(true);
    list = Differences(off.pixels, again.pixels, count);
    EXPECT_EQ(count, 0) << name << ": " << count << " pixels differ when drawn again with the savings on, at"
                        << list;
    if (off.shaded > 0) {
        EXPECT_LT(again.shaded, off.shaded) << name << ": the savings shade no fewer fragments";
    }
    // A level's backdrop and board, unchanged since the frames before, come from their kept picture.
    EXPECT_FALSE(off.keptPicture);
    if (keepsPicture) {
        EXPECT_TRUE(on.keptPicture && again.keptPicture) << name << ": the backdrop and board were drawn again";
    }
}

TEST_P(FrameSavingsTest, ThePictureIsTheSameWithTheSavingsOffAndOn)
{
    const Screen& screen = GetParam();
    Varrowind::SetFixedFrameTime(1.0 / 60.0);
    StartLevel(screen.level, 1007);
    PointAt(-600.0f, -350.0f);
    // On until the level's opening fades and the particles' first bursts have settled.
    for (int i = 0; i < 140; ++i)
        Pass();
    ExpectTheSameWithTheSavingsOffAndOn(screen.name, screen.level >= 2);
    if (screen.overlay) {
        SCOPED_TRACE(screen.overlay);
        ClickAt(screen.overlayX, screen.overlayY);
        ASSERT_TRUE(m_game->boardPaused) << screen.overlay << " opened";
        PointAt(-600.0f, -350.0f);
        // On until its page has come and the picture kept of the level has been taken again.
        for (int i = 0; i < 30; ++i)
            Pass();
        ExpectTheSameWithTheSavingsOffAndOn(std::string(screen.name) + " with the " + screen.overlay, true);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, FrameSavingsTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });
