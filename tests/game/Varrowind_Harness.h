// The game as the program makes it (CreateApplication), stepped one pass of the main loop at a time
// on a real X server, with real input sent by xdotool between passes and chosen frames kept as PNG
// files. For the tests of whole screens: logos, menus, playable levels.
//
// Conventions:
// - Frame n is the n-th pass: pass 0 builds the splash level, every later pass runs one frame with
//   the fixed frame time (1/60 s unless given).
// - A key press is KeyDown, a frame, KeyUp; a click is MouseDown, a frame, MouseUp. A click made as
//   the pointer arrives counts where it was made, but is seen a frame later: the collision pass
//   that tells what lies under the pointer runs after the frame's updates.
// - Level point (x, y) is under the pointer at screen (x + 647, 390 - y) (the cursor's collision
//   box lies up-left of the pointer) and drawn near pixel (640 + x, 383 - y).
// - Each xdotool call is followed by a short wait so that its events have reached the window
//   before the next pass polls them.
#pragma once

#include "TestPixel.h"
#include "game/Varrowind_MyGame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SoundTest {
class Loopback;
}

namespace VarrowindTest {

using TestSupport::ColourDistance;
using TestSupport::Rgb;

class Harness {
public:
    // `framesDirectory`: where kept frames go (created when missing).
    explicit Harness(std::string framesDirectory, double frameTime = 1.0 / 60.0);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // False when there is no X display or no xdotool: the caller skips.
    static bool Available();

    MyGame& Game() { return *m_game; }
    // Passes made so far; the next Step makes frame Frame().
    int Frame() const { return m_frame; }

    // One pass of the main loop: messages, frame start, update, (capture), frame end.
    void Step();
    void StepTo(int frame);
    // The next Step writes its picture to the frames directory as "<name>.png" (and as
    // "frame_NNNN.png" when no name is given).
    void Keep(const std::string& name = "");
    // The pixel of the last Step at window pixel (x, y), y down; Step captures only when asked.
    void CaptureNext() { m_captureNext = true; }
    Rgb Pixel(int x, int y) const;

    // xdotool, aimed at the game's window.
    void KeyDown(const std::string& key);
    void KeyUp(const std::string& key);
    void MoveTo(int screenX, int screenY);
    void MouseDown(int button);
    void MouseUp(int button);
    // Runs `xdotool <arguments>`; true on success.
    static bool Xdo(const std::string& arguments);

    unsigned long WindowId() const { return m_window; }

    // Seams for runs compared frame by frame.
    // From the next Step on, each Step ends by recording a hash of the game: by default its state
    // hash (GetStateHash). Hashes()[i] is that of the i-th Step since the call.
    using GameHash = std::function<std::uint64_t(MyGame&)>;
    void RecordHashes(GameHash hash = {});
    const std::vector<std::uint64_t>& Hashes() const { return m_hashes; }
    // The audio clock locked to the frame clock: the game's sound engine moves onto an OpenAL Soft
    // loopback device, and each Step renders the frame time's worth of the mix and runs one
    // streaming pass. On an output device sounds end in wall-clock time, so whether one still
    // plays at a given frame (which a save holds) would depend on how long the frames took. Call
    // before the first Step; false, with nothing changed, when the engine holds sounds already or
    // no loopback device opens.
    bool LockAudioToFrames();
    // The mix rendered so far: the left channel, 16-bit, at SoundTest::Loopback::kRate.
    const std::vector<std::int16_t>& AudioRecording() const;

    // The reach seam (opponents and combat), for use between frames: what the board would take
    // many turns to bring about, written straight into the match. The attacks themselves stay
    // real clicks.
    // Sets the special points (the bar follows at its next change).
    void GrantSpecialPoints(int points);
    // Moves `opponent` ("enemy1", "ward1" to "ward3") onto a board cell that ship `ship` (1 to 3)
    // reaches: one cell above or below it for ships 1 and 2, a diagonal neighbour for ship 3.
    // Returns false (moving nothing) when the opponent or the ship is missing or no such cell lies
    // on the board; otherwise `x`, `y` is the opponent's new position.
    bool PutInReach(const std::string& opponent, int ship, float& x, float& y);

private:
    struct Process;
    std::unique_ptr<Process> m_process;
    std::unique_ptr<SoundTest::Loopback> m_loopback;
    Core::Ptr<MyGame> m_game;
    std::string m_framesDirectory;
    std::string m_keepName;
    bool m_keep = false;
    bool m_captureNext = false;
    std::vector<std::uint8_t> m_pixels;  // rows bottom-up, RGB, 4-byte aligned
    int m_frame = 0;
    unsigned long m_window = 0;
    double m_frameTime;
    // Samples of the mix owed to frames made so far, rendered as whole samples.
    double m_audioOwed = 0.0;
    GameHash m_hash;
    std::vector<std::uint64_t> m_hashes;
};

} // namespace VarrowindTest

// --- shared steps of the harness tests -------------------------------------------------------------
namespace VarrowindTest {

// Waits. A wait ends on a state of the game where there is one to wait for; a number of frames
// stands only where it is what the game defines or what a scenario tests, and is named here or
// beside its scenario.

// Passes of the fixed frame time (1/60 s) in a second.
constexpr int kFramesPerSecond = 60;
// A pointer move, a key or an object the test moved between two passes has been taken three passes
// on: the update that reads it (the cursor follows the pointer), the collision pass after that
// update (what lies under the pointer) and the next update, whose machines answer.
constexpr int kChangeTakenFrames = 3;
// The menu's music fades in or out over 0.2 s (the levels' music starts and stops at once).
constexpr int kMusicFadeFrames = 12;
// The game's one-second transitions (a screen's cover fading out, a menu page's slide, the display
// button's lockout on the menu), counted from the pass that takes the input that starts them: a
// second of updates, one more where the float sum of the frame times falls short of a second, and
// the one that ends them.
constexpr int kOneSecondTransitionFrames = kFramesPerSecond + 2;
// The passes a level just built is left to itself before a scenario plays on it; its objective
// plays and fades in a little over two seconds. This is a count and not a wait on the objective:
// the game draws random numbers in every pass (its particles), so what a later action brings about
// on a seeded board (the colours of a refill, say) depends on the pass it is taken in, and the
// seeded scenarios were made on boards this many passes in.
constexpr int kLevelIntroFrames = 170;

// Steps once (the pass that takes what came before the call), then on until `reached` holds, making
// `limit` passes at the most; whether it holds. The limit only ends a wait that the game never
// ends.
bool StepUntil(Harness& h, const std::function<bool()>& reached, int limit);
// The same for a wait that what came before may have ended already (the screen current, the
// enemy's turn over): no pass when `reached` holds on the call.
bool WaitUntil(Harness& h, const std::function<bool()>& reached, int limit);
// The current level's cover ("trans") has faded out, or it has none.
bool CoverFaded();
// No machine of the cursor is in a timed state (a page's slide, a lockout) or about to change state.
bool CursorAtRest();
// On until the screen has settled: its cover faded and the cursor's machines at rest (a page opened
// or closed, a lockout over), then one pass more, in which the machines that wait on the one that
// ended follow it. Fails the test when the rest takes more than kOneSecondTransitionFrames.
void WaitForTheScreenToSettle(Harness& h);
// On a level just built: kLevelIntroFrames passes, by the end of which its objective has played and
// faded, its cover gone before it (checked).
void WaitOutTheObjective(Harness& h);
// After a run has been cleared: on until its cells are refilled (a cleared gem fades for a second,
// then is replaced). Fails the test when that takes more than 75 frames.
void WaitForTheRefill(Harness& h);

// Where test `test` keeps its frames: a folder of its own under the build's harness frames.
std::string FramesDirectory(const std::string& test);
// The screen point under which level point (x, y) lies.
int ScreenX(float x);
int ScreenY(float y);
// A left click at level point (x, y): the pointer moved there two frames before the press.
void ClickAt(Harness& h, float x, float y);
// A left click at screen (x, y), pressed `framesBefore` frames after the pointer got there (0: in
// the same poll), released in the frame after the press; ends with the frame of the release.
void ClickAtScreen(Harness& h, int x, int y, int framesBefore);
// Return past the logos, with the pointer parked in a corner; four passes.
void SkipLogos(Harness& h);
// What the start or level buttons do: the match reset, the board of the level's size, the level
// built in the next pass.
void StartLevel(Harness& h, const std::string& name);
// Past the logos into the playable level (SkipLogos, StartLevel), then on while the objective
// overlay plays and fades (WaitOutTheObjective).
void EnterLevel(Harness& h, const std::string& name);
// Return from frame 3 skips the logos; on until the menu is current (at most frame 30), then, with
// the pointer in the top-right corner, until it has settled (WaitForTheScreenToSettle).
void ReachMenu(Harness& h);
// The current level's name, empty without one.
std::string LevelName(Harness& h);
// A menu button at screen (x, y): kChangeTakenFrames over it (hover, then the collision pass), a
// press for one frame, and the release before the next step.
void PressAtScreen(Harness& h, int x, int y);
// Down for one frame, up for the next, so that a second press is a new one.
void PressKey(Harness& h, const std::string& key);
// The pixel drawn near level point (x, y) in the last captured frame.
Rgb LevelPixel(const Harness& h, float x, float y);
// Pixels of gems by the gems' colour on the board: those of one colour look alike (each within 40
// of the first), and the first of each colour unlike the first of every other (more than 60 apart).
void ExpectEachColourItsOwn(const std::map<int, std::vector<Rgb>>& byColour);

// Probes over an area of the last captured frame. A rectangle of level points; a test on a pixel's
// colour.
struct LevelRect {
    float left, bottom, right, top;
};
using PixelTest = std::function<bool(const Rgb&)>;
// The pixels drawn within `area` that pass `test`.
int CountPixels(const Harness& h, const LevelRect& area, const PixelTest& test);
// The connected shapes (pixels touching at an edge or a corner) of such pixels, each with its
// bounds and centre in level points.
struct Shape {
    float left, bottom, right, top;
    float centreX, centreY;
    int pixels;
    float Height() const { return top - bottom + 1; }
};
std::vector<Shape> Shapes(const Harness& h, const LevelRect& area, const PixelTest& test);

} // namespace VarrowindTest
