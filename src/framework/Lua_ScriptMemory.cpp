// The main state's memory: what scripts hold in it and make the engine hold for them, within the
// script memory limit.
#include "framework/Internal_ScriptEngine.h"

#include "core/Core_ProcessState.h"
#include "framework/Brightloom_GameObjectScriptTables.h"

#include <lua.hpp>

#include <cstdlib>

namespace {

// The main state's memory: what it holds, what it may hold while script code runs, and whether a
// script has grown it past that since the last safe point.
struct ScriptMemory {
    std::size_t inUse = 0;
    std::size_t limit = kDefaultScriptMemoryLimit;
    bool grewPastLimit = false;
    // What the engine holds at scripts' request (ChargeScriptEngineMemory), counted with inUse.
    std::size_t engineHeld = 0;
    // What scripts' calls made the engine allocate and it still holds (ScriptCallLedger).
    const Core::AllocationLedger* allocated = nullptr;
    // inUse, engineHeld and what was allocated together, saturated.
    std::size_t Total() const
    {
        const std::size_t held = Saturated(engineHeld, allocated ? allocated->GetCharged() : 0);
        return Saturated(inUse, held);
    }
    static std::size_t Saturated(std::size_t a, std::size_t b)
    {
        return a > static_cast<std::size_t>(-1) - b ? static_cast<std::size_t>(-1) : a + b;
    }
};
ScriptMemory g_memory;

// The most the state may hold for a moment while script code runs: past the limit, up to as much
// again, until the next safe point has collected it.
std::size_t MemoryCeiling(std::size_t limit)
{
    return limit > static_cast<std::size_t>(-1) / 2 ? static_cast<std::size_t>(-1) : 2 * limit;
}

// The main state's allocator. While script code may run (inside an engine call into scripts), the
// state may grow past the limit only until the next safe point, which the running script is asked
// to reach before its next instruction: there the state is collected in full, and only what is
// still held past the limit fails the script (CheckScriptMemory). The allocator cannot collect
// itself (Lua 5.1 may be in the middle of changing an object when it asks), so what garbage fills
// never fails a call; only growth past twice the limit is refused at once, which Lua turns into
// the script error "not enough memory". The engine's own pushes between calls are unprotected,
// and a refusal there would end the process: they are never refused.
void* AllocateScriptMemory(void* data, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto* memory = static_cast<ScriptMemory*>(data);
    if (newSize == 0) {
        std::free(block);
        memory->inUse -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && ScriptEngineDetail::g_unrefusedSteps == 0 && Core::IsScriptCallInProgress()) {
        const std::size_t growth = newSize - oldSize;
        const std::size_t ceiling = MemoryCeiling(memory->limit);
        const std::size_t total = memory->Total();
        if (total > ceiling || growth > ceiling - total)
            return nullptr;
        if (total > memory->limit || growth > memory->limit - total) {
            memory->grewPastLimit = true;
            Core::RequestScriptBudgetLook();
        }
    }
    void* moved = std::realloc(block, newSize);
    if (moved)
        memory->inUse = memory->inUse - oldSize + newSize;
    return moved;
}

// The safe point of every look at the run budget: after a script grew the state past its limit,
// the state is collected in full, and what is still held past the limit fails the running script
// with Lua's memory error. A script that only runs while others hold the state full is not stopped.
void CheckScriptMemory(lua_State* state)
{
    if (!g_memory.grewPastLimit || ScriptEngineDetail::g_unrefusedSteps != 0)
        return;
    g_memory.grewPastLimit = false;
    if (g_memory.Total() <= g_memory.limit)
        return;
    lua_gc(state, LUA_GCCOLLECT, 0);
    if (g_memory.Total() <= g_memory.limit)
        return;
    lua_pushliteral(state, "not enough memory");
    lua_error(state);
}

void RestoreScriptMemoryLimit()
{
    g_memory.limit = kDefaultScriptMemoryLimit;
}

// What scripts' method calls make the engine allocate, charged where each block is allocated and
// given back when it is freed (Core::AllocationLedger), counted with the state against the limit.
// A block is refused once the whole would pass the ceiling (twice the limit, as for the state):
// inside a script's call, which ends that call with a script error, and outside one, where a copy
// charged to the scripts stops there (it stops copying along at the limit already: see
// Brightloom_ScriptClones.h).
class ScriptCallLedger final : public Core::AllocationLedger {
public:
    bool Admits(std::size_t bytes) const override
    {
        if (ScriptEngineDetail::g_unrefusedSteps != 0)
            return true;
        const std::size_t ceiling = MemoryCeiling(g_memory.limit);
        const std::size_t total = g_memory.Total();
        return total <= ceiling && bytes <= ceiling - total;
    }
};
ScriptCallLedger g_callLedger;

// A script's method call runs only while the script memory is within its limit, once what scripts
// dropped is freed (never what a call in progress is on).
bool ScriptCallHasRoom(lua_State*)
{
    if (g_memory.Total() <= g_memory.limit || ScriptEngineDetail::g_unrefusedSteps != 0)
        return true;
    return ChargeScriptEngineMemory(0);
}

[[maybe_unused]] const bool g_memoryLimitReset = Core::RegisterStateReset(&RestoreScriptMemoryLimit);

} // namespace

lua_State* ScriptEngineInternal::NewMainState()
{
    return lua_newstate(&AllocateScriptMemory, &g_memory);
}

void ScriptEngineInternal::WatchScriptMemory()
{
    Core::SetScriptSafePoint(&CheckScriptMemory);
    Core::SetScriptCallRoom(&ScriptCallHasRoom);
    Core::SetScriptCallLedger(&g_callLedger);
    g_memory.allocated = &g_callLedger;
}

void SetScriptMemoryLimit(std::size_t bytes)
{
    g_memory.limit = bytes;
}

std::size_t GetScriptMemoryLimit()
{
    return g_memory.limit;
}

std::size_t GetScriptMemoryInUse()
{
    return ScriptEngineInternal::OpenedMainState() ? g_memory.inUse : 0;
}

bool ChargeScriptEngineMemory(std::size_t bytes)
{
    const auto fits = [bytes] {
        const std::size_t total = g_memory.Total();
        return total <= g_memory.limit && bytes <= g_memory.limit - total;
    };
    // Garbage never refuses a charge: a full collection, with the copies scripts dropped freed.
    lua_State* main = ScriptEngineInternal::OpenedMainState();
    if (!fits() && main && ScriptEngineDetail::g_unrefusedSteps == 0)
        Brightloom::CollectDroppedClones(main);
    if (!fits())
        return false;
    g_memory.engineHeld += bytes;
    return true;
}

void ReleaseScriptEngineMemory(std::size_t bytes)
{
    g_memory.engineHeld -= bytes < g_memory.engineHeld ? bytes : g_memory.engineHeld;
}

std::size_t GetScriptEngineMemoryHeld()
{
    return ScriptMemory::Saturated(g_memory.engineHeld, g_callLedger.GetCharged());
}

bool HasScriptEngineRoom(std::size_t bytes)
{
    if (!ChargeScriptEngineMemory(bytes))
        return false;
    ReleaseScriptEngineMemory(bytes);
    return true;
}

Core::AllocationLedger& GetScriptAllocationLedger()
{
    return g_callLedger;
}
