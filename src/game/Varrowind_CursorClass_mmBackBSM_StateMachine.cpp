// "mmBackBSM": the back button "mmBackB" of every sub-screen. It rests while the main menu shows;
// its release slides the halves of the menu picture together again, moves every sub-screen object
// out of view and, after a second, gives the main menu back.
#include "game/Varrowind_CursorClass_StateTable.h"

namespace {

constexpr char kMmBackB[] = "mmBackB";

using C = CursorClass;

enum : std::int32_t { kNothing = 0, kPressed = 1, kRelease = 2, kIdle = 3 };

constexpr CursorStateRow kRows[] = {
    {.name = "NOTHING", .transitions = {{{kIdle, &C::IsMainMenuClosed}}}},
    {.name = "PRESSED",
     .enter = &C::ShowFrameZeroWhenOver<kMmBackB>,
     .transitions = {{{kRelease, &C::IsOverAndLeftReleased<kMmBackB>}, {kIdle, &C::IsNotOver<kMmBackB>}}}},
    {.name = "RELEASE",
     .minimumTime = 1.0f,
     .enter = &C::StartGoingBack,
     .update = &C::PutBack,
     .exit = &C::ReturnToMainMenu,
     .transitions = {{{kIdle, &C::AlwaysTrue}}}},
    {.name = "IDLE",
     .enter = &C::ShowFrame<kMmBackB, 0>,
     .update = &C::ShowHoverLook<kMmBackB>,
     .transitions = {{{kPressed, &C::IsOverAndLeftWentDown<kMmBackB>}, {kNothing, &C::IsMainMenuOpen}}}},
};

} // namespace

Core::Ptr<CursorClass::Machine> CursorClass::BuildMmBackBSM(CursorClass* owner)
{
    return Brightloom::BuildMachine<CursorClass>(
        owner, {"mmBackBSM", kNothing, kRows, "Varrowind_CursorClass_mmBackBSM_StateMachine"});
}

void CursorClass::StartGoingBack(float)
{
    SetSpriteFrame("background", 0, true);
    PlaySound("sBack");
    backSlide.Restart();
}

// Whichever sub-screen was open, everything of every sub-screen goes out of view, and the halves
// come back 10 at a time to exactly -210 and 210.
void CursorClass::PutBack(float dt)
{
    if (Brightloom::Sprite* page = FindLevelObject<Brightloom::Sprite>("howToPlay")) {
        page->Pause();
        page->SetPositionXY(1100.0f, 0.0f);
    }
    MoveSprite("fsBtn", -800.0f, 45.0f);
    MoveSprite("audioBtn", -800.0f, 30.0f);
    MoveSprite("lv1btn", -800.0f, -148.0f);
    MoveSprite("lv2btn", -800.0f, -108.0f);
    MoveSprite("lv3btn", -800.0f, -58.0f);
    MoveSprite("lv4btn", -800.0f, 0.0f);
    MoveSprite("mmBackB", 947.0f, -237.0f);
    Brightloom::Sprite* lframe = FindLevelObject<Brightloom::Sprite>("lframe");
    Brightloom::Sprite* rframe = FindLevelObject<Brightloom::Sprite>("rframe");
    const int steps = backSlide.Advance(dt);
    for (int i = 0; i < steps; ++i) {
        if (lframe && lframe->GetPositionX() < -210.0f)
            lframe->SetPositionX(lframe->GetPositionX() + 10.0f);
        if (rframe && rframe->GetPositionX() > 210.0f)
            rframe->SetPositionX(rframe->GetPositionX() - 10.0f);
    }
}

// A level button still chosen by key keeps its choice until this point: Return during the slide
// still starts its level, as players of the menu are used to.
void CursorClass::ReturnToMainMenu(float)
{
    mainMenuOpen = true;
    levelSelectOpen = false;
}
