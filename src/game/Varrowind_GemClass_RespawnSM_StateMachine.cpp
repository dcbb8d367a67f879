// "RespawnSM": a gem whose cell was cleared fades for a second, then is marked ready, and its next
// update makes the replacement.
#include "game/Varrowind_GemClass.h"

namespace {

enum : std::int32_t { kDestroy = 0, kMatched = 1 };

constexpr Brightloom::StateRow<GemClass> kRows[] = {
    {.name = "Destroy",
     .update = &GemClass::FadeOut,
     .exit = &GemClass::SetRespawnReady,
     .transitions = {{{kMatched, &GemClass::IsRespawnDue, 1.0f}}}},
    {.name = "Matched"},
};

} // namespace

Core::Ptr<Brightloom::StateMachine<GemClass>> GemClass::BuildRespawnSM(GemClass* owner)
{
    return Brightloom::BuildMachine<GemClass>(
        owner, {"RespawnSM", kDestroy, kRows, "Varrowind_GemClass_RespawnSM_StateMachine"});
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
