// Small steps shared by the end-to-end scenarios: where level points lie on the screen, clicks,
// the way past the logos into a level, kept pictures and files read back, and the run of a second
// process of the same test program (a fresh process that loads what the first one saved).
#pragma once

#include "Varrowind_Harness.h"
#include "Varrowind_WaveSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VarrowindTest {

// Level point (x, y) lies under the pointer at screen (x + 647, 390 - y) and is drawn near window
// pixel (640 + x, 383 - y).
// (ScreenX, ScreenY, ClickAt, SkipLogos, EnterLevel, LevelName, PressAtScreen, PressKey,
// LevelPixel and ColourDistance: the harness's shared steps.)
// The pointer to the top-right corner of the window, where nothing reacts to it, for `frames`.
void Park(Harness& h, int frames = 2);
// The pointer to that corner, then on until the screen has settled (WaitForTheScreenToSettle) or,
// on a level just built, while its objective plays and fades (WaitOutTheObjective).
void ParkUntilSettled(Harness& h);
void ParkThroughTheObjective(Harness& h);
// The next step kept as "<name>.png" with its pixels read back.
void Shot(Harness& h, const std::string& name);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
// The saves folder of the game (it is created when missing) and a file in it.
std::string SavePath(const std::string& name);

// The game's mix: Varrowind_WaveSupport.h. The path the harness gives this test's mix (removed, so
// that only this run's mix is read), null without one.
const char* WaveOut();
// The largest sample of the mix, 0 when there is no recording.
int Loudest(const char* path);

// The buttons' sounds ("sClick", "sBack") of the current level slowed down, so that a slow frame
// of this build cannot outlast them; stopped; one of them sounding.
void SlowSounds();
void StopSounds();
bool Playing(const char* name);
// The loading picture as a release leaves it (at `loadingFrame`, over the transition), then the
// level `next` two frames later.
void ExpectLeaving(Harness& h, int loadingFrame, const std::string& next);
// Turns ended on "endTurn" on level2 until the wards' countdown has destroyed every ship, then a
// second for the end screen.
void LoseLevelTwo(Harness& h);

// Runs this test program again as a fresh process, with only `test` (a name of the
// "VarrowindE2E" suite) and VW_E2E_CHILD=1 in its environment; its exit status.
int RunSecondProcess(const std::string& test);
// True inside such a second process.
bool IsSecondProcess();

} // namespace VarrowindTest
