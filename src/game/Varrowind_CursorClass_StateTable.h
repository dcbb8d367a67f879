// The cursor's button machines as tables (Brightloom::BuildMachine turns a table into a machine).
//
// How a machine file is written (Varrowind_CursorClass_<machine>_StateMachine.cpp):
// 1. Name the sprites it watches as `constexpr char kStartB[] = "startB";` in an unnamed namespace;
//    the standard conditions and actions below take such a name as their template argument
//    (`&CursorClass::IsOverAndLeftWentDown<kStartB>`).
// 2. Name its states in an `enum : std::int32_t { kIdle = 0, ... }` and write them as a
//    `constexpr CursorStateRow rows[]`, one row per state in the enum's order: name, minimum time,
//    enter, update and exit callbacks (nullptr for none) and its transitions {target state,
//    condition} in the order they are tried. Every hold time is 0.
// 3. `CursorClass::BuildXxx(owner)` returns
//    `Brightloom::BuildMachine<CursorClass>(owner, {name, initial, rows, tag})`;
//    the tag is the file's name without extension, which the allocation tracker shows.
// 4. Callbacks that are the machine's own are CursorClass members defined in the same file and
//    declared in Varrowind_CursorClass.h under the machine's heading; the constructor builds the
//    machine in its field order (CursorClass::BuildMachines).
//
// No callback here uses dt except the slides, which step once per 1/60 s of machine time
// (CursorClass::SlideClock), so slow frames do not leave the menu half assembled.
#pragma once

#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_FindLevelObject.h"

#include <cstdint>

using CursorStateRow = Brightloom::StateRow<CursorClass>;
using CursorMachineTable = Brightloom::MachineTable<CursorClass>;

// --- the standard conditions and actions ----------------------------------------------------------

template <const char* X>
bool CursorClass::IsOver(float)
{
    return IsOverSprite(X);
}

template <const char* X>
bool CursorClass::IsNotOver(float)
{
    return !IsOverSprite(X);
}

template <const char* X>
bool CursorClass::IsOverAndLeftWentDown(float)
{
    return IsOverSprite(X) && IsLeftButtonTriggered();
}

template <const char* X>
bool CursorClass::IsOverAndLeftReleased(float)
{
    return IsOverSprite(X) && IsLeftButtonReleased();
}

// The first key of the list that went down decides nothing more than "one did": the lists are
// tried in their table order anyway.
template <int... Keys>
bool CursorClass::IsAnyKeyTriggered(float)
{
    return (IsKeyTriggered(Keys) || ...);
}

template <const char* X, int Frame>
void CursorClass::ShowFrame(float)
{
    SetSpriteFrame(X, Frame, true);
}

template <const char* X>
void CursorClass::ShowFrameZeroWhenOver(float)
{
    if (IsOverSprite(X))
        SetSpriteFrame(X, 0, true);
}

template <const char* X>
void CursorClass::ShowHoverLook(float)
{
    SetSpriteFrame(X, IsOverSprite(X) ? 1 : 0, true);
}
