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

#include <vector>

namespace NoTechSM {

enum : std::int32_t { kWAIT = 0, kDISPLAY = 1, kTRANS = 2 };

// `sourceTag`: the allocation tag of the owner's machine file.
template <typename T>
Core::Ptr<Brightloom::StateMachine<T>> Build(T* owner, const char* sourceTag)
{
    using State = Brightloom::State<T>;
    std::vector<Core::Ptr<State>> states;
    states.emplace_back(new (sourceTag, __LINE__) State(0.3f));
    states.emplace_back(new (sourceTag, __LINE__) State(0.5f));
    states.emplace_back(new (sourceTag, __LINE__) State(0.0f));

    State& wait = *states[kWAIT];
    wait.SetName("WAIT");
    wait.SetExitCallback(&T::ClearNoPointsWarning);
    wait.AddTransition(kTRANS, &T::IsAlways, 0.0f);

    State& display = *states[kDISPLAY];
    display.SetName("DISPLAY");
    display.SetEnterCallback(&T::ShowNoTechWarning);
    display.SetUpdateCallback(&T::GrowNoTechWarning);
    display.AddTransition(kWAIT, &T::IsNoTechWarningShown, 0.0f);

    State& trans = *states[kTRANS];
    trans.SetName("TRANS");
    trans.SetEnterCallback(&T::HideNoTechWarning);
    trans.AddTransition(kDISPLAY, &T::IsNoPointsWarningRaised, 0.0f);

    std::vector<Brightloom::StateBase<T>*> list;
    for (const Core::Ptr<State>& state : states)
        list.push_back(state.Get());
    Core::Ptr<Brightloom::StateMachine<T>> machine(
        new (sourceTag, __LINE__) Brightloom::StateMachine<T>(list, kTRANS, 0.0f, owner));
    machine->SetName("NoTechSM");
    return machine;
}

} // namespace NoTechSM
