// The machine "NoTechSM" of the enemies and the wards: the warning that an attack lacked special
// points. "TRANS" waits for the owner's warning flag, "DISPLAY" shows the banner growing and fading
// in for at least 0.5 s until it is fully shown, "WAIT" holds it 0.3 s and clears the flag on its
// way back. A flag raised again while the warning shows is cleared by that exit, so one warning is
// shown per series of failed attacks.
//
// The owner class provides the callbacks as members taking the frame time:
// ClearNoPointsWarning, ShowNoTechWarning, GrowNoTechWarning, HideNoTechWarning (actions) and
// IsAlways, IsNoTechWarningShown, IsNoPointsWarningRaised (conditions).
#pragma once

#include "framework/Brightloom_StateMachine.h"

namespace NoTechSM {

enum : std::int32_t { kWAIT = 0, kDISPLAY = 1, kTRANS = 2 };

// `sourceTag`: the allocation tag of the owner's machine file.
template <typename T>
Core::Ptr<Brightloom::StateMachine<T>> Build(T* owner, const char* sourceTag)
{
    static constexpr Brightloom::StateRow<T> kRows[] = {
        {.name = "WAIT",
         .minimumTime = 0.3f,
         .exit = &T::ClearNoPointsWarning,
         .transitions = {{{kTRANS, &T::IsAlways}}}},
        {.name = "DISPLAY",
         .minimumTime = 0.5f,
         .enter = &T::ShowNoTechWarning,
         .update = &T::GrowNoTechWarning,
         .transitions = {{{kWAIT, &T::IsNoTechWarningShown}}}},
        {.name = "TRANS", .enter = &T::HideNoTechWarning, .transitions = {{{kDISPLAY, &T::IsNoPointsWarningRaised}}}},
    };
    return Brightloom::BuildMachine<T>(owner, {"NoTechSM", kTRANS, kRows, sourceTag});
}

} // namespace NoTechSM
