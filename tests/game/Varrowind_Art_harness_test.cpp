// What the game's pictures show a player, through the harness: the game as the program makes it,
// real pointer moves, clicks and keys through the X server, and pixel probes on the frames it
// draws. Where a button stands, how large it is and when it shows are the levels' own; these tests
// hold the pictures to them: words readable and clear of the buttons that come over them, signs
// that read at every turn, answers seen before the pointer finds them. Read here on other
// scenarios' walks: the menu's pages (VarrowindMenuHarness.PagesOptionsAndLevelSelectionOpenAndClose),
// level 1's objective, small buttons, questions and help page
// (VarrowindLevelScreens.LevelOne), level 4's title and enemy badge
// (VarrowindLevelScreens.LevelFour), and the loading picture that shows while the menu is built,
// after the logos played to their end (VarrowindHarness.LogosFadeInAndOutThenTheMenuComes) or
// skipped (VarrowindMenuHarness.TheMenuComesWithoutTheLoadingPicture).
#include "Varrowind_CombatScenarios.h"
#include "Varrowind_E2ESupport.h"
#include "Varrowind_Harness.h"
#include "Varrowind_SharedWalks.h"

#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"

#include <gtest/gtest.h>

#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace VarrowindTest;

namespace {

// The how-to-play page shows each frame of its animation for half a second.
constexpr int kHowToPlayFrameTime = kFramesPerSecond / 2;

Brightloom::Sprite* S(const char* name)
{
    return FindLevelObject<Brightloom::Sprite>(name);
}

// Lettering: near white.
bool Light(const Rgb& p)
{
    return p.r >= 200 && p.g >= 200 && p.b >= 200;
}

// The pointer over level point (x, y) for three frames: the cursor's collision pass has seen it.
void Hover(Harness& h, float x, float y)
{
    h.MoveTo(ScreenX(x), ScreenY(y));
    h.StepTo(h.Frame() + kChangeTakenFrames);
}

// A sub-screen of the menu opened by the button at level point (x, y), on until its buttons have
// come and the halves have stopped (the opening state lasts a second).
void OpenMenuScreen(Harness& h, float x, float y)
{
    PressAtScreen(h, ScreenX(x), ScreenY(y));
    ParkUntilSettled(h);
}

// Back to the main menu by "mmBackB" at (0, -200); on until the halves are home.
void BackToTheMainMenu(Harness& h)
{
    PressAtScreen(h, ScreenX(0.0f), ScreenY(-200.0f));
    ParkUntilSettled(h);
}

// The pixels at `points` in the last captured frame.
std::vector<Rgb> PixelsAt(const Harness& h, const std::vector<std::pair<float, float>>& points)
{
    std::vector<Rgb> pixels;
    for (const auto& [x, y] : points)
        pixels.push_back(LevelPixel(h, x, y));
    return pixels;
}

// What the game's window shows between two passes, read from the X server through the game's own
// connection, so after everything the game has sent it: the picture a player looks at while the
// next pass is still being made. Empty when the window is not an X11 one.
class ShownPicture {
public:
    explicit ShownPicture(Harness& h)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        SDL_Window* window = h.Game().GetWindow().GetHandle();
        SDL_GetWindowSize(window, &m_width, &m_height);
        if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
            return;
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(m_width),
                                  static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
        if (!image)
            return;
        m_pixels.reserve(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                m_pixels.push_back(TestSupport::UnpackRgb(XGetPixel(image, x, y)));
            }
        XDestroyImage(image);
    }

    bool Empty() const { return m_pixels.empty(); }

    // Near level point (x, y), as the harness's own probes place it.
    Rgb At(float x, float y) const
    {
        const int px = 640 + static_cast<int>(std::lround(x)), py = 383 - static_cast<int>(std::lround(y));
        if (px < 0 || py < 0 || px >= m_width || py >= m_height)
            return {-1, -1, -1};
        return m_pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(px)];
    }

    int Count(const LevelRect& area, const PixelTest& test) const
    {
        int count = 0;
        for (float y = area.bottom; y <= area.top; y += 1.0f)
            for (float x = area.left; x <= area.right; x += 1.0f)
                count += test(At(x, y)) ? 1 : 0;
        return count;
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Rgb> m_pixels;
};

} // namespace

namespace {

// The level page opened from the main menu, its buttons' labels read.
void LevelButtonsFrameTheirLabels(Harness& h)
{
    SCOPED_TRACE("level buttons");
    OpenMenuScreen(h, 205.0f, 0.0f);
    Shot(h, "levels");
    const PixelTest face = [](const Rgb& p) { return p.b > 90 && p.b > p.r + 50 && p.r < 120; };
    for (const float y : {95.0f, 30.0f, -35.0f, -100.0f}) {
        SCOPED_TRACE(y);
        const std::vector<Shape> faces = Shapes(h, {-94.0f, y - 33.0f, 94.0f, y + 33.0f}, face);
        ASSERT_FALSE(faces.empty());
        const Shape body = *std::max_element(faces.begin(), faces.end(),
                                              [](const Shape& a, const Shape& b) { return a.pixels < b.pixels; });
        float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
        for (const Shape& ink : Shapes(h, {body.left, body.bottom, body.right, body.top}, Light)) {
            left = std::min(left, ink.left);
            right = std::max(right, ink.right);
            bottom = std::min(bottom, ink.bottom);
            top = std::max(top, ink.top);
        }
        ASSERT_LT(left, right) << "the label";
        EXPECT_NEAR((left + right) / 2.0f, (body.left + body.right) / 2.0f, 6.0f);
        EXPECT_NEAR((bottom + top) / 2.0f, (body.bottom + body.top) / 2.0f, 5.0f);
    }
}

} // namespace

namespace VarrowindTest {

void ReadTheMenuScreensWords(Harness& h)
{
    LevelButtonsFrameTheirLabels(h);
    BackToTheMainMenu(h);
    // Credits: "BACK" at (0, -200) with no line of the credits beside it.
    OpenMenuScreen(h, -480.0f, -335.0f);
    Shot(h, "credits");
    EXPECT_LT(CountPixels(h, {-320.0f, -200.0f, -75.0f, -165.0f}, Light) + CountPixels(h, {75.0f, -200.0f, 320.0f, -165.0f}, Light),
              100);
    BackToTheMainMenu(h);

    // Options: no word under or beside "startB" (at (350, 205) there), the card about x 90.
    OpenMenuScreen(h, -205.0f, 0.0f);
    Shot(h, "options");
    EXPECT_LT(CountPixels(h, {230.0f, 160.0f, 286.0f, 250.0f}, Light), 20);
    const std::vector<Shape> card = Shapes(h, {-300.0f, 95.0f, 450.0f, 95.0f}, [](const Rgb& p) {
        return p.r < 150 && p.g > 170 && p.b > 170;
    });
    EXPECT_GE(card.size(), 2u) << "the card's left and right edges";
    if (card.size() >= 2) {
        EXPECT_NEAR((card.front().centreX + card.back().centreX) / 2.0f, 90.0f, 3.0f);
    }
    BackToTheMainMenu(h);

    // How to play: outside the rounded panel and between it and "BACK" the menu shows as it did
    // while the halves slid apart, the page not yet come (and no button at these points).
    PressAtScreen(h, ScreenX(0.0f), ScreenY(-205.0f));
    Park(h, 1);
    StepUntil(h, [] { return S("rframe")->GetPositionX() >= 600.0f; }, 120);
    ASSERT_NE(S("howToPlay")->GetPosition(), Math::Point2D(0.0f, 0.0f));
    Shot(h, "how_to_play_coming");
    const std::vector<std::pair<float, float>> beside{{-289.0f, 240.0f}, {289.0f, 240.0f}, {-289.0f, -202.0f},
                                                      {-190.0f, -212.0f}, {-153.0f, -212.0f}, {-120.0f, -212.0f}};
    const std::vector<Rgb> coming = PixelsAt(h, beside);
    Park(h, 40);
    ASSERT_EQ(S("howToPlay")->GetPosition(), Math::Point2D(0.0f, 0.0f));
    std::vector<std::vector<Rgb>> frames;
    std::vector<std::pair<float, float>> page;
    for (float py = -190.0f; py <= 230.0f; py += 20.0f)
        for (float px = -280.0f; px <= 280.0f; px += 20.0f)
            page.emplace_back(px, py);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Shot(h, "how_to_play_" + std::to_string(S("howToPlay")->GetCurrentFrameIndex()));
        const std::vector<Rgb> now = PixelsAt(h, beside);
        for (std::size_t k = 0; k < beside.size(); ++k)
            EXPECT_LT(ColourDistance(now[k], coming[k]), 12)
                << "at " << beside[k].first << "," << beside[k].second << ": " << now[k] << " / " << coming[k];
        frames.push_back(PixelsAt(h, page));
        // On to the page's next frame; the shot's own pass makes the last.
        h.StepTo(h.Frame() + kHowToPlayFrameTime - 1);
    }
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], frames[0]) << "frame " << i << " of the page differs from the first";

    // Its back button at (-153, -237); on until the halves are home.
    PressAtScreen(h, ScreenX(-153.0f), ScreenY(-237.0f));
    ParkUntilSettled(h);
    EXPECT_FLOAT_EQ(S("lframe")->GetPositionX(), -210.0f) << "back on the main menu";
}

void ExpectTheLoadingPictureUntilTheMenu(Harness& h)
{
    h.MoveTo(5, 5);
    // On until the pass that asks for the menu: the splash level's loading picture raised.
    WaitUntil(h, [&h] { return LevelName(h) != "Splash" || !S("loading") || S("loading")->GetOpacity() >= 1.0f; },
              600);
    ASSERT_EQ(LevelName(h), "Splash");
    ASSERT_FLOAT_EQ(S("loading")->GetOpacity(), 1.0f);
    const ShownPicture shown(h);
    ASSERT_FALSE(shown.Empty()) << "needs an X11 window";
    // "LOADING" in white letters, and the first quarter of its bar blue, the rest dark.
    EXPECT_GT(shown.Count({-260.0f, 20.0f, 260.0f, 100.0f}, Light), 3000);
    const Rgb filled = shown.At(-225.0f, -140.0f);
    EXPECT_TRUE(filled.b > 200 && filled.r < 120) << filled;
    const Rgb empty = shown.At(0.0f, -140.0f);
    EXPECT_TRUE(empty.b < 120) << empty;
    // The next pass builds the menu, and its own first frame replaces the picture.
    h.CaptureNext();
    h.Keep("menu_first_frame");
    h.Step();
    EXPECT_EQ(LevelName(h), "Menu");
    EXPECT_LT(ShownPicture(h).Count({-260.0f, 20.0f, 260.0f, 100.0f}, Light), 100);
}

} // namespace VarrowindTest

// Level 1 as it first comes and stands, read on the walk of level 1's own scenario
// (VarrowindLevelScreens.LevelOne):
// - The objective comes over the level while its cover fades: a panel wholly on the screen, its
//   border on all four sides, the board seen around it.
// - "helpB" and "endTurn" are 20 x 20: each carries a sign whose largest stroke stands at least
//   9 pixels high (letters there stood 5 or 6).
// - The restart and return-to-menu questions: their answer buttons show only under the pointer, so
//   the question's panel shows the answers where the buttons stand, green "YES" at (-172, -46) and
//   red "NO" at (146, -46), with the pointer elsewhere.
// - The in-level help: the page at (0, -50) and its back button at (-120, -285), below the page's
//   frame: the frame's lower edge runs across the page, and none of it lies on the button, whose
//   word reads whole.
namespace VarrowindTest {

void ReadLevelOnesObjectiveOverTheCover(Harness& h)
{
    {
        SCOPED_TRACE("the objective");
        const int from = h.Frame();
        StepUntil(h, [] { return S("trans")->GetOpacity() < 0.0f; }, 300);
        ASSERT_NE(S("objective"), nullptr) << "the objective outlasts the cover";
        Shot(h, "objective");
        const std::vector<std::pair<float, float>> border{{-491.0f, 0.0f}, {491.0f, 0.0f}, {0.0f, 221.0f}, {0.0f, -221.0f}};
        for (const Rgb& p : PixelsAt(h, border))
            EXPECT_TRUE(p.b > 200 && p.g > 140 && p.r < 180) << "the panel's border: " << p;
        EXPECT_GT(CountPixels(h, {-480.0f, -160.0f, 480.0f, 90.0f}, Light), 2000) << "the objective's words";
        const std::vector<std::pair<float, float>> around{{-520.0f, 0.0f}, {-520.0f, 150.0f}};
        const std::vector<Rgb> over = PixelsAt(h, around);
        StepUntil(h, [] { return !S("objective"); }, from + 600 - h.Frame());
        Shot(h, "board");
        const std::vector<Rgb> board = PixelsAt(h, around);
        for (std::size_t k = 0; k < around.size(); ++k)
            EXPECT_LT(ColourDistance(over[k], board[k]), 12) << over[k] << " / " << board[k];
    }
}

void ReadLevelOnesButtonsQuestionsAndHelp(Harness& h)
{
    Park(h, 3);
    Shot(h, "buttons");
    for (const auto& [name, x, y] : {std::tuple{"helpB", -565.0f, -180.0f}, std::tuple{"endTurn", -436.0f, -180.0f}}) {
        SCOPED_TRACE(name);
        const std::vector<Shape> shapes = Shapes(h, {x - 10.0f, y - 10.0f, x + 10.0f, y + 10.0f}, Light);
        float tallest = 0.0f;
        for (const Shape& shape : shapes)
            tallest = std::max(tallest, shape.Height());
        EXPECT_GE(tallest, 9.0f) << shapes.size() << " shapes";
    }

    struct Question {
        const char* button;
        float x, y;
        const char* panel;
    };
    for (const Question& q : {Question{"restartB", -500.0f, -125.0f, "restartC"}, Question{"menuB", -500.0f, -200.0f, "rtmmC"}}) {
        SCOPED_TRACE(q.panel);
        ClickAt(h, q.x, q.y);
        ASSERT_TRUE(h.Game().boardPaused);
        ASSERT_TRUE(S(q.panel)->GetVisible());
        Park(h, 3);
        ASSERT_FALSE(S("yesB")->GetVisible());
        ASSERT_FALSE(S("noB")->GetVisible());
        Shot(h, q.panel);
        // The faces below their words, and the words on them.
        const Rgb yes = LevelPixel(h, -172.0f - 50.0f, -46.0f - 20.0f);
        EXPECT_GT(yes.g, yes.r + 30) << "a green YES: " << yes;
        EXPECT_GT(yes.g, yes.b + 30) << "a green YES: " << yes;
        const Rgb no = LevelPixel(h, 146.0f + 50.0f, -46.0f - 20.0f);
        EXPECT_GT(no.r, no.g + 40) << "a red NO: " << no;
        EXPECT_GT(no.r, no.b + 40) << "a red NO: " << no;
        EXPECT_GT(CountPixels(h, {-172.0f - 60.0f, -46.0f - 15.0f, -172.0f + 60.0f, -46.0f + 15.0f}, Light), 40);
        EXPECT_GT(CountPixels(h, {146.0f - 60.0f, -46.0f - 15.0f, 146.0f + 60.0f, -46.0f + 15.0f}, Light), 40);
        // "no" closes the question.
        ClickAt(h, 146.0f, -46.0f);
        ASSERT_FALSE(h.Game().boardPaused);
        Park(h, 3);
    }

    ClickAt(h, -565.0f, -180.0f);
    ASSERT_TRUE(h.Game().boardPaused);
    ASSERT_TRUE(S("insObjective")->GetVisible());
    ASSERT_TRUE(S("backB")->GetVisible());
    Park(h, 3);
    Shot(h, "help");
    const PixelTest frame = [](const Rgb& p) { return p.b > 220 && p.g > 150 && p.g < 210 && p.r > 100 && p.r < 160; };
    EXPECT_GT(CountPixels(h, {-280.0f, -258.0f, 280.0f, -246.0f}, frame), 1000) << "the frame's lower edge";
    const LevelRect button{-190.0f, -301.0f, -50.0f, -267.0f};
    EXPECT_EQ(CountPixels(h, button, frame), 0);
    EXPECT_GT(CountPixels(h, button, Light), 60) << "\"BACK\"";
    // Back to the board.
    ClickAt(h, -120.0f, -285.0f);
    EXPECT_FALSE(h.Game().boardPaused);
}

void ReadLevelFoursTitleAndEnemyBadge(Harness& h)
{
    Park(h, 3);
    Shot(h, "level4");
    const PixelTest gold = [](const Rgb& p) { return p.r > 200 && p.g > 150 && p.b < 120; };
    // The top row's gems reach up to y 298; its cells and the grid's frame to 317.
    EXPECT_EQ(CountPixels(h, {-323.0f, 301.0f, 433.0f, 317.0f}, gold), 0);
    EXPECT_GT(CountPixels(h, {-323.0f, 318.0f, 433.0f, 383.0f}, gold), 1000);

    Brightloom::Sprite* enemy = S("enemy1");
    ASSERT_NE(enemy, nullptr);
    const float x = enemy->GetPositionX(), y = enemy->GetPositionY();
    const float facing = enemy->GetRotationAngle();
    const PixelTest pip = [](const Rgb& p) { return p.r > 200 && p.g > 150 && p.g < 235 && p.b < 110; };
    for (const float heading : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(heading);
        // What the enemy's own move does to it (the reach seam: its moves would take turns).
        enemy->SetRotationAngle(heading);
        Hover(h, x, y);
        ASSERT_TRUE(S("EHP1")->GetVisible());
        Shot(h, "heading_" + std::to_string(static_cast<int>(heading)));
        int pips = 0;
        for (const Shape& shape : Shapes(h, {x - 30.0f, y - 30.0f, x + 30.0f, y + 30.0f}, pip)) {
            const float d = std::hypot(shape.centreX - x, shape.centreY - y);
            pips += d > 16.0f && d < 30.0f ? 1 : 0;
        }
        EXPECT_EQ(pips, h.Game().enemy1Hp);
        Park(h, 3);
    }
    enemy->SetRotationAngle(facing);
}

} // namespace VarrowindTest
