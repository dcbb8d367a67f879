// Hierarchical finite-state machines whose states call functions of an owner object (a game
// object or the game). A machine is itself a state, so machines nest.
//
// Callbacks are function objects of the owner and the frame time in seconds: a member function
// pointer (`&CursorClass::OnEnterIdle`, any result is ignored) or a lambda. A condition returns
// whether its transition may fire. Null callbacks are skipped.
//
// A machine evaluates the transitions of its current state only once the state's minimum time has
// passed; a transition fires when its condition has held for its hold time without interruption,
// and the first transition in list order to do so wins. At most one switch happens per update:
// exit of the old state, enter of the new one, then the new one's update with the same dt.
//
// Save and load write the values only (callbacks are code): per state its transitions' target,
// hold time and accumulated time, its name and minimum time; per machine its states, then timer,
// current, pending, initial and first run. Load reads into the states the machine already has and
// refuses indexes outside the machine's state list: the file is failed and the machine stays as
// it was.
//
// Every machine is built one way: a table of rows, one per state in index order, handed to
// BuildMachine (below), with the states named by an enum of the machine's file so that no
// transition aims at a bare number.
#pragma once

#include "core/Core_File.h"
#include "core/Core_Object.h"
#include "core/Core_String.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Brightloom {

template <typename T>
class StateBase : public Core::Object {
public:
    using Callback = std::function<void(T&, float)>;
    using Condition = std::function<bool(T&, float)>;

    // One guarded edge to the state at index `target` of the owning machine.
    struct Transition {
        std::int32_t target = 0;
        Condition condition;
        float holdTime = 0.0f;
        float accumulated = 0.0f;
    };

    explicit StateBase(float minimumTime = 0.0f) : m_minimumTime(minimumTime) {}

    virtual void SetEnterCallback(Callback callback) { m_enter = std::move(callback); }
    virtual void SetExitCallback(Callback callback) { m_exit = std::move(callback); }
    // A new object of the same class (states and nested machines deep-copied).
    virtual StateBase* CloneState() = 0;
    // Clears the accumulated time of every transition.
    virtual void ResetState(T* owner, float dt)
    {
        (void)owner;
        (void)dt;
        for (Transition& transition : m_transitions)
            transition.accumulated = 0.0f;
    }
    virtual void UpdateState(T* owner, float dt) = 0;
    virtual void OnEnter(T* owner, float dt) { Call(m_enter, owner, dt); }
    virtual void OnExit(T* owner, float dt) { Call(m_exit, owner, dt); }
    // The target of the first transition to reach its hold time, or -1.
    virtual std::int32_t CheckTransitions(T* owner, float dt)
    {
        for (Transition& transition : m_transitions) {
            if (!transition.condition || !owner || !transition.condition(*owner, dt)) {
                transition.accumulated = 0.0f;
                continue;
            }
            transition.accumulated += dt;
            if (transition.holdTime <= transition.accumulated) {
                transition.accumulated = 0.0f;
                const std::int32_t target = transition.target;
                ResetState(owner, dt);
                return target;
            }
        }
        return -1;
    }

    void Save(Core::File& file) override
    {
        for (const Transition& transition : m_transitions) {
            file.WriteInt32(transition.target);
            file.WriteFloat(transition.holdTime);
            file.WriteFloat(transition.accumulated);
        }
        Core::WriteString(file, m_name);
        file.WriteFloat(m_minimumTime);
    }

    // Commits only a complete read. Targets are checked by the machine that owns the state.
    void Load(Core::File& file) override
    {
        StateValues values = ReadValues(file);
        if (!file.HasFailed())
            AssignValues(values);
    }

    void AddTransition(std::int32_t target, Condition condition, float holdTime)
    {
        m_transitions.push_back(Transition{target, std::move(condition), holdTime, 0.0f});
    }
    std::vector<Transition>& GetTransitions() { return m_transitions; }
    const std::vector<Transition>& GetTransitions() const { return m_transitions; }

    // Takes the saved values (transition targets, hold and accumulated times, name, minimum
    // time) of a state of the same shape.
    void CopyStateValues(const StateBase& other)
    {
        for (std::size_t i = 0; i < m_transitions.size() && i < other.m_transitions.size(); ++i) {
            m_transitions[i].target = other.m_transitions[i].target;
            m_transitions[i].holdTime = other.m_transitions[i].holdTime;
            m_transitions[i].accumulated = other.m_transitions[i].accumulated;
        }
        m_name = other.m_name;
        m_minimumTime = other.m_minimumTime;
    }

    const Core::String& GetName() const { return m_name; }
    void SetName(std::string_view name) { m_name = Core::String(name); }
    float GetMinimumTime() const { return m_minimumTime; }
    void SetMinimumTime(float minimumTime) { m_minimumTime = minimumTime; }

protected:
    StateBase(const StateBase&) = default;

    static void Call(const Callback& callback, T* owner, float dt)
    {
        if (callback && owner)
            callback(*owner, dt);
    }

    // The saved values of a state, read before anything is changed.
    struct StateValues {
        std::vector<std::int32_t> targets;
        std::vector<float> holdTimes;
        std::vector<float> accumulated;
        Core::String name;
        float minimumTime = 0.0f;
    };

    StateValues ReadValues(Core::File& file) const
    {
        StateValues values;
        values.name = m_name;
        values.minimumTime = m_minimumTime;
        for (const Transition& transition : m_transitions) {
            std::int32_t target = transition.target;
            float holdTime = transition.holdTime, accumulated = transition.accumulated;
            file.ReadInt32(target);
            file.ReadFloat(holdTime);
            file.ReadFloat(accumulated);
            values.targets.push_back(target);
            values.holdTimes.push_back(holdTime);
            values.accumulated.push_back(accumulated);
        }
        Core::ReadString(file, values.name);
        file.ReadFloat(values.minimumTime);
        return values;
    }

    void AssignValues(const StateValues& values)
    {
        for (std::size_t i = 0; i < m_transitions.size() && i < values.targets.size(); ++i) {
            m_transitions[i].target = values.targets[i];
            m_transitions[i].holdTime = values.holdTimes[i];
            m_transitions[i].accumulated = values.accumulated[i];
        }
        m_name = values.name;
        m_minimumTime = values.minimumTime;
    }

    std::vector<Transition> m_transitions;
    Core::String m_name;
    Callback m_enter;
    Callback m_exit;
    float m_minimumTime = 0.0f;
};

template <typename T>
class State : public StateBase<T> {
public:
    using typename StateBase<T>::Callback;

    explicit State(float minimumTime = 0.0f) : StateBase<T>(minimumTime) {}

    StateBase<T>* CloneState() override { return VW_NEW(Brightloom_StateMachine) State(*this); }
    void UpdateState(T* owner, float dt) override { StateBase<T>::Call(m_update, owner, dt); }
    virtual void SetUpdateCallback(Callback callback) { m_update = std::move(callback); }

protected:
    State(const State&) = default;

private:
    Callback m_update;
};

template <typename T>
class StateMachine : public StateBase<T> {
public:
    using Base = StateBase<T>;

    // Takes one reference to each state. The list must hold the initial state.
    StateMachine(const std::vector<Base*>& states, std::int32_t initial, float minimumTime, T* owner)
        : Base(minimumTime), m_owner(owner), m_current(initial), m_initial(initial)
    {
        assert(initial >= 0 && initial < static_cast<std::int32_t>(states.size()));
        m_states.reserve(states.size());
        for (Base* state : states)
            m_states.emplace_back(state);
    }

    Base* CloneState() override
    {
        // The copy shares the states; give it states of its own. The clone is uncounted until the
        // caller takes it, so it is held alone meanwhile: a failed allocation frees the partly
        // built clone.
        std::unique_ptr<StateMachine> clone(VW_NEW(Brightloom_StateMachine) StateMachine(*this));
        for (auto& state : clone->m_states)
            state = state->CloneState();
        return clone.release();
    }

    void ResetState(T* owner, float dt) override
    {
        m_timer = 0.0f;
        m_current = m_initial;
        m_firstRun = true;
        m_pending = -1;
        for (auto& state : m_states)
            state->ResetState(owner, dt);
    }

    void UpdateState(T* owner, float dt) override
    {
        if (m_firstRun) {
            m_timer = 0.0f;
            m_firstRun = false;
            Current()->OnEnter(owner, dt);
            Current()->UpdateState(owner, dt);
            return;
        }
        if (m_pending != -1) {
            m_timer = 0.0f;
            Current()->OnExit(owner, dt);
            m_current = m_pending;
            Current()->OnEnter(owner, dt);
            Current()->UpdateState(owner, dt);
            m_pending = -1;
            return;
        }
        m_timer += dt;
        if (Current()->GetMinimumTime() <= m_timer) {
            const std::int32_t next = Current()->CheckTransitions(owner, dt);
            if (next != -1) {
                assert(IsStateIndex(next));
                m_timer = 0.0f;
                Current()->OnExit(owner, dt);
                m_current = next;
                Current()->OnEnter(owner, dt);
            }
        }
        Current()->UpdateState(owner, dt);
    }

    // Leaving a nested machine resets it; its own exit callback is never called.
    void OnExit(T* owner, float dt) override { ResetState(owner, dt); }

    virtual void Update(float dt)
    {
        if (m_owner)
            UpdateState(m_owner, dt);
    }

    virtual void Reset(float dt)
    {
        if (m_owner)
            ResetState(m_owner, dt);
    }

    // Points this machine and every nested machine at `owner` (after the owner was cloned).
    void SetOwner(T* owner)
    {
        m_owner = owner;
        for (auto& state : m_states) {
            if (auto* machine = dynamic_cast<StateMachine*>(state.Get()))
                machine->SetOwner(owner);
        }
    }

    void Save(Core::File& file) override
    {
        for (auto& state : m_states)
            state->Save(file);
        file.WriteFloat(m_timer);
        file.WriteInt32(m_current);
        file.WriteInt32(m_pending);
        file.WriteInt32(m_initial);
        file.WriteBool(m_firstRun);
    }

    // Reads into a copy first and keeps the values only when the whole read succeeded and every
    // index lies within its machine's state list.
    void Load(Core::File& file) override
    {
        if (file.HasFailed())
            return;
        Core::Ptr<Base> staged(CloneState());
        auto* copy = static_cast<StateMachine*>(staged.Get());
        copy->ReadAll(file);
        if (file.HasFailed())
            return;
        if (!copy->HasValidIndexes()) {
            file.Fail("state machine: state index out of range");
            return;
        }
        AssignAll(*copy);
    }

    T* GetOwner() const { return m_owner; }
    float GetTimer() const { return m_timer; }
    std::int32_t GetCurrent() const { return m_current; }
    std::int32_t GetPending() const { return m_pending; }
    std::int32_t GetInitial() const { return m_initial; }
    bool IsFirstRun() const { return m_firstRun; }
    std::int32_t GetStateCount() const { return static_cast<std::int32_t>(m_states.size()); }
    Base* GetState(std::int32_t index) const { return IsStateIndex(index) ? m_states[index].Get() : nullptr; }

protected:
    StateMachine(const StateMachine&) = default;

private:
    Base* Current() const { return m_states[m_current].Get(); }
    bool IsStateIndex(std::int32_t index) const
    {
        return index >= 0 && index < static_cast<std::int32_t>(m_states.size());
    }

    // The raw read of the whole tree, in the order of Save.
    void ReadAll(Core::File& file)
    {
        for (auto& state : m_states) {
            if (auto* machine = dynamic_cast<StateMachine*>(state.Get()))
                machine->ReadAll(file);
            else
                state->Load(file);
        }
        file.ReadFloat(m_timer);
        file.ReadInt32(m_current);
        file.ReadInt32(m_pending);
        file.ReadInt32(m_initial);
        file.ReadBool(m_firstRun);
    }

    bool HasValidIndexes() const
    {
        if (!IsStateIndex(m_current) || !IsStateIndex(m_initial) || (m_pending != -1 && !IsStateIndex(m_pending)))
            return false;
        for (const auto& state : m_states) {
            for (const auto& transition : state->GetTransitions()) {
                if (!IsStateIndex(transition.target))
                    return false;
            }
            if (auto* machine = dynamic_cast<const StateMachine*>(state.Get()); machine && !machine->HasValidIndexes())
                return false;
        }
        return true;
    }

    // Copies the loaded values of `source` (a clone of this machine) into this machine's tree.
    void AssignAll(const StateMachine& source)
    {
        for (std::size_t i = 0; i < m_states.size(); ++i) {
            Base* target = m_states[i].Get();
            const Base* from = source.m_states[i].Get();
            auto* machine = dynamic_cast<StateMachine*>(target);
            if (machine)
                machine->AssignAll(*static_cast<const StateMachine*>(from));
            // Machines keep their own transitions, name and minimum time: those are not saved.
            if (!machine)
                target->CopyStateValues(*from);
        }
        m_timer = source.m_timer;
        m_current = source.m_current;
        m_pending = source.m_pending;
        m_initial = source.m_initial;
        m_firstRun = source.m_firstRun;
    }

    std::vector<Core::Ptr<Base>> m_states;
    T* m_owner = nullptr;
    float m_timer = 0.0f;
    std::int32_t m_current = 0;
    std::int32_t m_pending = -1;
    std::int32_t m_initial = 0;
    bool m_firstRun = true;
};

// A callback of a table row: a member of the owner taking the frame time, or a function of the
// owner and the frame time (a lambda without captures). Null for none.
template <typename T, typename R>
class RowCallback {
public:
    constexpr RowCallback() = default;
    constexpr RowCallback(std::nullptr_t) {}
    constexpr RowCallback(R (T::*member)(float)) : m_member(member) {}
    template <typename F>
        requires std::is_convertible_v<F, R (*)(T&, float)>
    constexpr RowCallback(F function) : m_function(function)
    {
    }

    constexpr explicit operator bool() const { return m_member || m_function; }

    std::function<R(T&, float)> ToFunction() const
    {
        if (m_member)
            return m_member;
        if (m_function)
            return m_function;
        return nullptr;
    }

private:
    R (T::*m_member)(float) = nullptr;
    R (*m_function)(T&, float) = nullptr;
};

inline constexpr std::size_t kMaxRowTransitions = 6;

// One state of a machine's table.
template <typename T>
struct StateRow {
    struct TransitionRow {
        std::int32_t target = 0;
        RowCallback<T, bool> condition{};  // null: no transition in this slot (the list ends here)
        float holdTime = 0.0f;
    };

    std::string_view name;
    float minimumTime = 0.0f;
    RowCallback<T, void> enter{};
    RowCallback<T, void> update{};
    RowCallback<T, void> exit{};
    std::array<TransitionRow, kMaxRowTransitions> transitions{};
};

template <typename T>
struct MachineTable {
    std::string_view name;  // the machine's name, "startBSM"
    std::int32_t initial = 0;
    std::span<const StateRow<T>> states;
    const char* tag = "Brightloom_StateMachine";  // a literal: the allocation tracker keeps it
};

// The machine of `table` owned by `owner`: one state per row in row order with its name, minimum
// time, callbacks and transitions, then the machine with minimum time 0.
template <typename T>
Core::Ptr<StateMachine<T>> BuildMachine(T* owner, const MachineTable<T>& table)
{
    assert(table.initial >= 0 && static_cast<std::size_t>(table.initial) < table.states.size());
    // Counted here until the machine holds them, so a failed allocation frees what was made.
    std::vector<Core::Ptr<State<T>>> states(table.states.size());
    for (std::size_t i = 0; i < table.states.size(); ++i) {
        const StateRow<T>& row = table.states[i];
        Core::Ptr<State<T>> state = new (table.tag, __LINE__) State<T>(row.minimumTime);
        state->SetName(row.name);
        if (row.enter)
            state->SetEnterCallback(row.enter.ToFunction());
        if (row.update)
            state->SetUpdateCallback(row.update.ToFunction());
        if (row.exit)
            state->SetExitCallback(row.exit.ToFunction());
        for (const typename StateRow<T>::TransitionRow& transition : row.transitions) {
            if (!transition.condition)
                break;
            assert(transition.target >= 0 && static_cast<std::size_t>(transition.target) < table.states.size());
            state->AddTransition(transition.target, transition.condition.ToFunction(), transition.holdTime);
        }
        states[i] = state;
    }
    std::vector<StateBase<T>*> list;
    list.reserve(states.size());
    for (const Core::Ptr<State<T>>& state : states)
        list.push_back(state.Get());
    Core::Ptr<StateMachine<T>> machine = new (table.tag, __LINE__) StateMachine<T>(list, table.initial, 0.0f, owner);
    machine->SetName(table.name);
    return machine;
}

} // namespace Brightloom
