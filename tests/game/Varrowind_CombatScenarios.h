// Combat scenarios shared by the combat harness tests and the end-to-end play-through.
#pragma once

#include "Varrowind_Harness.h"

#include <functional>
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

} // namespace VarrowindTest
