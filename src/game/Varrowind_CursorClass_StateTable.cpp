/*
 * Builds a state machine from a table in two passes: first one state per row with its callbacks
 * and transitions, then the machine over the finished list. States keep the order of their rows,
 * because transition targets and the initial state are plain row indices.
 */
#include "game/Varrowind_CursorClass_StateTable.h"

#include <cassert>
#include <vector>

Core::Ptr<CursorClass::Machine> BuildCursorMachine(CursorClass* owner, const CursorMachineTable& table)
{
    using State = Brightloom::State<CursorClass>;
    // With five rows, 0 to 4 pass and 5 fails. Like the check on targets below, this disappears
    // when NDEBUG is defined.
    assert(table.initial >= 0 && static_cast<std::size_t>(table.initial) < table.states.size());

    // Counted here until the machine holds them, so a failed allocation frees what was made.
    std::vector<Core::Ptr<State>> states(table.states.size());
    for (std::size_t i = 0; i < table.states.size(); ++i) {
        const CursorStateRow& row = table.states[i];
        Core::Ptr<State> state = new (table.tag, __LINE__) State(row.minimumTime);
        state->SetName(row.name);
        if (row.enter)
            state->SetEnterCallback(row.enter);
        if (row.update)
            state->SetUpdateCallback(row.update);
        if (row.exit)
            state->SetExitCallback(row.exit);
        for (const CursorTransitionRow& transition : row.transitions) {
            // The first transition without a condition ends the row's list; entries behind it are
            // ignored.
            if (!transition.condition)
                break;
            assert(transition.target >= 0 && static_cast<std::size_t>(transition.target) < table.states.size());
            state->AddTransition(transition.target, transition.condition, 0.0f);
        }
        states[i] = state;
    }

    // These are bare pointers, so `states` has to stay alive until the machine has been
    // constructed from them.
    std::vector<Brightloom::StateBase<CursorClass>*> list;
    list.reserve(states.size());
    for (const Core::Ptr<State>& state : states)
        list.push_back(state.Get());
    Core::Ptr<CursorClass::Machine> machine =
        new (table.tag, __LINE__) CursorClass::Machine(list, table.initial, 0.0f, owner);
    machine->SetName(table.name);
    return machine;
}
