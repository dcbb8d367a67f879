/*
 * Runs the real game inside the test program and plays it from outside: xdotool sends keys and
 * pointer moves through the X server, and Step makes one frame of the main loop that takes them
 * in. Input has an effect only at the next Step, so each helper that presses something steps
 * between down and up. Step also saves pixels, renders sound and records hashes when asked. The
 * helpers further down build on it to reach a level, wait for the screen to settle and read
 * colours and shapes from the captured pixels.
 */
#include "Varrowind_Harness.h"

// Before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Varrowind_HarnessSupport.h"
#include "app/Engine_Application.h"
#include "audio/Sound_Engine.h"
#include "audio/Sound_TestSounds.h"
#include "core/Core_ProcessState.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_TestSeams.h"
#include "math/Math_Box.h"
#include "platform/PAL_Window.h"
#include "renderer/Renderer_IRenderer.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace VarrowindTest {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 768;
// Rows are padded to a multiple of 4 bytes; 1280 * 3 is 3840 already, so (3840 + 3) & ~3 gives
// 3840 again.
constexpr std::size_t kStride = (kWidth * 3 + 3) & ~3u;

// When xdotool returns, the server has handled its request, but the events it made may still be on
// their way to the game's connection, and a busy machine can hold them past any fixed wait. One round
// trip on the game's own connection brings them in (the server writes a client's events before the
// reply that follows them), so the next pump sees them. Without the game's window, a short wait.
void WaitForTheServersEvents()
{
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_SysWMinfo info;
    // SDL reads the version from the struct and refuses to fill it in if this is not set first.
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        // False leaves the events that arrive in the queue; True would throw away the very input
        // waited for.
        XSync(info.info.x11.display, False);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

// Every harness test needs an X display and xdotool: checked once for the whole program.
class HarnessEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!Harness::Available())
            GTEST_SKIP() << "needs an X display and xdotool (run under tests/with-x-server.sh)";
    }
};

// With VW_HARNESS_WAVE_DIR set, each test's mix goes through OpenAL Soft's wave backend to
// "<dir>/<suite>_<test>.wav", which VW_WAVE_OUT names to the test. Set as the test starts, before
// its game opens the audio device (OpenAL Soft reads its configuration then).
class WaveOutput : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        const char* directory = std::getenv("VW_HARNESS_WAVE_DIR");
        if (!directory || !*directory)
            return;
        const std::string base = std::string(directory) + "/" + test.test_suite_name() + "_" + test.name();
        const std::string conf = base + "_alsoft.conf", wave = base + ".wav";
        if (FILE* file = std::fopen(conf.c_str(), "w")) {
            std::fprintf(file,
                "[general]\ndrivers=wave\nchannels=stereo\nhrtf=false\nsample-type=int16\nfrequency=44100\n"
                "[wave]\nfile=%s\n",
                wave.c_str());
            std::fclose(file);
        }
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("VW_WAVE_OUT", wave.c_str(), 1);
    }
};

[[maybe_unused]] const bool kHarnessRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new HarnessEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WaveOutput);
    return true;
}();

} // namespace

// What the main function holds around the application for the whole run.
struct Harness::Process {
    ::Core::System core;
    // The member core is built before this body and destroyed after the destructor's, so the merge
    // buffer lives within its life.
    Process() { Math::CreateBoxMergeBuffer(); }
    ~Process() { Math::DestroyBoxMergeBuffer(); }
};

bool Harness::Available()
{
    return std::getenv("DISPLAY") != nullptr && XdotoolAvailable();
}

Harness::Harness(std::string framesDirectory, double frameTime)
    : m_process(std::make_unique<Process>()), m_framesDirectory(std::move(framesDirectory)), m_frameTime(frameTime)
{
    std::filesystem::create_directories(m_framesDirectory);
    Varrowind::SetFixedFrameTime(frameTime);
    ::Core::Ptr<Engine::Application> application;
    CreateApplication(application, "");
    m_game = dynamic_cast<MyGame*>(application.Get());
    m_window = FindGameWindow(getpid());
}

// The game is shut down and let go while m_process is still there, since members are destroyed
// after this body. The fixed frame time and the process state are then put back so that the next
// harness does not inherit them.
Harness::~Harness()
{
    if (m_game) {
        m_game->Shutdown();
        m_game.Reset();
    }
    Varrowind::SetFixedFrameTime(0.0);
    ::Core::ResetProcessState();
}

// One frame in a fixed order: events first so that Update sees them, pixels after Update and
// before EndFrame, then sound and hash once the frame is done. Pixels are read only when asked
// for, so Pixel shows the last captured frame, which can be older than the current one.
void Harness::Step()
{
    PAL::PumpMessages();
    m_game->BeginFrame();
    m_game->Update();
    if (m_keep || m_captureNext) {
        m_game->GetRenderer()->ReadPixels(m_pixels);
        m_captureNext = false;
    }
    if (m_keep) {
        m_keep = false;
        char number[32];
        std::snprintf(number, sizeof(number), "frame_%04d", m_frame);
        const std::string name = m_keepName.empty() ? number : m_keepName;
        // Stored bottom-up; written top-down.
        const std::vector<std::uint8_t>& p = m_pixels;
        if (p.size() >= kStride * kHeight) {
            stbi_flip_vertically_on_write(1);
            stbi_write_png((m_framesDirectory + "/" + name + ".png").c_str(), kWidth, kHeight, 3, p.data(),
                           static_cast<int>(kStride));
        }
    }
    m_game->EndFrame();
    ++m_frame;
    if (m_loopback) {
        // The fraction is carried over so that sound keeps pace with the frames: at 367.5 samples
        // a frame the steps would render 367, 368, 367 and so on.
        m_audioOwed += m_frameTime * SoundTest::Loopback::kRate;
        const int samples = static_cast<int>(m_audioOwed);
        m_audioOwed -= samples;
        m_loopback->Render(samples);
        m_game->GetSoundEngine()->RunStreamingPass();
    }
    if (m_hash)
        m_hashes.push_back(m_hash(*m_game));
}

// Starts a new recording, with one hash added at the end of each step; an empty function falls
// back to the game's own state hash.
void Harness::RecordHashes(GameHash hash)
{
    m_hashes.clear();
    m_hash = hash ? std::move(hash) : [](MyGame& game) { return game.GetStateHash(); };
}

// Moves the sound engine from its own device to a loopback one, so that Step decides how much
// sound is made. It works only before any buffer is loaded, and a call after a successful one
// returns false.
bool Harness::LockAudioToFrames()
{
    SoundEngine* engine = m_game->GetSoundEngine();
    if (m_loopback || !engine || !engine->GetBuffers().empty())
        return false;
    // Only the engine's own first voice, which plays nothing, may be there yet.
    for (const auto& voice : engine->GetVoices()) {
        if (voice->GetBuffer())
            return false;
    }
    auto loopback = std::make_unique<SoundTest::Loopback>();
    if (!loopback->IsOpen())
        return false;
    // Taken before the shutdown, as the new start needs the period, and the volume and distance
    // model are set again afterwards; the period is 30 if the engine was not running.
    const int period = engine->IsInitialized() ? engine->GetPeriod() : 30;
    const float volume = engine->GetMasterVolume();
    const std::int32_t model = engine->GetDistanceModel();
    // Its sources go while the device that made them is still open.
    engine->UnloadAll();
    engine->Shutdown();
    if (!engine->InitializeWithContext(loopback->GetDevice(), loopback->GetContext(), period, false))
        return false;
    loopback->Release();
    engine->SetMasterVolume(volume);
    engine->SetDistanceModel(model);
    m_loopback = std::move(loopback);
    return true;
}

const std::vector<std::int16_t>& Harness::AudioRecording() const
{
    static const std::vector<std::int16_t> kNone;
    return m_loopback ? m_loopback->GetRecording() : kNone;
}

void Harness::StepTo(int frame)
{
    while (m_frame < frame)
        Step();
}

void Harness::Keep(const std::string& name)
{
    // Takes effect in the next Step and for that frame only; a second call before it replaces the
    // name, and an empty name means the frame number.
    m_keep = true;
    m_keepName = name;
}

Rgb Harness::Pixel(int x, int y) const
{
    // The caller counts y from the top while the buffer starts with the bottom row: y = 0 reads
    // row 767.
    return TestSupport::PixelOf(m_pixels, kWidth, x, kHeight - 1 - y);
}

bool Harness::Xdo(const std::string& arguments)
{
    const int status = std::system(("xdotool " + arguments + " > /dev/null 2>&1").c_str());
    WaitForTheServersEvents();
    return status == 0;
}

void Harness::KeyDown(const std::string& key)
{
    // X sends keys to the window with the focus, and --sync waits until the game's has it.
    if (m_window)
        Xdo("windowfocus --sync " + std::to_string(m_window));
    Xdo("keydown " + key);
}

void Harness::KeyUp(const std::string& key)
{
    Xdo("keyup " + key);
}

void Harness::MoveTo(int screenX, int screenY)
{
    Xdo("mousemove " + std::to_string(screenX) + " " + std::to_string(screenY));
}

void Harness::MouseDown(int button)
{
    Xdo("mousedown " + std::to_string(button));
}

void Harness::MouseUp(int button)
{
    Xdo("mouseup " + std::to_string(button));
}

// --- the reach seam (opponents and combat) ---------------------------------------------------------

void Harness::GrantSpecialPoints(int points)
{
    m_game->specialPoints = points;
}

// Puts the opponent on the first cell beside the ship that lies on the board: up, down, right,
// left for ships 1 and 2, the diagonals for ship 3. x and y are written only when it returns true.
// Whatever already stands on the cell is not looked at, and the board array is not changed.
bool Harness::PutInReach(const std::string& opponent, int ship, float& x, float& y)
{
    Brightloom::Sprite* target = FindLevelObject<Brightloom::Sprite>(opponent);
    Brightloom::Sprite* attacker = FindLevelObject<Brightloom::Sprite>("ship" + std::to_string(ship));
    if (!target || !attacker || ship < 1 || ship > 3)
        return false;
    const MyGame& g = *m_game;
    const float c = static_cast<float>(g.cellSize);
    const float minX = static_cast<float>(g.boardOriginColumn) * c, minY = static_cast<float>(g.boardOriginRow) * c;
    const float maxX = minX + static_cast<float>(g.boardColumns - 1) * c;
    const float maxY = minY + static_cast<float>(g.boardRows - 1) * c;
    const float sx = attacker->GetPositionX(), sy = attacker->GetPositionY();
    const float lines[][2] = {{0.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f}};
    const float diagonals[][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
    // Both tables need the same number of rows, or the conditional would turn them into pointers
    // that the loop cannot walk.
    for (const auto& d : ship == 3 ? diagonals : lines) {
        const float cx = sx + d[0] * c, cy = sy + d[1] * c;
        if (cx < minX || cx > maxX || cy < minY || cy > maxY)
            continue;
        target->SetPositionXY(cx, cy);
        x = cx;
        y = cy;
        return true;
    }
    return false;
}

} // namespace VarrowindTest

// --- shared steps of the harness tests -------------------------------------------------------------

namespace VarrowindTest {

std::string FramesDirectory(const std::string& test)
{
#ifdef VW_HARNESS_FRAMES
    return std::string(VW_HARNESS_FRAMES) + "/" + test;
#else
    return "harness_frames/" + test;
#endif
}

int ScreenX(float x)
{
    return static_cast<int>(x) + 647;
}

int ScreenY(float y)
{
    return 390 - static_cast<int>(y);
}

void ClickAt(Harness& h, float x, float y)
{
    ClickAtScreen(h, ScreenX(x), ScreenY(y), 2);
}

void ClickAtScreen(Harness& h, int x, int y, int framesBefore)
{
    h.MoveTo(x, y);
    for (int i = 0; i < framesBefore; ++i)
        h.Step();
    h.MouseDown(1);
    // The step between down and up gives the press a frame of its own; sent together, both could
    // arrive in one pump.
    h.Step();
    h.MouseUp(1);
    h.Step();
}

void SkipLogos(Harness& h)
{
    h.MoveTo(5, 5);
    h.Step();  // the splash level
    h.Step();  // the logos' first update
    h.KeyDown("Return");
    h.Step();  // skip to the menu
    h.KeyUp("Return");
    h.Step();
}

void StartLevel(Harness& h, const std::string& name)
{
    MyGame& game = h.Game();
    // The reset comes before the board size so that it cannot undo the choice; a name other than
    // level1 and level4 takes the medium board.
    game.ResetGameState();
    if (name == "level1")
        game.SetSmallBoard();
    else if (name == "level4")
        game.SetLargeBoard();
    else
        game.SetMediumBoard();
    game.GoToLevel(name);
    h.Step();
}

void EnterLevel(Harness& h, const std::string& name)
{
    SkipLogos(h);
    StartLevel(h, name);
    WaitOutTheObjective(h);
}

bool StepUntil(Harness& h, const std::function<bool()>& reached, int limit)
{
    // Makes one step before it first looks, even with a limit of 0, and otherwise at most limit
    // steps. reached is asked again for the result, so it must not change anything when called.
    h.Step();
    for (int made = 1; made < limit && !reached(); ++made)
        h.Step();
    return reached();
}

bool WaitUntil(Harness& h, const std::function<bool()>& reached, int limit)
{
    return reached() || StepUntil(h, reached, limit);
}

bool CoverFaded()
{
    const Brightloom::Sprite* cover = FindLevelObject<Brightloom::Sprite>("trans");
    // The game fades it while its opacity is not below zero.
    return !cover || cover->GetOpacity() < 0.0f;
}

namespace {

// A machine rests when no change is pending and its current state has no minimum time to sit out.
// A state can be a machine itself, so the check goes down into it.
bool AtRest(const CursorClass::Machine* machine)
{
    if (!machine)
        return true;
    if (machine->GetPending() != -1)
        return false;
    const auto* state = machine->GetState(machine->GetCurrent());
    if (!state)
        return true;
    if (state->GetMinimumTime() > 0.0f)
        return false;
    const auto* nested = dynamic_cast<const CursorClass::Machine*>(state);
    return !nested || AtRest(nested);
}

// A cleared gem fades for a second; the refill follows in the next update or two.
constexpr int kRefillFramesAtMost = 75;
// The frame by which Return at frame 3 has brought the menu.
constexpr int kMenuByFrame = 30;

} // namespace

bool CursorAtRest()
{
    CursorClass* cursor = FindLevelObject<CursorClass>("cursor");
    if (!cursor)
        return true;
    for (const Core::Ptr<CursorClass::Machine>* machine : cursor->Machines()) {
        if (!AtRest(machine->Get()))
            return false;
    }
    return true;
}

void WaitForTheScreenToSettle(Harness& h)
{
    EXPECT_TRUE(StepUntil(h, [] { return CoverFaded() && CursorAtRest(); }, kOneSecondTransitionFrames))
        << "the screen settled within " << kOneSecondTransitionFrames << " frames";
    h.Step();
}

void WaitOutTheObjective(Harness& h)
{
    h.StepTo(h.Frame() + kLevelIntroFrames);
    EXPECT_TRUE(CoverFaded()) << "the level's cover has faded";
    EXPECT_EQ(FindLevelObject<Brightloom::Sprite>("objective"), nullptr) << "the objective has played and faded";
}

void WaitForTheRefill(Harness& h)
{
    // The step made before the first look matters: the flag rises only when a gem finds its cell
    // cleared, so looking at once could end the wait too early.
    EXPECT_TRUE(StepUntil(h, [&h] { return !h.Game().gemRespawning; }, kRefillFramesAtMost))
        << "the run refilled within " << kRefillFramesAtMost << " frames";
}

std::string LevelName(Harness& h)
{
    Brightloom::Level* level = h.Game().GetCurrentLevel();
    return level ? level->GetName() : "";
}

void ReachMenu(Harness& h)
{
    h.StepTo(3);
    h.KeyDown("Return");
    h.Step();
    h.KeyUp("Return");
    // Started at frame 3 or earlier, the count is 4 by now, which leaves 30 - 4 = 26 steps at
    // most.
    StepUntil(h, [&h] { return LevelName(h) == "Menu"; }, kMenuByFrame - h.Frame());
    ASSERT_EQ(LevelName(h), "Menu");
    h.MoveTo(1270, 10);
    WaitForTheScreenToSettle(h);
}

void PressAtScreen(Harness& h, int x, int y)
{
    h.MoveTo(x, y);
    h.StepTo(h.Frame() + kChangeTakenFrames);
    h.MouseDown(1);
    h.Step();
    h.MouseUp(1);
}

void PressKey(Harness& h, const std::string& key)
{
    h.KeyDown(key);
    h.Step();
    h.KeyUp(key);
    h.Step();
}

Rgb LevelPixel(const Harness& h, float x, float y)
{
    // Level points have their origin at window pixel (640, 383) with y going up: (10, 5) is pixel
    // (650, 378).
    return h.Pixel(640 + static_cast<int>(x), 383 - static_cast<int>(y));
}

// Each list must hold at least one pixel, as its first one speaks for the colour: the others lie
// within 40 of it, and the first ones of two colours are more than 60 apart.
void ExpectEachColourItsOwn(const std::map<int, std::vector<Rgb>>& byColour)
{
    for (const auto& [colour, pixels] : byColour) {
        for (const Rgb& p : pixels)
            EXPECT_LT(ColourDistance(p, pixels.front()), 40) << "colour " << colour << ": " << p;
        for (const auto& [other, others] : byColour) {
            if (other != colour) {
                EXPECT_GT(ColourDistance(pixels.front(), others.front()), 60) << colour << " against " << other;
            }
        }
    }
}

namespace {

// The window pixels of a level rectangle: columns x0..x1, rows y0..y1 (down), clipped to the window.
struct WindowArea {
    // Both ends count. An area from -10 to 10 across gives columns 630 to 650; one wholly outside
    // the window ends with x1 below x0 or y1 below y0, so the loops over it do nothing.
    int x0, y0, x1, y1;
    explicit WindowArea(const LevelRect& r)
        : x0(std::max(0, 640 + static_cast<int>(r.left))), y0(std::max(0, 383 - static_cast<int>(r.top))),
          x1(std::min(kWidth - 1, 640 + static_cast<int>(r.right))),
          y1(std::min(kHeight - 1, 383 - static_cast<int>(r.bottom)))
    {
    }
};

} // namespace

int CountPixels(const Harness& h, const LevelRect& area, const PixelTest& test)
{
    const WindowArea a(area);
    int count = 0;
    for (int y = a.y0; y <= a.y1; ++y)
        for (int x = a.x0; x <= a.x1; ++x)
            count += test(h.Pixel(x, y)) ? 1 : 0;
    return count;
}

// Finds groups of touching pixels, diagonals included, in the order their first pixel is met, row
// by row from the top.
std::vector<Shape> Shapes(const Harness& h, const LevelRect& area, const PixelTest& test)
{
    const WindowArea a(area);
    const int w = a.x1 - a.x0 + 1, rows = a.y1 - a.y0 + 1;
    std::vector<Shape> shapes;
    if (w <= 0 || rows <= 0)
        return shapes;
    std::vector<char> seen(static_cast<std::size_t>(w) * rows, 0);
    auto passes = [&](int x, int y) { return test(h.Pixel(a.x0 + x, a.y0 + y)); };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[static_cast<std::size_t>(y) * w + x] || !passes(x, y))
                continue;
            // One shape, filled from this pixel.
            int minX = x, maxX = x, minY = y, maxY = y, count = 0;
            double sumX = 0, sumY = 0;
            std::vector<std::pair<int, int>> open{{x, y}};
            // Marked when put on the list, not when taken off, so a pixel reached from several
            // neighbours is counted once.
            seen[static_cast<std::size_t>(y) * w + x] = 1;
            while (!open.empty()) {
                const auto [px, py] = open.back();
                open.pop_back();
                ++count;
                sumX += px;
                sumY += py;
                minX = std::min(minX, px);
                maxX = std::max(maxX, px);
                minY = std::min(minY, py);
                maxY = std::max(maxY, py);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= rows)
                            continue;
                        char& mark = seen[static_cast<std::size_t>(ny) * w + nx];
                        if (!mark && passes(nx, ny)) {
                            mark = 1;
                            open.emplace_back(nx, ny);
                        }
                    }
            }
            // Back to level points: x = column - 640, y = 383 - row.
            const float toX = static_cast<float>(a.x0 - 640), toY = static_cast<float>(383 - a.y0);
            shapes.push_back(Shape{toX + static_cast<float>(minX), toY - static_cast<float>(maxY),
                                   toX + static_cast<float>(maxX), toY - static_cast<float>(minY),
                                   toX + static_cast<float>(sumX / count), toY - static_cast<float>(sumY / count), count});
        }
    return shapes;
}

} // namespace VarrowindTest
