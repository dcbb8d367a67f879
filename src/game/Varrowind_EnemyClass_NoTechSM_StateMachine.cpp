// The enemy's "NoTechSM": the warning that an attack on it lacked special points, shown with the
// "tech" banner's warning frame at the centre of the screen (see game/Varrowind_NoTechSM.h).
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_NoTechSM.h"
#include "game/Varrowind_TechBanner.h"

Core::Ptr<Brightloom::StateMachine<EnemyClass>> EnemyClass::BuildNoTechSM(EnemyClass* owner)
{
    return NoTechSM::Build(owner, "Varrowind_EnemyClass_NoTechSM_StateMachine");
}

void EnemyClass::ClearNoPointsWarning(float)
{
    noPointsWarning = false;
}

void EnemyClass::ShowNoTechWarning(float)
{
    if (Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech")) {
        tech->SetCurrentFrameIndex(1, true);
        tech->SetPosition(Math::Point2D(0.0f, 0.0f));
    }
    if (Brightloom::Sound* back = FindLevelObject<Brightloom::Sound>("sBack"))
        back->Play(true);
}

void EnemyClass::GrowNoTechWarning(float dt)
{
    GrowTechBanner(dt);
}

void EnemyClass::HideNoTechWarning(float)
{
    ResetTechBanner();
}

bool EnemyClass::IsAlways(float)
{
    return true;
}

bool EnemyClass::IsNoTechWarningShown(float)
{
    return TechBannerShown();
}

bool EnemyClass::IsNoPointsWarningRaised(float)
{
    return noPointsWarning;
}
