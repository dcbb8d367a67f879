// "TechGainedSM": the "tech" banner of a gem that cleared a run grows in for at least half a
// second, stands a little, and is reset for the next run.
#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_TechBanner.h"

namespace {

using GemState = Brightloom::State<GemClass>;
using GemStateBase = Brightloom::StateBase<GemClass>;

enum : std::int32_t { kTRANS = 0, kWAIT = 1, kDISPLAY = 2 };

} // namespace

Core::Ptr<Brightloom::StateMachine<GemClass>> GemClass::BuildTechGainedSM(GemClass* owner)
{
    std::vector<Core::Ptr<GemState>> states;
    states.emplace_back(VW_NEW(Varrowind_GemClass_TechGainedSM_StateMachine) GemState(0.0f));
    states.emplace_back(VW_NEW(Varrowind_GemClass_TechGainedSM_StateMachine) GemState(0.3f));
    states.emplace_back(VW_NEW(Varrowind_GemClass_TechGainedSM_StateMachine) GemState(0.5f));

    GemState& trans = *states[kTRANS];
    trans.SetName("TRANS");
    trans.SetEnterCallback([](GemClass&, float) { ResetTechBanner(); });
    trans.AddTransition(kDISPLAY, &GemClass::IsTechGained, 0.0f);

    GemState& wait = *states[kWAIT];
    wait.SetName("WAIT");
    wait.SetExitCallback(&GemClass::ClearTechGained);
    wait.AddTransition(kTRANS, [](GemClass&, float) { return true; }, 0.0f);

    GemState& display = *states[kDISPLAY];
    display.SetName("DISPLAY");
    display.SetEnterCallback(&GemClass::ShowTechBanner);
    display.SetUpdateCallback([](GemClass&, float dt) { GrowTechBanner(dt); });
    display.AddTransition(kWAIT, [](GemClass&, float) { return TechBannerShown(); }, 0.0f);

    std::vector<GemStateBase*> list;
    for (const Core::Ptr<GemState>& state : states)
        list.push_back(state.Get());
    Core::Ptr<Brightloom::StateMachine<GemClass>> machine =
        VW_NEW(Varrowind_GemClass_TechGainedSM_StateMachine) Brightloom::StateMachine<GemClass>(list, kTRANS, 0.0f, owner);
    machine->SetName("TechGainedSM");
    return machine;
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
