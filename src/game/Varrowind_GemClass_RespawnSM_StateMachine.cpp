// "RespawnSM": a gem whose cell was cleared fades for a second, then is marked ready, and its next
// update makes the replacement.
#include "game/Varrowind_GemClass.h"

namespace {

using GemState = Brightloom::State<GemClass>;
using GemStateBase = Brightloom::StateBase<GemClass>;

enum : std::int32_t { kDestroy = 0, kMatched = 1 };

} // namespace

Core::Ptr<Brightloom::StateMachine<GemClass>> GemClass::BuildRespawnSM(GemClass* owner)
{
    std::vector<Core::Ptr<GemState>> states;
    for (int i = 0; i < 2; ++i)
        states.emplace_back(VW_NEW(Varrowind_GemClass_RespawnSM_StateMachine) GemState(0.0f));

    GemState& destroy = *states[kDestroy];
    destroy.SetName("Destroy");
    destroy.SetUpdateCallback(&GemClass::FadeOut);
    destroy.SetExitCallback(&GemClass::SetRespawnReady);
    destroy.AddTransition(kMatched, &GemClass::IsRespawnDue, 1.0f);

    states[kMatched]->SetName("Matched");

    std::vector<GemStateBase*> list;
    for (const Core::Ptr<GemState>& state : states)
        list.push_back(state.Get());
    Core::Ptr<Brightloom::StateMachine<GemClass>> machine =
        VW_NEW(Varrowind_GemClass_RespawnSM_StateMachine) Brightloom::StateMachine<GemClass>(list, kDestroy, 0.0f, owner);
    machine->SetName("RespawnSM");
    return machine;
}

void GemClass::FadeOut(float dt)
{
    if (respawnDue)
        SetOpacity(GetOpacity() - dt);
}

void GemClass::SetRespawnReady(float)
{
    respawnReady = true;
}

bool GemClass::IsRespawnDue(float)
{
    return respawnDue;
}
