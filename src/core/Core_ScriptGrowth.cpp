// What scripts' method calls make objects hold, charged to the script engine's ledger (see
// ScriptGrowthLedger in core/Core_Script.h).
#include "core/Core_Object.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"

#include <lua.hpp>

#include <utility>

namespace Core {

namespace {

const ScriptGrowthLedger* g_ledger = nullptr;
// The object of the last method call on this thread, whose growth is charged at the next call or
// when the engine's call into scripts ends, and a hold on its lifeline, which says whether it
// still lives then.
thread_local Object* t_pending = nullptr;
thread_local ScriptLifeline* t_pendingLine = nullptr;

// Makes the object's charge what it has grown since a script first called it.
void Settle(Object& object)
{
    Object::ScriptGrowth& growth = object.GetScriptGrowth();
    const std::size_t held = object.GetHeldBytes();
    if (!growth.measured) {
        growth.measured = true;
        growth.base = held;
        return;
    }
    const std::size_t grown = held > growth.base ? held - growth.base : 0;
    if (grown > growth.charged)
        g_ledger->charge(grown - growth.charged);
    else if (grown < growth.charged)
        g_ledger->release(growth.charged - grown);
    growth.charged = grown;
}

const bool g_registered = RegisterStateReset([] {
    ForgetScriptGrowth();
    g_ledger = nullptr;
});

} // namespace

void SetScriptGrowthLedger(const ScriptGrowthLedger* ledger)
{
    ForgetScriptGrowth();
    g_ledger = ledger;
}

void SettleScriptGrowth()
{
    Object* object = std::exchange(t_pending, nullptr);
    ScriptLifeline* line = std::exchange(t_pendingLine, nullptr);
    if (!line)
        return;
    if (g_ledger && !line->cut.load(std::memory_order_relaxed))
        Settle(*object);
    ReleaseScriptLifeline(*line);
}

void ForgetScriptGrowth()
{
    t_pending = nullptr;
    if (ScriptLifeline* line = std::exchange(t_pendingLine, nullptr))
        ReleaseScriptLifeline(*line);
}

namespace ScriptDetail {

void BeforeObjectCall(lua_State* state, Object& object, const char* method)
{
    if (!g_ledger)
        return;
    // The lifeline tells this object from one that was at the same address before.
    ScriptLifeline* line = object.GetScriptLife().GetLine();
    if (t_pendingLine != line)
        SettleScriptGrowth();
    Settle(object);
    if (!g_ledger->hasRoom(state, object))
        RaiseOutOfMemory(state, method);
    if (line && t_pendingLine != line) {
        HoldScriptLifeline(*line);
        t_pending = &object;
        t_pendingLine = line;
    }
}

void ReleaseScriptGrowth(std::size_t bytes) noexcept
{
    if (g_ledger)
        g_ledger->release(bytes);
}

} // namespace ScriptDetail

} // namespace Core
