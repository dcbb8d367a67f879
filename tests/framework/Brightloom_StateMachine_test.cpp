/*
 * Exercises a state machine whose states, timed transitions and nested machines act through
 * callbacks on an owner object. The tests build small machines, step them with chosen time deltas,
 * and compare the owner's log, the current index and the accumulated times with what those deltas
 * must give. The first update enters the initial state and leaves the timer at zero, so minimum
 * times, hold times and conditions count from the second update on. Later tests clone a machine,
 * save it to a memory file and load it into an identically built one, patch saved bytes by offset,
 * and build a machine from a constant table.
 */
#include "framework/Brightloom_StateMachine.h"

#include "core/Core_File.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The owner: records every callback and holds the answers of the conditions.
struct Owner {
    std::vector<std::string> log;
    // Answers read by When(flag), so a flag must be 0 to 3. All start false, which keeps a
    // transition from firing until a test sets its flag.
    bool go[4] = {false, false, false, false};

    void Record(const std::string& entry) { log.push_back(entry); }
};

using Machine = Brightloom::StateMachine<Owner>;
using State = Brightloom::State<Owner>;
using StateBase = Brightloom::StateBase<Owner>;

// A state whose callbacks write "<name>.enter", "<name>.update", "<name>.exit".
State* MakeState(const char* name, float minimumTime = 0.0f)
{
    auto* state = VW_NEW(Brightloom_StateMachine_test) State(minimumTime);
    state->SetName(name);
    // The callbacks capture this string by value, so they keep their own text and do not depend on
    // how long the caller's name pointer lives.
    const std::string label = name;
    state->SetEnterCallback([label](Owner& owner, float) { owner.Record(label + ".enter"); });
    state->SetUpdateCallback([label](Owner& owner, float) { owner.Record(label + ".update"); });
    state->SetExitCallback([label](Owner& owner, float) { owner.Record(label + ".exit"); });
    return state;
}

// A condition that logs its call and answers owner.go[flag].
StateBase::Condition When(int flag)
{
    // Reads the flag from the owner passed in at call time, not from a captured one. That lets a
    // cloned machine ask its new owner, and lets a test change the answer between updates.
    return [flag](Owner& owner, float) {
        // Logged before answering, so a check that says no still shows up. Tests rely on this to
        // prove that a condition was or was not evaluated.
        owner.Record("check" + std::to_string(flag));
        return owner.go[flag];
    };
}

// Hands over the log and leaves the owner's empty, so the next expectation covers just the updates
// made since this call.
std::vector<std::string> Take(Owner& owner)
{
    std::vector<std::string> log;
    log.swap(owner.log);
    return log;
}

using Log = std::vector<std::string>;

// The initial index is 2 rather than 0, so starting at the first state by default would be
// noticed. The transition is ready from the start, yet "check0" must appear in the second update
// and not in the first.
TEST(StateMachineTest, FirstUpdateEntersTheInitialStateWithoutCheckingConditions)
{
    Owner owner;
    State* a = MakeState("A");
    State* b = MakeState("B");
    State* c = MakeState("C");
    c->AddTransition(0, When(0), 0.0f);
    owner.go[0] = true;
    Core::Ptr<Machine> machine(VW_NEW(test) Machine({a, b, c}, 2, 0.0f, &owner));

    machine->Update(0.1f);
    EXPECT_EQ(Take(owner), (Log{"C.enter", "C.update"}));
    EXPECT_EQ(machine->GetTimer(), 0.0f);
    machine->Update(0.1f);
    EXPECT_EQ(Take(owner), (Log{"check0", "C.exit", "A.enter", "A.update"}));
    EXPECT_EQ(machine->GetCurrent(), 0);
}

// Each case: the current state's minimum time, the transition's hold time, the frames during
// which the condition holds, and the update (1-based, after the first) in which it fires (0:
// never).
struct TimingCase {
    const char* name;
    float minimumTime;
    float holdTime;
    // One answer per update after the first. The loop stops at the firing, so entries after it go
    // unused.
    std::vector<bool> holds;
    int firesAt;
};

TEST(StateMachineTest, MinimumAndHoldTimes)
{
    // Every update adds 0.1. In "minimum then hold" the timer reads 0.1 after the first counted
    // update, so nothing is checked; at 0.2 the condition is checked and 0.1 is accumulated; the
    // third update brings that to 0.2 and fires. In "hold interrupted restarts" the accumulated
    // time runs 0.1, 0.2, 0, 0.1, 0.2, 0.3, which fires in the sixth.
    const TimingCase cases[] = {
        {"no limits", 0.0f, 0.0f, {true}, 1},
        {"minimum 0.3 waits three updates", 0.3f, 0.0f, {true, true, true, true}, 3},
        {"hold 0.3 needs three true checks", 0.0f, 0.3f, {true, true, true, true}, 3},
        {"hold interrupted restarts", 0.0f, 0.3f, {true, true, false, true, true, true}, 6},
        {"hold 0.5 broken in the fifth check never fires", 0.0f, 0.5f, {true, true, true, true, false}, 0},
        {"minimum then hold", 0.2f, 0.2f, {true, true, true, true}, 3},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        State* a = MakeState("A", c.minimumTime);
        State* b = MakeState("B");
        a->AddTransition(1, When(0), c.holdTime);
        Core::Ptr<Machine> machine(VW_NEW(test) Machine({a, b}, 0, 0.0f, &owner));
        // Enters A without checking conditions or advancing the timer, so index 0 of holds belongs
        // to the next update.
        machine->Update(0.1f);
        int fired = 0;
        for (std::size_t i = 0; i < c.holds.size() && !fired; ++i) {
            owner.go[0] = c.holds[i];
            machine->Update(0.1f);
            if (machine->GetCurrent() == 1)
                fired = static_cast<int>(i) + 1;
        }
        EXPECT_EQ(fired, c.firesAt);
        // In the case that never fires, four true checks build up about 0.4 of the 0.5 needed,
        // then the false one must drop it to exactly zero instead of pausing it.
        if (!fired) { // cleared by the failed check
            EXPECT_EQ(a->GetTransitions()[0].accumulated, 0.0f);
        }
    }
}

TEST(StateMachineTest, ConditionsAreNotEvaluatedBeforeTheMinimumTime)
{
    Owner owner;
    State* a = MakeState("A", 0.3f);
    a->AddTransition(0, When(0), 0.0f);
    Core::Ptr<Machine> machine(VW_NEW(test) Machine({a}, 0, 0.0f, &owner));
    machine->Update(0.1f);
    Take(owner);
    // These two updates bring the timer to 0.2, short of 0.3, so no "check0" may be logged. The
    // third one below reaches the minimum and checks in that same update.
    machine->Update(0.1f);
    machine->Update(0.1f);
    EXPECT_EQ(Take(owner), (Log{"A.update", "A.update"}));
    // A switch to the current state itself: exit, enter, update, and the timer restarts.
    owner.go[0] = true;
    machine->Update(0.1f);
    EXPECT_EQ(Take(owner), (Log{"check0", "A.exit", "A.enter", "A.update"}));
    EXPECT_EQ(machine->GetTimer(), 0.0f);
}

TEST(StateMachineTest, TheFirstTransitionToReachItsHoldWins)
{
    Owner owner;
    State* a = MakeState("A");
    a->AddTransition(1, When(0), 0.5f); // holds, but not long enough
    a->AddTransition(2, When(1), 0.0f); // wins
    a->AddTransition(3, When(2), 0.0f); // not evaluated
    Core::Ptr<Machine> machine(
        VW_NEW(test) Machine({a, MakeState("B"), MakeState("C"), MakeState("D")}, 0, 0.0f, &owner));
    machine->Update(0.1f);
    Take(owner);
    // All three conditions hold, but one update of 0.1 leaves the first transition short of its
    // 0.5. The search goes on to the second, which needs no hold and ends it, so "check2" is
    // missing from the log.
    owner.go[0] = owner.go[1] = owner.go[2] = true;
    machine->Update(0.1f);
    EXPECT_EQ(Take(owner), (Log{"check0", "check1", "A.exit", "C.enter", "C.update"}));
    EXPECT_EQ(machine->GetCurrent(), 2);
    // The firing reset the state: the slow transition starts over.
    EXPECT_EQ(a->GetTransitions()[0].accumulated, 0.0f);
}

TEST(StateMachineTest, NestedMachinesRestartWhenLeftAndOwnersAreOptional)
{
    Owner owner;
    State* inner1 = MakeState("I1");
    State* inner2 = MakeState("I2");
    // Targets are indexes into the machine that holds the state: this 1 means I2, while the 1
    // given to the nested machine below means O.
    inner1->AddTransition(1, When(1), 0.0f);
    auto* nested = VW_NEW(test) Machine({inner1, inner2}, 0, 0.0f, &owner);
    nested->SetName("N");
    nested->SetEnterCallback([](Owner& o, float) { o.Record("N.enter"); });
    nested->SetExitCallback([](Owner& o, float) { o.Record("N.exit"); });
    nested->AddTransition(1, When(0), 0.0f);
    State* other = MakeState("O");
    other->AddTransition(0, When(2), 0.0f);
    Core::Ptr<Machine> machine(VW_NEW(test) Machine({nested, other}, 0, 0.0f, &owner));

    machine->Update(0.1f);
    EXPECT_EQ(Take(owner), (Log{"N.enter", "I1.enter", "I1.update"}));
    // The outer transition is checked first and declines, then the nested machine runs its own
    // check and switches. Both levels therefore move on within one outer update.
    owner.go[1] = true;
    machine->Update(0.1f);
    EXPECT_EQ(Take(owner), (Log{"check0", "check1", "I1.exit", "I2.enter", "I2.update"}));
    owner.go[0] = true;
    owner.go[1] = false;
    machine->Update(0.1f);
    EXPECT_EQ(Take(owner), (Log{"check0", "O.enter", "O.update"})); // no "N.exit"
    // Leaving the nested machine rewinds it from I2 to its initial state and marks it as not yet
    // run. That is why coming back logs "I1.enter" again instead of resuming in I2.
    EXPECT_EQ(nested->GetCurrent(), 0);
    EXPECT_TRUE(nested->IsFirstRun());
    owner.go[0] = false;
    owner.go[2] = true;
    machine->Update(0.1f);
    EXPECT_EQ(Take(owner), (Log{"check2", "O.exit", "N.enter", "I1.enter", "I1.update"}));

    // Without an owner Update and Reset do nothing.
    machine->SetOwner(nullptr);
    // Clearing the owner on the outer machine must reach the nested one too.
    EXPECT_EQ(nested->GetOwner(), nullptr);
    machine->Update(0.1f);
    machine->Reset(0.1f);
    EXPECT_TRUE(owner.log.empty());
    EXPECT_EQ(machine->GetCurrent(), 0);
    // A Reset that took effect would have marked the machine as not yet run, as it did for the
    // nested machine above. The flag staying false shows that the call was ignored.
    EXPECT_FALSE(machine->IsFirstRun());
}

TEST(StateMachineTest, CloneIsDeepAndFollowsTheNewOwner)
{
    Owner owner, copyOwner;
    State* inner = MakeState("I");
    auto* nested = VW_NEW(test) Machine({inner}, 0, 0.0f, &owner);
    State* a = MakeState("A", 0.25f);
    a->AddTransition(1, When(0), 0.5f);
    Core::Ptr<Machine> machine(VW_NEW(test) Machine({a, nested}, 0, 0.0f, &owner));
    owner.go[0] = true;
    machine->Update(0.1f);
    machine->Update(0.1f);
    // The timer reaches 0.3 here and passes the minimum of 0.25, so the condition is checked for
    // the first time and accumulates 0.2 of the 0.5 it needs. The clone is thus taken with a hold
    // half done.
    machine->Update(0.2f);
    ASSERT_GT(a->GetTransitions()[0].accumulated, 0.0f);

    Core::Ptr<Machine> copy(static_cast<Machine*>(machine->CloneState()));
    copy->SetOwner(&copyOwner);
    ASSERT_EQ(copy->GetStateCount(), 2);
    // Different addresses show that the states were copied, not shared. Otherwise updating the
    // copy would also advance the original's hold times.
    EXPECT_NE(copy->GetState(0), a);
    EXPECT_NE(copy->GetState(1), nested);
    EXPECT_EQ(static_cast<Machine*>(copy->GetState(1))->GetOwner(), &copyOwner);
    EXPECT_EQ(copy->GetState(0)->GetName(), "A");
    EXPECT_EQ(copy->GetState(0)->GetTransitions()[0].accumulated, a->GetTransitions()[0].accumulated);
    EXPECT_EQ(copy->GetTimer(), machine->GetTimer());
    EXPECT_EQ(copy->IsFirstRun(), machine->IsFirstRun());

    Take(owner);
    copyOwner.go[0] = true;
    // The copy continues from the 0.2 it inherited: 0.3 more makes 0.5 and fires at once. A clone
    // that lost its accumulated time would stay in A. The original's owner must hear nothing and
    // the original must stay in A.
    copy->Update(0.3f);
    EXPECT_TRUE(owner.log.empty());
    EXPECT_EQ(copyOwner.log, (Log{"check0", "A.exit", "I.enter", "I.update"}) );
    EXPECT_EQ(machine->GetCurrent(), 0);
}

// A machine with two states and a nested machine, in a known state.
struct Fixture {
    // Declared before the machine, so it is destroyed after it and the pointer the machine holds
    // stays valid. That pointer also ties the machine to this very object, so a Fixture should not
    // be copied.
    Owner owner;
    Core::Ptr<Machine> machine;

    Fixture()
    {
        State* a = MakeState("A", 0.5f);
        a->AddTransition(1, When(0), 0.25f);
        a->AddTransition(2, When(1), 0.75f);
        State* inner = MakeState("I");
        inner->AddTransition(0, When(2), 1.0f);
        auto* nested = VW_NEW(test) Machine({inner, MakeState("J")}, 0, 0.0f, &owner);
        machine = VW_NEW(test) Machine({a, MakeState("B"), nested}, 0, 0.0f, &owner);
    }
};

// Loading goes into a second Fixture, which supplies the states and their callbacks. The name,
// minimum time and accumulated time are changed before saving, so finding them afterwards shows
// that they came from the file and not from the constructor.
TEST(StateMachineTest, SaveAndLoadRoundTrip)
{
    Fixture saved;
    saved.owner.go[0] = true;
    saved.machine->Update(0.1f);
    // The fifth of these updates brings A's timer to 0.5 and starts the checks; the seventh brings
    // the hold to 0.3, past 0.25, and enters B. The eighth leaves B's timer at 0.1, so a nonzero
    // timer gets saved.
    for (int i = 0; i < 8; ++i)
        saved.machine->Update(0.1f); // A's minimum and hold time pass: into B
    ASSERT_EQ(saved.machine->GetCurrent(), 1);
    auto* a = saved.machine->GetState(0);
    a->GetTransitions()[1].accumulated = 0.125f;
    a->SetName("A2");
    a->SetMinimumTime(0.75f);

    Core::MemoryFile file;
    saved.machine->Save(file);

    Fixture loaded;
    loaded.machine->Load(file);
    ASSERT_FALSE(file.HasFailed()) << file.GetError();
    // Nothing may be left over: Load has to consume exactly what Save wrote, nested machine
    // included.
    EXPECT_EQ(file.GetBytesLeft(), 0);
    Machine& m = *loaded.machine;
    EXPECT_EQ(m.GetTimer(), saved.machine->GetTimer());
    EXPECT_EQ(m.GetCurrent(), saved.machine->GetCurrent());
    EXPECT_EQ(m.GetPending(), -1);
    EXPECT_EQ(m.GetInitial(), 0);
    EXPECT_EQ(m.IsFirstRun(), false);
    EXPECT_EQ(m.GetState(0)->GetName(), "A2");
    EXPECT_EQ(m.GetState(0)->GetMinimumTime(), 0.75f);
    EXPECT_EQ(m.GetState(0)->GetTransitions()[1].accumulated, 0.125f);
    EXPECT_EQ(m.GetState(0)->GetTransitions()[1].holdTime, 0.75f);
    EXPECT_EQ(m.GetState(0)->GetTransitions()[1].target, 2);
    auto* nested = static_cast<Machine*>(m.GetState(2));
    EXPECT_EQ(nested->GetState(0)->GetTransitions()[0].holdTime, 1.0f);
    EXPECT_TRUE(nested->IsFirstRun());
}

TEST(StateMachineTest, ALoadedPendingSwitchIsTakenAtTheNextUpdate)
{
    Fixture fixture;
    fixture.machine->Update(0.1f);
    Core::MemoryFile file;
    fixture.machine->Save(file);
    // The pending index is the fifth field from the end: timer, current, pending, initial, first run.
    auto& bytes = file.GetBuffer();
    // Start of the pending index, counted back from the end: one byte for the first-run flag, four
    // for the initial index, four for the pending index itself.
    const int pendingAt = bytes.GetSize() - 1 - 4 - 4;
    const std::int32_t one = 1;
    std::memcpy(bytes.GetData() + pendingAt, &one, 4);

    Fixture loaded;
    loaded.machine->Update(0.1f);
    loaded.machine->Load(file);
    ASSERT_FALSE(file.HasFailed()) << file.GetError();
    EXPECT_EQ(loaded.machine->GetPending(), 1);
    Take(loaded.owner);
    // A pending switch is taken before minimum times and conditions are looked at: A needs 0.5 and
    // its flags are false, yet it is left, and no check is logged. Afterwards pending goes back to
    // -1, meaning none.
    loaded.machine->Update(0.01f); // well within A's minimum time
    EXPECT_EQ(Take(loaded.owner), (Log{"A.exit", "B.enter", "B.update"}));
    EXPECT_EQ(loaded.machine->GetPending(), -1);
}

TEST(StateMachineTest, LoadRefusesBadIndexesAndTruncatedFiles)
{
    // Saved without an update, so its first-run flag is true, while each target below is updated
    // first and has it false. A load that copied the flag before failing would be caught.
    Fixture fixture;
    Core::MemoryFile good;
    fixture.machine->Save(good);
    const int size = good.GetBuffer().GetSize();
    const int currentAt = size - 1 - 4 - 4 - 4;
    const int pendingAt = size - 1 - 4 - 4;
    const int initialAt = size - 1 - 4;

    struct Case {
        const char* name;
        int offset; // where to write the bad int32; -1: truncate instead
        std::int32_t value;
    };
    // The outer machine has three states, so 3 is the smallest index that is too large. The nested
    // one has two, so target 2 is refused there although it would be valid outside. For the
    // current index -1 is an error, unlike for the pending one.
    const Case cases[] = {
        {"current too large", currentAt, 3},
        {"current negative", currentAt, -1},
        {"pending too large", pendingAt, 7},
        {"initial too large", initialAt, 100000},
        {"first transition target", 0, 3},
        {"nested transition target", -2, 2},
        {"truncated", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::MemoryFile file;
        std::vector<std::uint8_t> bytes(good.GetBuffer().GetData(), good.GetBuffer().GetData() + size);
        if (c.offset == -1) {
            // Cuts the first-run byte and part of the initial index. Everything before them still
            // reads well, so the load fails at the very end and must still leave the target
            // untouched.
            bytes.resize(bytes.size() - 3);
        } else {
            int offset = c.offset;
            if (offset == -2) {
                // After state A (2 transitions of 12 bytes, name "A", minimum time) and state B
                // (name "B", minimum time) comes the transition of the nested machine's first state.
                offset = 2 * 12 + 5 + 4 + 5 + 4;
            }
            // The offset need not be a multiple of four, so the value is copied bytewise rather
            // than stored through an int32 pointer.
            std::memcpy(bytes.data() + offset, &c.value, 4);
        }
        file.Write(bytes.data(), static_cast<int>(bytes.size()));

        Fixture target;
        target.machine->Update(0.1f);
        target.machine->Load(file);
        EXPECT_TRUE(file.HasFailed());
        // Nothing changed.
        Machine& m = *target.machine;
        EXPECT_EQ(m.GetCurrent(), 0);
        EXPECT_EQ(m.GetPending(), -1);
        EXPECT_EQ(m.GetInitial(), 0);
        EXPECT_FALSE(m.IsFirstRun());
        EXPECT_EQ(m.GetState(0)->GetTransitions()[0].target, 1);
        EXPECT_EQ(static_cast<Machine*>(m.GetState(2))->GetState(0)->GetTransitions()[0].target, 0);
    }
}

} // namespace

TEST(StateMachineTest, SaveLoadAndSaveAgainGiveTheSameBytes)
{
    Fixture saved;
    saved.owner.go[0] = true;
    // The first update enters A and the next five bring its timer to 0.5, where one check
    // accumulates 0.1 of the 0.25 needed. The machine is saved still in A, with a hold under way.
    for (int i = 0; i < 6; ++i)
        saved.machine->Update(0.1f);
    // Longer than the name the Fixture gives, so loading has to replace a string with one of
    // another length.
    saved.machine->GetState(0)->SetName("renamed");
    Core::MemoryFile file;
    saved.machine->Save(file);
    Core::MemoryFile reader(file.GetBuffer().GetData(), file.GetBuffer().GetSize());
    Fixture loaded;
    loaded.machine->Load(reader);
    ASSERT_FALSE(reader.HasFailed()) << reader.GetError();
    Core::MemoryFile again;
    loaded.machine->Save(again);
    // Must stop the test on a mismatch, because the comparison below reads this many bytes from
    // both buffers.
    ASSERT_EQ(again.GetBuffer().GetSize(), file.GetBuffer().GetSize());
    EXPECT_EQ(std::memcmp(again.GetBuffer().GetData(), file.GetBuffer().GetData(),
                          static_cast<std::size_t>(file.GetBuffer().GetSize())),
              0);
}

// --- machines built from a table ----------------------------------------------------------------

struct TableOwner {
    std::vector<std::string> log;
    bool ready = false;

    void EnterIdle(float) { log.push_back("idle.enter"); }
    void LeaveIdle(float) { log.push_back("idle.exit"); }
    bool IsReady(float) { return ready; }
};

// These values serve both as row positions in the table and as transition targets, so their order
// has to match the rows. The enum is unscoped so that they convert to index arguments without a
// cast.
enum : std::int32_t { kIdle = 0, kBusy = 1, kDone = 2 };

// Callbacks left out of a row are simply not called: Idle has no update and Busy no enter, and the
// log in the test below shows nothing for them. The lambdas capture nothing, since they receive
// the owner as an argument.
constexpr Brightloom::StateRow<TableOwner> kTableRows[] = {
    {.name = "Idle",
     .enter = &TableOwner::EnterIdle,
     .exit = &TableOwner::LeaveIdle,
     .transitions = {{{kBusy, &TableOwner::IsReady, 0.5f}}}},
    {.name = "Busy",
     .minimumTime = 1.0f,
     .update = [](TableOwner& owner, float) { owner.log.push_back("busy.update"); },
     .transitions = {{{kDone, [](TableOwner&, float) { return true; }}}}},
    {.name = "Done"},
};

// Each row becomes its state in order, with its name, minimum time, callbacks (members or plain
// functions) and transitions with their hold times; the table's initial state is entered first.
TEST(StateMachineTest, ATableBuildsTheMachineItsRowsDescribe)
{
    TableOwner owner;
    Core::Ptr<Brightloom::StateMachine<TableOwner>> machine =
        Brightloom::BuildMachine<TableOwner>(&owner, {"tableSM", kIdle, kTableRows, "Brightloom_StateMachine_test"});
    EXPECT_EQ(std::string(machine->GetName().c_str()), "tableSM");
    ASSERT_EQ(machine->GetStateCount(), 3);
    const char* names[] = {"Idle", "Busy", "Done"};
    const float minimumTimes[] = {0.0f, 1.0f, 0.0f};
    const std::size_t transitionCounts[] = {1, 1, 0};
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(std::string(machine->GetState(i)->GetName().c_str()), names[i]);
        EXPECT_EQ(machine->GetState(i)->GetMinimumTime(), minimumTimes[i]);
        EXPECT_EQ(machine->GetState(i)->GetTransitions().size(), transitionCounts[i]);
    }
    EXPECT_EQ(machine->GetState(kIdle)->GetTransitions()[0].holdTime, 0.5f);

    // Enters Idle without asking IsReady. The owner is passed with each call here, where the other
    // tests use Update and the owner stored in the machine.
    machine->UpdateState(&owner, 0.25f);
    EXPECT_EQ(owner.log, Log({"idle.enter"}));
    owner.ready = true;
    machine->UpdateState(&owner, 0.25f);  // held 0.25 s of 0.5
    EXPECT_EQ(machine->GetCurrent(), kIdle);
    // The second true check brings the hold to 0.5, which is enough when equal to the limit. Busy
    // is entered and updated in this same call, hence "busy.update" right after "idle.exit".
    machine->UpdateState(&owner, 0.25f);  // held 0.5 s
    EXPECT_EQ(machine->GetCurrent(), kBusy);
    EXPECT_EQ(owner.log, Log({"idle.enter", "idle.exit", "busy.update"}));
    machine->UpdateState(&owner, 0.5f);  // "Done" is always ready, but "Busy" lasts at least 1 s
    EXPECT_EQ(machine->GetCurrent(), kBusy);
    // Busy's timer reaches 1.0, so its condition is checked for the first time. It has no hold
    // time in the table, and that single check is enough to move on to Done.
    machine->UpdateState(&owner, 0.5f);
    EXPECT_EQ(machine->GetCurrent(), kDone);
}
