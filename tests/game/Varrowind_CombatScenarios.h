// Combat scenarios shared by the combat harness tests and the end-to-end play-through.
#pragma once

#include "Varrowind_Harness.h"
#include "Varrowind_WaveSupport.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace VarrowindTest {

// The countdown sound's pitch in these scenarios: slowed, so that a slow frame cannot outlast it.
constexpr float kWardPitch = 0.1f;

// Level 2 lost: ten turns ended on "endTurn" with real clicks while the wards count down from 10,
// each turn's countdown heard and shown; at 0 the wards strike and every ship falls. Returns
// whether "sDie" played in the frames after the last turn (it is checked silent before).
bool EndTurnsUntilTheWardsStrike(Harness& h);

// Selects ship 1 with a click on it, then strikes each opponent until it is gone: before each
// click the reach seam brings it beside the ship and grants the points, and the turn is kept the
// player's. `firstReach`, when given, runs once the enemy first stands in reach, before the click.
void WinWithShipOne(Harness& h, const std::vector<std::string>& opponents,
                    const std::function<void(Harness&, float, float)>& firstReach = {});

// --- what the end of a match shows ------------------------------------------------------------------

// What a probe of a captured frame expects at a level point.
struct Probe {
    const char* what;
    float x, y;
    bool (*looks)(const Rgb& pixel);
};
bool Gold(const Rgb& p);
bool Orange(const Rgb& p);
bool DarkRed(const Rgb& p);
bool Green(const Rgb& p);
bool NotGreen(const Rgb& p);
bool Blue(const Rgb& p);
bool Grey(const Rgb& p);
bool Dark(const Rgb& p);
// Every probe on the frame the last Step captured.
void ExpectDrawn(const Harness& h, std::initializer_list<Probe> probes);
// The end screens' buttons, drawn at (0, -125) and (0, -200); probed beside their labels.
extern const Probe kPlayAgainDrawn;
extern const Probe kMainMenuDrawn;

// The sprite is visible, not wholly transparent, at level point (x, y).
void ExpectShownAt(const char* name, float x, float y);
// The pointer on "enemy1" at (x, y) shows its bar "EHP1" at the frame of its hit points; off it,
// the bar hides. Fits WinWithShipOne's `firstReach`.
void ExpectHitPointsUnderThePointer(Harness& h, float x, float y);
// The victory screen a second after the last opponent fell: its word, its frame, its buttons (the
// next-level button only with `nextLevel`) and the fade over the panel, drawn in the frame kept as
// `keep` (captured: probe it further with LevelPixel).
void ExpectVictory(Harness& h, bool nextLevel, const std::string& keep);
// After the wards struck on level 2: ship 1 gone, the board paused, "gameover" fading in over 60
// frames (never less opaque from one frame to the next, and not at once), then drawn whole with
// its buttons in the frame kept as `keep`.
void ExpectGameOverFadesIn(Harness& h, const std::string& keep);
// The stretch of the mix from level 2's start to its loss by EndTurnsUntilTheWardsStrike: one
// slowed countdown sound per turn, ten in all, and a ship's explosion with the last.
void ExpectTheWardsHeard(const Recording& r);

} // namespace VarrowindTest
