// "TechGainedSM": the "tech" banner of a gem that cleared a run grows in for at least half a
// second, stands a little, and is reset for the next run.
#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_TechBanner.h"

namespace {

enum : std::int32_t { kTRANS = 0, kWAIT = 1, kDISPLAY = 2 };

constexpr Brightloom::StateRow<GemClass> kRows[] = {
    {.name = "TRANS",
     .enter = [](GemClass&, float) { ResetTechBanner(); },
     .transitions = {{{kDISPLAY, &GemClass::IsTechGained}}}},
    {.name = "WAIT",
     .minimumTime = 0.3f,
     .exit = &GemClass::ClearTechGained,
     .transitions = {{{kTRANS, [](GemClass&, float) { return true; }}}}},
    {.name = "DISPLAY",
     .minimumTime = 0.5f,
     .enter = &GemClass::ShowTechBanner,
     .update = [](GemClass&, float dt) { GrowTechBanner(dt); },
     .transitions = {{{kWAIT, [](GemClass&, float) { return TechBannerShown(); }}}}},
};

} // namespace

Core::Ptr<Brightloom::StateMachine<GemClass>> GemClass::BuildTechGainedSM(GemClass* owner)
{
    return Brightloom::BuildMachine<GemClass>(
        owner, {"TechGainedSM", kTRANS, kRows, "Varrowind_GemClass_TechGainedSM_StateMachine"});
}

bool GemClass::IsTechGained(float)
{
    return techGained;
}

void GemClass::ClearTechGained(float)
{
    techGained = false;
}

void GemClass::ShowTechBanner(float)
{
    if (Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech")) {
        tech->SetCurrentFrameIndex(0, true);
        tech->SetPosition(Math::Point2D(0.0f, 0.0f));
    }
    if (Brightloom::Sound* sound = FindLevelObject<Brightloom::Sound>("sTech"))
        sound->Play(true);
}

// The point goes to whichever gem ran the scan, and in a cascade that is often a gem already fading
// out of a cleared cell. Replaced halfway through its banner, it would leave "tech" over the board,
// half drawn, until the level ends: no other gem's machine puts it away.
void GemClass::PutAwayTechBanner()
{
    if (techGainedSM && techGainedSM->GetCurrent() != kTRANS)
        ResetTechBanner();
}
