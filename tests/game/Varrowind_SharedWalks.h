// Walks and readings that several harness scenarios take on one played walk, so that each is
// played once: the menu's pages and their words, the start button, the loading picture between
// the logos and the menu; on a playable level its overlay screens, the level left through them,
// and the pictures and turns read where a level's own scenario stands.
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
// From the settled main menu, each sub-screen opened and its words read: the level buttons'
// labels mounted up and to the right of each button's centre with the face drawn about them; the
// credits' "BACK" with no line beside it; no word under or beside "startB" on the options page, its
// toggles on a card centred at x 90; the how-to-play page one rounded panel, the back button below
// it, the same picture in all its frames. Each closed by its back button; the main menu settled.
void ReadTheMenuScreensWords(Harness& h);
// Level 1 just started, its cover still up: on until the cover has faded, the objective still
// there; its panel wholly on the screen (its border on all four sides, its words), the board seen
// around it as it is once the objective has gone (kept as objective.png and board.png).
void ReadLevelOnesObjectiveOverTheCover(Harness& h);
// On level 1 standing alone: "helpB" and "endTurn" (20 x 20) each carry a sign whose largest stroke
// stands at least 9 pixels high; the restart and menu questions, with the pointer away, show their
// answers where the buttons stand (a green "YES", a red "NO") and are answered "no"; the help
// page's frame runs across the page and none of it lies on its back button, whose word reads
// whole; back to the board.
void ReadLevelOnesButtonsQuestionsAndHelp(Harness& h);
// On level 4 standing alone: the title on the levels' background keeps to the strip above the
// board (none of its gold on the board's top row or its frame, the whole of it above), and the
// enemy's hit-point badge, mounted on the enemy, shows at each of its four headings as many
// separate pips about it as it has hit points. The enemy is turned back as it stood.
void ReadLevelFoursTitleAndEnemyBadge(Harness& h);
// From the settled main menu with the pointer away: "startB" hovered (its highlighted frame drawn),
// pressed and released; in the release's frame the halves 13 apart, the loading picture of level 1
// over the opaque cover, its bar blue up to level 1; the halves slide 13 a frame; level1 current
// 0.3 s later, on the small board.
void StartLevelOneByTheButton(Harness& h);
// From the logos, played or skipped, to the menu (the pointer moved to the window's corner): the
// pass that asks for the menu leaves the window showing the loading picture ("LOADING" in white,
// the first quarter of its bar blue, the rest dark) while the menu is built; the next pass builds
// the menu, and its first frame, captured and kept as menu_first_frame.png, replaces the picture.
void ExpectTheLoadingPictureUntilTheMenu(Harness& h);
// On level 3 standing alone, the player's turn: ship 1 put three cells below the enemy and the turn
// ended on "endTurn". The enemy steps one cell down (drawn there, its cell left), faces down and
// fires; the projectile flies down at 450 pixels a second with its glowing head leading, hits
// ship 1 (one hit point) and is gone; the player has two moves again.
void TheEnemysTurnStepsDownAndFires(Harness& h);

} // namespace VarrowindTest
