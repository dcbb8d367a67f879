// The ward's "NoTechSM": the same machine as the enemy's (see game/Varrowind_NoTechSM.h), kept in
// the ward's saved form; the ward never runs it and shows its warning inline.
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_NoTechSM.h"
#include "game/Varrowind_TechBanner.h"
#include "game/Varrowind_WardClass.h"

Core::Ptr<Brightloom::StateMachine<WardClass>> WardClass::BuildNoTechSM(WardClass* owner)
{
    return NoTechSM::Build(owner, "Varrowind_WardClass_NoTechSM_StateMachine");
}

void WardClass::ClearNoPointsWarning(float)
{
    noPointsWarning = false;
}

void WardClass::ShowNoTechWarning(float)
{
    if (Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech")) {
        tech->SetCurrentFrameIndex(1, true);
        tech->SetPosition(Math::Point2D(0.0f, 0.0f));
    }
    if (Brightloom::Sound* back = FindLevelObject<Brightloom::Sound>("sBack"))
        back->Play(true);
}

void WardClass::GrowNoTechWarning(float dt)
{
    GrowTechBanner(dt);
}

void WardClass::HideNoTechWarning(float)
{
    ResetTechBanner();
}

bool WardClass::IsAlways(float)
{
    return true;
}

bool WardClass::IsNoTechWarningShown(float)
{
    return TechBannerShown();
}

bool WardClass::IsNoPointsWarningRaised(float)
{
    return noPointsWarning;
}
