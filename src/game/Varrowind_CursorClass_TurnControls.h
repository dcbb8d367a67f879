// The player's side of a turn on a playable board, two of the cursor's machines:
// "shipSelection" (which ship is selected, its marker and its look) and "endTurnBSM" (the end-turn
// button "endTurn"). The cursor builds both first, in this order, and runs them in its play group.
#pragma once

#include "game/Varrowind_CursorClass.h"

// Varrowind_CursorClass_shipSelection_StateMachine.cpp
Core::Ptr<CursorClass::Machine> BuildShipSelection(CursorClass* owner);
// Varrowind_CursorClass_endTurnBSM_StateMachine.cpp
Core::Ptr<CursorClass::Machine> BuildEndTurnBSM(CursorClass* owner);
