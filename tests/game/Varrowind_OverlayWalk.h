// The overlay screens of a playable level walked as a player meets them (the help page, the
// in-game menu's two questions and the hidden buttons of closed screens), and the level left
// through them: the steps that the whole-game scenario and each level's own scenario share.
#pragma once

#include "Varrowind_Harness.h"

#include <string>

namespace VarrowindTest {

// On a level standing alone with its sounds slowed down (SlowSounds): help opened and closed
// twice, the menu question answered "no", the restart question answered "no" after help, and
// help after a "no"; the level is the same one after. Pictures kept as board.png, help.png,
// menu_question.png and restart_question.png.
void WalkTheOverlays(Harness& h);
// The restart question answered "yes": the same level again, fresh, with its own cursor, on the
// board `board` it was first laid with (the seed clock held since); then the menu question answered
// "yes": the Menu two frames after the release.
void RestartThenLeaveForTheMenu(Harness& h, const std::string& level, const decltype(MyGame::board)& board);

} // namespace VarrowindTest
