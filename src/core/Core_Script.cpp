#include "core/Core_Script.h"
#include "core/Core_ProcessState.h"
#include "core/Core_ScriptValues.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace Core {

using ScriptDetail::AbsoluteIndex;
using ScriptDetail::ConvertToClass;
using ScriptDetail::TypeNameAt;
using ScriptDetail::kMaxClassDepth;

namespace {

// Registry keys. The class map (metatable -> class record) lives in the registry, which scripts
// cannot reach, so a script cannot make a userdata of its own pass for an engine object.
constexpr const char* kMethodTablesKey = "Core.ScriptMethods";
// The engine's value constructors, kept where scripts cannot replace them.
constexpr const char* kValueCreatorsKey = "Core.ValueCreators";

ScriptClassInfo* g_firstClass = nullptr;
ScriptClassInfo* g_lastClass = nullptr;

// Engine calls into scripts in progress on this thread: scripts run on the main thread only, and
// another thread (one that reports a refusal) must not take them for its own.
thread_local int g_scriptCallDepth = 0;
// The run: what the outermost engine call into scripts in progress (or, between calls, the last
// one) has spent, made a fresh one at every outermost call. Its time: a coarse monotonic clock (a
// few milliseconds fine, and cheap) is read when the run begins and at every look. What ends a run
// is the processor time of its thread, so that a loaded machine does not end it sooner; that is a
// system call, made only where it can matter: once the run has lasted kProcessorSampleAfter by the
// clock, and then only once the clock says the limit could have passed (processor time never runs
// faster than the clock).
constexpr double kProcessorSampleAfter = 20.0;
struct Run {
    // Steps spent.
    long workDone = 0;
    // Set when the budget or the time limit runs out.
    bool ranOut = false;
    bool ranOutOfTime = false;
    // Charges, and the steps spent, at the last look at the clock.
    int chargesSinceClock = 0;
    long workAtClock = 0;
    // The clock when the run began; the processor time at the sample less the clock time the run
    // had lasted by then (counted as processor time; negative before the sample), and the clock
    // time of the next look at it.
    double start = 0.0;
    double processorBase = -1.0;
    double nextProcessorLook = 0.0;
    // Called when the run ends (AtScriptRunEnd).
    ScriptRunEnd atEnd = nullptr;
};
Run g_run;
// The budget and the time limit of a run (test seams; the reset puts the defaults back). The
// limit is read by the watchdog too.
long g_runBudget = kScriptRunBudget;
std::atomic<double> g_timeLimit{kScriptTimeLimit};

void WakeWatchdog();

void RestoreRunLimits()
{
    g_runBudget = kScriptRunBudget;
    g_timeLimit.store(kScriptTimeLimit, std::memory_order_relaxed);
    WakeWatchdog();
}

[[maybe_unused]] const bool g_runLimitsReset = RegisterStateReset(&RestoreRunLimits);
// The clock is read at a charge once this many charges, or this many charged steps, have passed
// since the last look at it: each charged call may also have done work nothing charges.
constexpr int kChargesBetweenClockLooks = 16;
constexpr long kStepsBetweenClockLooks = 65536;
// The intervals, in instructions, of a thread entered in the middle of a run: from
// kScriptFirstLook, doubled at each look up to kLastLook, each paid before it is run. The hook
// tells them from a slice (paid after) by their count: powers of two from kScriptFirstLook on.
constexpr int kLastLook = 1024;
constexpr bool IsPaidAhead(int count)
{
    return count >= kScriptFirstLook && count <= kLastLook && (count & (count - 1)) == 0;
}
static_assert(!IsPaidAhead(kScriptBudgetSlice) && !IsPaidAhead(1) && IsPaidAhead(kScriptFirstLook));
ScriptSafePoint g_safePoint = nullptr;

// --- the watchdog ------------------------------------------------------------------------------
//
// Scripts run on one thread of the program (the main thread). What the watchdog shares with it:
// - the run's serial: odd while a run is in progress (written when a run begins and ends), and the
//   clock when the run in progress began;
// - the script thread running now (g_runningThread), written at every switch. A thread the running
//   code leaves may be freed once it is unreachable; so the one that leaves it writes the next
//   thread and then waits while the watchdog is in the middle of asking a thread to look (a few
//   instructions), and the watchdog says so before it reads the running thread: either it reads
//   the new one, or the one left waits for it to be done. Every thread entered is left through
//   that switch whatever ends its part of the run: a call into a script's thread is a protected
//   call, and a resume is made inside one on the resuming thread (ResumeScriptThread), so no error
//   leaps past the switch with a thread still published that the collector may free;
// - whether the watchdog sleeps with no deadline (parked): a run that begins then wakes it, under
//   its lock, so that no wake is lost.
// Asking a thread to look is lua_sethook on it, which Lua allows from outside the code that runs
// (it only sets the hook's fields, which the running thread reads at every instruction); the
// watchdog never touches anything else of the state.
std::atomic<unsigned long> g_runSerial{0};
std::atomic<double> g_runStart{0.0};
std::atomic<lua_State*> g_runningThread{nullptr};
std::atomic<bool> g_watchdogAsking{false};
std::atomic<bool> g_watchdogParked{false};
// Set with every ask: the next charge looks at the budget at once.
std::atomic<bool> g_lookAsked{false};
// After a deadline the watchdog asks again this often until the run ends (a loaded machine may
// leave the run short of its processor time at the deadline by the clock).
constexpr double kWatchdogRepeat = 50.0;

void WatchRunTime(lua_State* state, lua_Debug*);
// The count hook of every watched thread, guarded as every function given to Lua is.
constexpr lua_Hook kRunTimeHook = &GuardedScriptHook<&WatchRunTime>;

double Milliseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1000000.0;
}

double CoarseClock()
{
    return Milliseconds(CLOCK_MONOTONIC_COARSE);
}

// The watchdog's own state lives for the whole process (never destroyed, so that its thread may
// still be waiting when the program exits).
struct Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    // Under the mutex: asked to read the deadline again (the time limit changed, a run began while
    // it was parked).
    bool renew = false;
};
Watchdog* g_watchdog = nullptr;

// Makes the running thread look at its budget, unless the run `serial` has ended.
void AskRunningThreadToLook(unsigned long serial)
{
    g_watchdogAsking.store(true, std::memory_order_seq_cst);
    lua_State* const thread = g_runningThread.load(std::memory_order_seq_cst);
    if (thread && g_runSerial.load(std::memory_order_seq_cst) == serial) {
        g_lookAsked.store(true, std::memory_order_relaxed);
        lua_sethook(thread, kRunTimeHook, LUA_MASKCOUNT, 1);
    }
    g_watchdogAsking.store(false, std::memory_order_release);
}

void RunWatchdog(Watchdog* watchdog)
{
    std::unique_lock lock(watchdog->mutex);
    unsigned long seen = g_runSerial.load(std::memory_order_seq_cst);
    for (;;) {
        watchdog->renew = false;
        const unsigned long serial = g_runSerial.load(std::memory_order_seq_cst);
        const double start = g_runStart.load(std::memory_order_relaxed);
        const double limit = g_timeLimit.load(std::memory_order_relaxed);
        double wait = limit;
        if (serial % 2 == 0 && serial == seen) {
            // No run has begun since the last look: sleep until one does.
            g_watchdogParked.store(true, std::memory_order_seq_cst);
            if (g_runSerial.load(std::memory_order_seq_cst) == serial)
                watchdog->wake.wait(lock, [watchdog] { return watchdog->renew; });
            g_watchdogParked.store(false, std::memory_order_relaxed);
            continue;
        }
        seen = serial;
        if (serial % 2 == 1 && g_runSerial.load(std::memory_order_seq_cst) == serial) {
            wait = start + limit - CoarseClock();
            if (wait <= 0.0) {
                AskRunningThreadToLook(serial);
                wait = kWatchdogRepeat;
            }
        }
        watchdog->wake.wait_for(lock, std::chrono::duration<double, std::milli>(std::min(wait, 1e9)),
                                [watchdog] { return watchdog->renew; });
    }
}

double ThreadProcessorMilliseconds(double now);

void StartWatchdog()
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    // The watchdog is the engine's own, whichever script's call first begins a run.
    const ChargeAllocations engineOwn(nullptr);
    // The first reading of the thread's processor time, for the share of the first run read late.
    ThreadProcessorMilliseconds(CoarseClock());
    // Nothing thrown: a run begins whatever the start of its watchdog meets.
    g_watchdog = new (std::nothrow) Watchdog();
    if (!g_watchdog)
        return;
    try {
        std::thread(&RunWatchdog, g_watchdog).detach();
    } catch (const std::exception&) {
        // No thread to be had: runs are looked at from inside alone.
    }
}

void WakeWatchdog()
{
    if (!g_watchdog)
        return;
    const std::lock_guard lock(g_watchdog->mutex);
    // Unparked here, so that the runs that begin before it wakes do not wake it again.
    g_watchdogParked.store(false, std::memory_order_relaxed);
    g_watchdog->renew = true;
    g_watchdog->wake.notify_one();
}

void BeginRun()
{
    StartWatchdog();
    g_run = Run();
    g_run.start = CoarseClock();
    g_runStart.store(g_run.start, std::memory_order_relaxed);
    g_runSerial.store(g_runSerial.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
    if (g_watchdogParked.load(std::memory_order_seq_cst))
        WakeWatchdog();
}

// Makes `thread` the running one again after the thread left (see the watchdog).
void SwitchBackTo(lua_State* thread)
{
    g_runningThread.store(thread, std::memory_order_seq_cst);
    while (g_watchdogAsking.load(std::memory_order_acquire))
        std::this_thread::yield();
}

void EndRun(lua_State* state)
{
    // Every method call of the run has returned: the records of those an error ended go. (Inside a
    // run they go at the end of the method call around them, or at a later call.)
    ScriptDetail::EndCallsWithin(state, __builtin_frame_address(0));
    g_runSerial.store(g_runSerial.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (ScriptRunEnd restore = std::exchange(g_run.atEnd, nullptr))
        restore(state);
}

// Watches `thread`, entered in the middle of a run: it pays its first interval up front. The hook
// is set before the thread is published, and the store orders it for the watchdog.
void EnterThread(lua_State* thread)
{
    lua_sethook(thread, kRunTimeHook, LUA_MASKCOUNT, kScriptFirstLook);
    g_runningThread.store(thread, std::memory_order_seq_cst);
}

// Goes back to `thread` after the thread it entered returned, yielded or failed. When the run ran
// out meanwhile (the thread left caught the error, as a coroutine's resume does), `thread` raises
// the run's error before its next instruction, so that no caller runs on past the run's end.
void ReturnTo(lua_State* thread)
{
    SwitchBackTo(thread);
    if (thread && g_run.ranOut && g_scriptCallDepth > 0)
        lua_sethook(thread, kRunTimeHook, LUA_MASKCOUNT, 1);
}

// A resume made in a protected call on the thread that resumes. An error raised on that thread
// while the coroutine runs (not the coroutine's own, which lua_resume returns) would otherwise
// jump across lua_resume to the thread's handler and leave the coroutine published to the
// watchdog, maybe after the collector freed it: here it stops where the running thread is put
// back, and is raised again from there.
struct Resumption {
    lua_State* thread;
    int argumentCount;
    int status;
};

int ResumeInProtectedCall(lua_State* state)
{
    auto* resumption = static_cast<Resumption*>(lua_touserdata(state, 1));
    lua_setlevel(state, resumption->thread);
    resumption->status = lua_resume(resumption->thread, resumption->argumentCount);
    return 0;
}

} // namespace

bool ScriptDetail::ConvertToClass(const ScriptClassInfo* from, const ScriptClassInfo* to, void*& address)
{
    int depth = 0;
    for (const ScriptClassInfo* info = from; info && depth < kMaxClassDepth; info = info->parent, ++depth) {
        if (info == to)
            return true;
        if (info->toParent && address)
            address = info->toParent(address);
    }
    return false;
}

namespace {

// The property record named `key` of `info` or its ancestors, with `address` converted to the
// class that owns it.
const ScriptPropertyRecord* FindProperty(const ScriptClassInfo* info, const char* key, void*& address)
{
    int depth = 0;
    for (; info && depth < kMaxClassDepth; info = info->parent, ++depth) {
        for (const ScriptPropertyRecord* record = info->properties; record && record->name; ++record) {
            if (std::strcmp(record->name, key) == 0)
                return record;
        }
        if (info->toParent && address)
            address = info->toParent(address);
    }
    return nullptr;
}

// __index(userdata, key): a method of the class (or an ancestor), else a property, else nil.
int IndexObject(lua_State* state)
{
    lua_pushvalue(state, 2);
    lua_rawget(state, lua_upvalueindex(1));
    if (!lua_isnil(state, -1))
        return 1;
    lua_pop(state, 1);
    if (lua_type(state, 2) != LUA_TSTRING)
        return 0;
    const auto* info = static_cast<const ScriptClassInfo*>(lua_touserdata(state, lua_upvalueindex(2)));
    void* address = ScriptDetail::ToObject(state, 1, info, true);
    const ScriptPropertyRecord* record = FindProperty(info, lua_tostring(state, 2), address);
    if (!record || !record->getter)
        return 0;
    lua_settop(state, 2);
    return record->getter(state, static_cast<unsigned char*>(address) + record->offset);
}

// __newindex(userdata, key, value): only properties with a setter can be written.
int NewIndexObject(lua_State* state)
{
    const auto* info = static_cast<const ScriptClassInfo*>(lua_touserdata(state, lua_upvalueindex(1)));
    void* address = ScriptDetail::ToObject(state, 1, info, true);
    const char* key = lua_type(state, 2) == LUA_TSTRING ? lua_tostring(state, 2) : nullptr;
    const ScriptPropertyRecord* record = key ? FindProperty(info, key, address) : nullptr;
    if (!record || !record->setter)
        return luaL_error(state, "%s has no writable property '%s'", info->name, key ? key : "?");
    lua_settop(state, 3);
    record->setter(state, static_cast<unsigned char*>(address) + record->offset);
    return 0;
}

// Leaves the method table of `info` (own methods over inherited ones) on the stack.
void PushMethodTable(lua_State* state, const ScriptClassInfo& info, int depth);

void EnsureMetatable(lua_State* state, const ScriptClassInfo& info, int depth)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kMethodTablesKey);
    lua_getfield(state, -1, info.name);
    const bool done = lua_istable(state, -1);
    lua_pop(state, 2);
    if (done)
        return;

    PushMethodTable(state, info, depth); // methods

    lua_newtable(state); // metatable
    lua_pushvalue(state, -2);
    lua_pushlightuserdata(state, const_cast<ScriptClassInfo*>(&info));
    PushScriptFunction<&IndexObject>(state, 2);
    lua_setfield(state, -2, "__index");
    lua_pushlightuserdata(state, const_cast<ScriptClassInfo*>(&info));
    PushScriptFunction<&NewIndexObject>(state, 1);
    lua_setfield(state, -2, "__newindex");
    PushScriptFunction<&ScriptDetail::CollectObjectValue>(state);
    lua_setfield(state, -2, "__gc");
    lua_pushlightuserdata(state, const_cast<ScriptClassInfo*>(&info));
    lua_rawseti(state, -2, ScriptDetail::kClassSlot);
    // Hides the metatable from getmetatable, so scripts cannot reach the dispatch closures.
    lua_pushstring(state, info.name);
    lua_setfield(state, -2, "__metatable");

    lua_setfield(state, LUA_REGISTRYINDEX, info.name); // registry[name] = metatable

    lua_getfield(state, LUA_REGISTRYINDEX, kMethodTablesKey);
    lua_pushvalue(state, -2);
    lua_setfield(state, -2, info.name);
    lua_pop(state, 2);
}

void PushMethodTable(lua_State* state, const ScriptClassInfo& info, int depth)
{
    lua_checkstack(state, 16);
    lua_newtable(state);
    if (info.parent && !info.ownMethodsOnly && depth < kMaxClassDepth) {
        EnsureMetatable(state, *info.parent, depth + 1);
        lua_getfield(state, LUA_REGISTRYINDEX, kMethodTablesKey);
        lua_getfield(state, -1, info.parent->name);
        if (lua_istable(state, -1)) {
            lua_pushnil(state);
            while (lua_next(state, -2)) {
                lua_pushvalue(state, -2);
                lua_insert(state, -2);
                lua_rawset(state, -6);
            }
        }
        lua_pop(state, 2);
    }
    if (info.addMethods)
        info.addMethods(state, info);
}

// Runs the named creator inside the protected call: the engine's own from the registry, so that
// no script can break another's values by overwriting a global; tables that only the game's
// scripts define are looked up among the globals.
int CallCreator(lua_State* state)
{
    const char* name = lua_tostring(state, 1);
    lua_getfield(state, LUA_REGISTRYINDEX, kValueCreatorsKey);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, name);
        if (lua_isfunction(state, -1)) {
            lua_call(state, 0, 1);
            return 1;
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    lua_getglobal(state, name);
    lua_call(state, 0, 1);
    return 1;
}

void RawSetNumber(lua_State* state, int table, const char* key, double value)
{
    lua_pushstring(state, key);
    lua_pushnumber(state, value);
    lua_rawset(state, table);
}

void RawSetString(lua_State* state, int table, const char* key, const char* value)
{
    lua_pushstring(state, key);
    lua_pushstring(state, value);
    lua_rawset(state, table);
}

// The thread whose look between instructions (WatchRunTime) is in progress: one that raises leaves
// it set while the error is raised; it is cleared when that thread's code runs again.
lua_State* g_lookingBetweenInstructions = nullptr;

// Raises the error of the run that ran out, and has the thread raise it again at every instruction.
int RaiseRanOut(lua_State* state)
{
    lua_sethook(state, kRunTimeHook, LUA_MASKCOUNT, 1);
    if (g_run.ranOutOfTime)
        return luaL_error(state, "script ran too long: more than %f s in one call",
                          static_cast<lua_Number>(g_timeLimit.load(std::memory_order_relaxed) / 1000.0));
    return luaL_error(state, "script ran too long: more than %d steps in one call",
                      static_cast<int>(std::min<long>(g_runBudget, INT_MAX)));
}

int RunOut(lua_State* state, bool ofTime)
{
    g_run.ranOut = true;
    g_run.ranOutOfTime = ofTime;
    return RaiseRanOut(state);
}

// The thread's processor time at its last reading, and the clock then (the first is taken when the
// first run begins).
double g_lastProcessorReading = -1.0;
double g_clockAtLastReading = 0.0;

double ThreadProcessorMilliseconds(double now)
{
    g_lastProcessorReading = Milliseconds(CLOCK_THREAD_CPUTIME_ID);
    g_clockAtLastReading = now;
    return g_lastProcessorReading;
}

// Whether the run has used up its time (see Run). The processor time the run had used before its
// first reading is taken as the clock time it lasted, at the share of the processor the thread has
// had since the reading before (all of it for a reading soon after the start, or the first one):
// a run first read late (nothing of it looked at the budget for a while) is measured right on a
// loaded machine too.
bool RunTimeIsUp()
{
    const double now = CoarseClock();
    const double elapsed = now - g_run.start;
    if (elapsed < kProcessorSampleAfter)
        return false;
    const double limit = g_timeLimit.load(std::memory_order_relaxed);
    if (g_run.processorBase < 0.0) {
        const double previous = g_lastProcessorReading;
        const double previousClock = g_clockAtLastReading;
        const double processor = ThreadProcessorMilliseconds(now);
        double share = 1.0;
        if (elapsed > 2.0 * kProcessorSampleAfter && previous >= 0.0 && now - previousClock >= elapsed)
            share = std::clamp((processor - previous) / (now - previousClock), 0.0, 1.0);
        g_run.processorBase = processor - share * elapsed;
        g_run.nextProcessorLook = now + (limit - share * elapsed);
    }
    if (now < g_run.nextProcessorLook)
        return false;
    const double used = ThreadProcessorMilliseconds(now) - g_run.processorBase;
    if (used > limit)
        return true;
    g_run.nextProcessorLook = now + (limit - used);
    return false;
}

// The budget, then the time, then the safe point.
void LookAtBudget(lua_State* state)
{
    g_lookAsked.store(false, std::memory_order_relaxed);
    if (g_run.workDone > g_runBudget) {
        RunOut(state, false);
        return;
    }
    if (RunTimeIsUp()) {
        RunOut(state, true);
        return;
    }
    g_run.chargesSinceClock = 0;
    g_run.workAtClock = g_run.workDone;
    if (g_safePoint)
        g_safePoint(state);
}

// Runs every kScriptBudgetSlice instructions of a watched thread, or at the end of each interval
// paid ahead (see CallScript), at the next instruction when a look was asked for, and at every
// instruction once the run ran out. Threads a script makes inherit the hook from the thread that
// makes them. Outside engine calls it only keeps the slice.
void WatchRunTime(lua_State* state, lua_Debug*)
{
    const int count = lua_gethookcount(state);
    int next = kScriptBudgetSlice;
    if (g_scriptCallDepth > 0) {
        g_lookingBetweenInstructions = state;
        if (g_run.ranOut) {
            RaiseRanOut(state);
            return;
        }
        if (IsPaidAhead(count)) {
            next = std::min(2 * count, kLastLook);
            g_run.workDone += next;
        } else {
            g_run.workDone += count;
        }
        LookAtBudget(state);
        g_lookingBetweenInstructions = nullptr;
    }
    // A thread last stopped sooner goes back to its intervals.
    if (count != next)
        lua_sethook(state, kRunTimeHook, LUA_MASKCOUNT, next);
}

// Calls the global `creator` in protected mode with no arguments and one result. Anything but a
// table (a missing global, an error) is replaced by a plain table with `className`, so callers
// never index a non-table outside a protected call.
int PushValueTable(lua_State* state, const char* creator, const char* className)
{
    lua_checkstack(state, 8);
    PushScriptFunction<&CallCreator>(state);
    lua_pushstring(state, creator);
    if (CallScript(state, 1, 1) != 0 || !lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_newtable(state);
        if (className)
            RawSetString(state, lua_gettop(state), "className", className);
    }
    return lua_gettop(state);
}

double ReadNumberField(lua_State* state, int table, const char* key)
{
    lua_pushstring(state, key);
    lua_rawget(state, table);
    if (!lua_isnumber(state, -1))
        return luaL_error(state, "bad field '%s' (number expected, got %s)", key, TypeNameAt(state, -1));
    const double value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return value;
}

const char* const kMatrixKeys[9] = {"Ma00", "Ma01", "Ma02", "Ma10", "Ma11", "Ma12", "Ma20", "Ma21", "Ma22"};

double OptionalNumber(lua_State* state, int index, double fallback)
{
    return lua_isnoneornil(state, index) ? fallback : CheckScriptNumber(state, index);
}

int CreatePointFunction(lua_State* state)
{
    const double x = OptionalNumber(state, 1, 0.0), y = OptionalNumber(state, 2, 0.0);
    lua_createtable(state, 0, 3);
    RawSetNumber(state, lua_gettop(state), "X", x);
    RawSetNumber(state, lua_gettop(state), "Y", y);
    RawSetString(state, lua_gettop(state), "className", "Point2D");
    return 1;
}

int CreateVectorFunction(lua_State* state)
{
    const double x = OptionalNumber(state, 1, 0.0), y = OptionalNumber(state, 2, 0.0);
    lua_createtable(state, 0, 3);
    RawSetNumber(state, lua_gettop(state), "X", x);
    RawSetNumber(state, lua_gettop(state), "Y", y);
    RawSetString(state, lua_gettop(state), "className", "Vector2D");
    return 1;
}

int CreateColorFunction(lua_State* state)
{
    const double r = OptionalNumber(state, 1, 0.0), g = OptionalNumber(state, 2, 0.0);
    const double b = OptionalNumber(state, 3, 0.0), a = OptionalNumber(state, 4, 1.0);
    lua_createtable(state, 0, 5);
    const int table = lua_gettop(state);
    RawSetNumber(state, table, "R", r);
    RawSetNumber(state, table, "G", g);
    RawSetNumber(state, table, "B", b);
    RawSetNumber(state, table, "A", a);
    RawSetString(state, table, "className", "Color");
    return 1;
}

int CreateSizeFunction(lua_State* state)
{
    const double width = OptionalNumber(state, 1, 0.0), height = OptionalNumber(state, 2, 0.0);
    lua_createtable(state, 0, 3);
    RawSetNumber(state, lua_gettop(state), "Width", width);
    RawSetNumber(state, lua_gettop(state), "Height", height);
    RawSetString(state, lua_gettop(state), "className", "Size");
    return 1;
}

// Starts as the identity; arguments, when given, fill Ma00 .. Ma22 in order.
int CreateMatrixFunction(lua_State* state)
{
    double values[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        values[i] = OptionalNumber(state, i + 1, values[i]);
    lua_createtable(state, 0, 10);
    const int table = lua_gettop(state);
    for (int i = 0; i < 9; ++i)
        RawSetNumber(state, table, kMatrixKeys[i], values[i]);
    RawSetString(state, table, "className", "Matrix3x3");
    return 1;
}

// Core::Object itself is script-visible as "Object", with no methods.
const ScriptMethodRecord<Object> kObjectMethods[] = {{nullptr, nullptr}};
const ScriptClass<Object> g_objectScriptClass("Object", kObjectMethods);

// What an engine call into scripts changes from its start on, put back on every way out of it
// (an exception that reached it included): the depth of the calls, the thread watched when the
// call entered another or is the outermost, and the run when it is the outermost.
class ScriptCallScope {
public:
    ScriptCallScope(lua_State* state, lua_State* caller, bool outermost, bool entered)
        : m_state(state), m_caller(caller), m_outermost(outermost), m_returns(entered || outermost)
    {
        ++g_scriptCallDepth;
    }
    ~ScriptCallScope()
    {
        --g_scriptCallDepth;
        g_lookingBetweenInstructions = nullptr;
        if (m_returns)
            ReturnTo(m_caller);
        if (m_outermost)
            EndRun(m_state);
    }
    ScriptCallScope(const ScriptCallScope&) = delete;
    ScriptCallScope& operator=(const ScriptCallScope&) = delete;

private:
    lua_State* m_state;
    lua_State* m_caller;
    bool m_outermost;
    bool m_returns;
};

// The same for a resume: the thread watched goes back to the one that resumed.
class ResumeScope {
public:
    explicit ResumeScope(lua_State* caller) : m_caller(caller) {}
    ~ResumeScope()
    {
        g_lookingBetweenInstructions = nullptr;
        ReturnTo(m_caller);
    }
    ResumeScope(const ResumeScope&) = delete;
    ResumeScope& operator=(const ResumeScope&) = delete;

private:
    lua_State* m_caller;
};

} // namespace

// --- calling into scripts ----------------------------------------------------------------------

int CallScript(lua_State* state, int argumentCount, int resultCount)
{
    const bool outermost = g_scriptCallDepth == 0;
    // Scripts run on threads of their own; the main thread runs only the engine's own code. A
    // script thread is watched from its first instruction: the thread of a run with a whole slice
    // before its first look; another thread entered during the run (a script calling another) paid
    // ahead. A call on the thread that runs (the engine's own call made for it) leaves its count.
    // (Looked at before anything changes: the stack check may raise.)
    lua_State* const caller = g_runningThread.load(std::memory_order_relaxed);
    bool watched = lua_gethook(state) == kRunTimeHook;
    if (!watched && lua_checkstack(state, 1)) {
        watched = lua_pushthread(state) != 1;
        lua_pop(state, 1);
    }
    const bool entered = watched && state != caller;
    if (outermost)
        BeginRun();
    const ScriptCallScope call(state, caller, outermost, entered);
    if (entered) {
        if (outermost) {
            lua_sethook(state, kRunTimeHook, LUA_MASKCOUNT, kScriptBudgetSlice);
            g_runningThread.store(state, std::memory_order_seq_cst);
        } else {
            g_run.workDone += kScriptFirstLook;
            EnterThread(state);
        }
    }
    const int status = lua_pcall(state, argumentCount, resultCount, 0);
    if (outermost)
        TrimChargedMemory();
    return status;
}

int ResumeScriptThread(lua_State* state, lua_State* thread, int argumentCount)
{
    // Paid before the arguments move: a resume refused for the budget leaves the coroutine as it was.
    ChargeScriptWork(state, kScriptFirstLook);
    lua_xmove(state, thread, argumentCount);
    Resumption resumption{thread, argumentCount, 0};
    int raised = 0;
    {
        const ResumeScope resume(g_runningThread.load(std::memory_order_relaxed));
        EnterThread(thread);
        raised = CallScriptProtectedFunction<&ResumeInProtectedCall>(state, &resumption);
    }
    if (raised != 0)
        lua_error(state);
    return resumption.status;
}

bool IsScriptCallInProgress()
{
    return g_scriptCallDepth > 0;
}

bool IsScriptErrorRaisedBetweenInstructions(lua_State* state)
{
    return state && state == g_lookingBetweenInstructions;
}

bool ScriptBudgetRanOut()
{
    return g_run.ranOut;
}

void ChargeScriptWork(lua_State* state, long steps)
{
    // A library function runs: no look between instructions is raising.
    g_lookingBetweenInstructions = nullptr;
    if (g_scriptCallDepth == 0)
        return;
    if (g_run.ranOut) {
        RaiseRanOut(state);
        return;
    }
    // Never past the budget by more than one charge, so the sum cannot overflow.
    g_run.workDone += std::clamp(steps, 0L, g_runBudget + 1);
    if (g_run.workDone > g_runBudget || ++g_run.chargesSinceClock >= kChargesBetweenClockLooks ||
        g_run.workDone - g_run.workAtClock >= kStepsBetweenClockLooks ||
        g_lookAsked.load(std::memory_order_relaxed)) {
        LookAtBudget(state);
        return;
    }
    if (g_safePoint)
        g_safePoint(state);
}

long GetScriptWorkLeft()
{
    if (g_scriptCallDepth == 0)
        return LONG_MAX;
    return g_run.ranOut ? 0 : std::max(0L, g_runBudget - g_run.workDone);
}

void SetScriptRunLimits(long steps, double milliseconds)
{
    g_runBudget = std::clamp(steps, 0L, LONG_MAX / 2);
    g_timeLimit.store(milliseconds, std::memory_order_relaxed);
    WakeWatchdog();
}

long GetScriptRunBudget()
{
    return g_runBudget;
}

void SetScriptSafePoint(ScriptSafePoint check)
{
    g_safePoint = check;
}

namespace ScriptDetail {
ScriptCallRoom g_callRoom = nullptr;
}

namespace {
[[maybe_unused]] const bool g_callRoomReset = RegisterStateReset([] {
    ScriptDetail::g_callRoom = nullptr;
    SetScriptCallLedger(nullptr);
});
} // namespace

void SetScriptCallRoom(ScriptDetail::ScriptCallRoom room)
{
    ScriptDetail::g_callRoom = room;
}

void RequestScriptBudgetLook()
{
    if (lua_State* thread = g_runningThread.load(std::memory_order_relaxed))
        lua_sethook(thread, kRunTimeHook, LUA_MASKCOUNT, 1);
}

void AtScriptRunEnd(ScriptRunEnd restore)
{
    if (g_scriptCallDepth > 0)
        g_run.atEnd = restore;
}

// --- registration ------------------------------------------------------------------------------

namespace ScriptDetail {

void Register(ScriptClassInfo& info)
{
    if (!info.name || FindScriptClass(info.name))
        return;
    info.next = nullptr;
    if (g_lastClass)
        g_lastClass->next = &info;
    else
        g_firstClass = &info;
    g_lastClass = &info;
}

void AddMethods(lua_State* state, const ScriptClassInfo& info, const void* methods, std::size_t recordSize,
                GuardedScriptFunction call)
{
    const int table = lua_gettop(state);
    const auto* bytes = static_cast<const unsigned char*>(methods);
    for (; bytes; bytes += recordSize) {
        // Every record begins with its name.
        const char* name = nullptr;
        std::memcpy(&name, bytes, sizeof(name));
        if (!name)
            break;
        lua_pushstring(state, name);
        lua_pushlightuserdata(state, const_cast<unsigned char*>(bytes));
        lua_pushlightuserdata(state, const_cast<ScriptClassInfo*>(&info));
        PushScriptFunction(state, call, 2);
        lua_rawset(state, table);
    }
}

} // namespace ScriptDetail

const ScriptClassInfo* GetFirstScriptClass()
{
    return g_firstClass;
}

const ScriptClassInfo* FindScriptClass(const char* name)
{
    if (!name)
        return nullptr;
    for (const ScriptClassInfo* info = g_firstClass; info; info = info->next) {
        if (std::strcmp(info->name, name) == 0)
            return info;
    }
    return nullptr;
}

void RegisterScriptClasses(lua_State* state)
{
    lua_checkstack(state, 32);
    for (ScriptClassInfo* info = g_firstClass; info; info = info->next)
        info->parent = FindScriptClass(info->parentName);
    // A misnamed parent could make a cycle: cut the chain where it loops.
    for (ScriptClassInfo* info = g_firstClass; info; info = info->next) {
        int depth = 0;
        for (const ScriptClassInfo* up = info->parent; up && depth <= kMaxClassDepth; up = up->parent)
            ++depth;
        if (depth > kMaxClassDepth)
            info->parent = nullptr;
    }

    lua_getfield(state, LUA_REGISTRYINDEX, kMethodTablesKey);
    if (!lua_istable(state, -1)) {
        lua_newtable(state);
        lua_setfield(state, LUA_REGISTRYINDEX, kMethodTablesKey);
    }
    lua_pop(state, 1);

    for (const ScriptClassInfo* info = g_firstClass; info; info = info->next)
        EnsureMetatable(state, *info, 0);
    ScriptDetail::OpenHeldValues(state);
}

void OpenScriptValueFunctions(lua_State* state)
{
    const struct {
        const char* name;
        GuardedScriptFunction function;
    } creators[] = {{"CreatePoint", GuardScriptFunction<&CreatePointFunction>()},
                    {"CreateVector", GuardScriptFunction<&CreateVectorFunction>()},
                    {"CreateColor", GuardScriptFunction<&CreateColorFunction>()},
                    {"CreateSize", GuardScriptFunction<&CreateSizeFunction>()},
                    {"CreateMatrix", GuardScriptFunction<&CreateMatrixFunction>()}};
    lua_checkstack(state, 4);
    lua_newtable(state);
    for (const auto& creator : creators) {
        PushScriptFunction(state, creator.function);
        lua_pushvalue(state, -1);
        lua_setfield(state, -3, creator.name);
        lua_setglobal(state, creator.name);
    }
    lua_setfield(state, LUA_REGISTRYINDEX, kValueCreatorsKey);
}

// --- argument readers --------------------------------------------------------------------------

double CheckScriptNumber(lua_State* state, int index)
{
    if (!lua_isnumber(state, index))
        return luaL_error(state, "bad argument #%d (number expected, got %s)", index, TypeNameAt(state, index));
    return lua_tonumber(state, index);
}

float CheckScriptFloat(lua_State* state, int index)
{
    return static_cast<float>(CheckScriptNumber(state, index));
}

int CheckScriptInteger(lua_State* state, int index)
{
    const double value = std::trunc(CheckScriptNumber(state, index));
    // NaN fails both comparisons.
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        return luaL_error(state, "bad argument #%d (number out of integer range)", index);
    return static_cast<int>(value);
}

const char* CheckScriptString(lua_State* state, int index)
{
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        luaL_error(state, "bad argument #%d (string expected, got %s)", index, TypeNameAt(state, index));
        return nullptr;
    }
    return lua_tostring(state, index);
}

std::string_view CheckScriptText(lua_State* state, int index, std::size_t maxBytes, const char* entry)
{
    const char* text = CheckScriptString(state, index);
    const std::size_t length = ::strnlen(text, maxBytes + 1);
    if (length > maxBytes) {
        luaL_error(state, "%s: a text of %f bytes is past the %f a text may hold", entry,
                   static_cast<lua_Number>(lua_objlen(state, index)), static_cast<lua_Number>(maxBytes));
        return {};
    }
    return std::string_view(text, length);
}

// --- property accessors ------------------------------------------------------------------------

int GetFloatProperty(lua_State* state, void* field)
{
    float value;
    std::memcpy(&value, field, sizeof(value));
    lua_pushnumber(state, value);
    return 1;
}

int SetFloatProperty(lua_State* state, void* field)
{
    const float value = CheckScriptFloat(state, 3);
    std::memcpy(field, &value, sizeof(value));
    return 0;
}

int GetBoolProperty(lua_State* state, void* field)
{
    return Core::PushScriptBoolean(state, *static_cast<const unsigned char*>(field) != 0);
}

int SetBoolProperty(lua_State* state, void* field)
{
    *static_cast<unsigned char*>(field) = lua_toboolean(state, 3) ? 1 : 0;
    return 0;
}

int GetIntProperty(lua_State* state, void* field)
{
    int value;
    std::memcpy(&value, field, sizeof(value));
    lua_pushinteger(state, value);
    return 1;
}

int SetIntProperty(lua_State* state, void* field)
{
    const int value = CheckScriptInteger(state, 3);
    std::memcpy(field, &value, sizeof(value));
    return 0;
}

// --- value tables ------------------------------------------------------------------------------

int PushPoint2D(lua_State* state, float x, float y)
{
    const int table = PushValueTable(state, "CreatePoint", "Point2D");
    RawSetNumber(state, table, "X", x);
    RawSetNumber(state, table, "Y", y);
    return 1;
}

int PushVector2D(lua_State* state, float x, float y)
{
    const int table = PushValueTable(state, "CreateVector", "Vector2D");
    RawSetNumber(state, table, "X", x);
    RawSetNumber(state, table, "Y", y);
    return 1;
}

int PushColor(lua_State* state, float r, float g, float b, float a)
{
    const int table = PushValueTable(state, "CreateColor", "Color");
    RawSetNumber(state, table, "R", r);
    RawSetNumber(state, table, "G", g);
    RawSetNumber(state, table, "B", b);
    RawSetNumber(state, table, "A", a);
    return 1;
}

int PushSize(lua_State* state, float width, float height)
{
    const int table = PushValueTable(state, "CreateSize", "Size");
    RawSetNumber(state, table, "Width", width);
    RawSetNumber(state, table, "Height", height);
    return 1;
}

int PushMatrix(lua_State* state, const float (&elements)[9])
{
    const int table = PushValueTable(state, "CreateMatrix", "Matrix3x3");
    for (int i = 0; i < 9; ++i)
        RawSetNumber(state, table, kMatrixKeys[i], elements[i]);
    return 1;
}

void ToPoint2D(lua_State* state, int index, float& x, float& y)
{
    index = AbsoluteIndex(state, index);
    x = y = 0.0f;
    if (!lua_istable(state, index))
        return;
    x = static_cast<float>(ReadNumberField(state, index, "X"));
    y = static_cast<float>(ReadNumberField(state, index, "Y"));
}

void ToVector2D(lua_State* state, int index, float& x, float& y)
{
    ToPoint2D(state, index, x, y);
}

void ToColor(lua_State* state, int index, float& r, float& g, float& b, float& a)
{
    index = std::abs(index);
    r = g = b = 0.0f;
    a = 1.0f;
    if (!lua_istable(state, index))
        return;
    r = static_cast<float>(ReadNumberField(state, index, "R"));
    g = static_cast<float>(ReadNumberField(state, index, "G"));
    b = static_cast<float>(ReadNumberField(state, index, "B"));
    a = static_cast<float>(ReadNumberField(state, index, "A"));
}

void ToSize(lua_State* state, int index, float& width, float& height)
{
    index = AbsoluteIndex(state, index);
    width = height = 0.0f;
    if (!lua_istable(state, index))
        return;
    width = static_cast<float>(ReadNumberField(state, index, "Width"));
    height = static_cast<float>(ReadNumberField(state, index, "Height"));
}

void ToMatrix(lua_State* state, int index, float (&elements)[9])
{
    index = AbsoluteIndex(state, index);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(elements, identity, sizeof(identity));
    if (!lua_istable(state, index))
        return;
    for (int i = 0; i < 9; ++i)
        elements[i] = static_cast<float>(ReadNumberField(state, index, kMatrixKeys[i]));
}

} // namespace Core
