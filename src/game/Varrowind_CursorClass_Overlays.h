// What the machines of the overlay screens share: the screens that cover a playable board (help,
// the two confirmations, victory and game over) and pause it while they stand.
//
// A closed screen's buttons go back where the level built them. Buttons are tested through
// collisions only and a hidden sprite keeps its collision, so a button merely hidden would still
// answer on the next overlay screen at the spot where its own screen had put it.
#pragma once

#include "game/Varrowind_CursorClass_StateTable.h"

template <const char* X>
void CursorClass::HideAnswer(float)
{
    if (Brightloom::Sprite* button = FindLevelObject<Brightloom::Sprite>(X)) {
        button->SetCurrentFrameIndex(0, true);
        button->SetVisible(false);
    }
}

template <const char* X>
void CursorClass::ShowAnswerWhileOver(float)
{
    if (Brightloom::Sprite* button = FindLevelObject<Brightloom::Sprite>(X)) {
        button->SetCurrentFrameIndex(0, true);
        button->SetVisible(IsOverSprite(X));
    }
}

template <const char* X>
void CursorClass::ShowPressedAnswer(float)
{
    if (Brightloom::Sprite* button = FindLevelObject<Brightloom::Sprite>(X)) {
        button->SetCurrentFrameIndex(0, true);
        button->SetVisible(true);
    }
}

template <const char* X>
void CursorClass::ShowPressedAnswerWhenOver(float dt)
{
    if (IsOverSprite(X))
        ShowPressedAnswer<X>(dt);
}

namespace VarrowindOverlays {

// Visibility of the sprite of that name, when there is one.
void Show(const char* name, bool visible);
// Shown and placed at (x, y), when there is one.
void ShowAt(const char* name, float x, float y);

} // namespace VarrowindOverlays
