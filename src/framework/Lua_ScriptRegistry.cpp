// The engine's scripts: made, found by file and destroyed in time in proportion to their number.
#include "framework/Internal_ScriptEngine.h"

#include <map>
#include <unordered_map>

namespace {

// The engine's scripts, each held here from CreateScript to DestroyScript, kept so that making and
// destroying any number of them in any order takes time in proportion to that number, and the
// list keeps their creation order:
// - `slots` holds them in creation order. A destroyed script leaves its slot empty; empty slots at
//   the end go at once, and the others once they outnumber the scripts, in one pass that keeps the
//   order (so each pass is paid for by as many destructions).
// - `entries` finds a script's slot by its address, which it never follows: a pointer to a script
//   already gone, or to one that was never listed, finds nothing.
// - `byFileName` lists the scripts loaded from each file (LoadFile) by creation number, so that
//   FindScript takes the first without a walk of the list.
struct ScriptRegistry {
    struct Entry {
        std::size_t slot = 0;
        std::uint64_t number = 0;
    };
    std::vector<Core::Ptr<LuaScript>> slots;
    std::size_t emptySlots = 0;
    std::unordered_map<const LuaScript*, Entry> entries;
    std::map<std::string, std::map<std::uint64_t, LuaScript*>, std::less<>> byFileName;
    std::uint64_t created = 0;
};

// Held through a pointer that is never freed, so it stays valid (and reachable) until the very
// end of the program, whatever the order of static destruction.
ScriptRegistry& Registry()
{
    // The engine's own, whoever first asks for it.
    static auto* registry = [] {
        const Core::ChargeAllocations engineOwn(nullptr);
        return new ScriptRegistry();
    }();
    return *registry;
}

// Moves the listed scripts over the empty slots, in order.
void CompactScriptSlots(ScriptRegistry& registry)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < registry.slots.size(); ++i) {
        if (!registry.slots[i])
            continue;
        if (kept != i) {
            registry.slots[kept] = std::move(registry.slots[i]);
            registry.entries.at(registry.slots[kept].Get()).slot = kept;
        }
        ++kept;
    }
    registry.slots.erase(registry.slots.begin() + static_cast<std::ptrdiff_t>(kept), registry.slots.end());
    registry.emptySlots = 0;
}

} // namespace

void ScriptEngineInternal::RefileScript(LuaScript* script, std::string_view oldName, std::string_view newName)
{
    ScriptRegistry& registry = Registry();
    const auto entry = registry.entries.find(script);
    if (entry == registry.entries.end() || oldName == newName)
        return;
    // The registry is the engine's own, whoever makes it grow.
    const Core::ChargeAllocations engineOwn(nullptr);
    const std::uint64_t number = entry->second.number;
    if (!newName.empty()) {
        const auto file = registry.byFileName.find(newName);
        if (file == registry.byFileName.end())
            registry.byFileName.emplace(std::string(newName), std::map<std::uint64_t, LuaScript*>{{number, script}});
        else
            file->second.emplace(number, script);
    }
    if (!oldName.empty()) {
        const auto file = registry.byFileName.find(oldName);
        if (file != registry.byFileName.end()) {
            file->second.erase(number);
            if (file->second.empty())
                registry.byFileName.erase(file);
        }
    }
}

LuaScript* CreateScript()
{
    Core::Ptr<LuaScript> script = VW_NEW(Lua_ScriptEngine) LuaScript();
    ScriptRegistry& registry = Registry();
    // The registry is the engine's own, whoever makes it grow.
    const Core::ChargeAllocations engineOwn(nullptr);
    const auto entry =
        registry.entries.emplace(script.Get(), ScriptRegistry::Entry{registry.slots.size(), registry.created}).first;
    try {
        registry.slots.push_back(script);
    } catch (...) {
        // Out of memory: the script goes, named nowhere.
        registry.entries.erase(entry);
        throw;
    }
    ++registry.created;
    return script.Get();
}

LuaScript* FindScript(const char* path)
{
    if (!path)
        return nullptr;
    const ScriptRegistry& registry = Registry();
    const auto file = registry.byFileName.find(std::string_view(path));
    return file == registry.byFileName.end() ? nullptr : file->second.begin()->second;
}

void DestroyScript(LuaScript* script)
{
    ScriptRegistry& registry = Registry();
    const auto found = registry.entries.find(script);
    if (found == registry.entries.end())
        return;
    // Out of the list before it goes, so that its destructor finds the list without it.
    ScriptEngineInternal::RefileScript(script, std::string_view(script->GetFileName()), std::string_view());
    Core::Ptr<LuaScript> owned = std::move(registry.slots[found->second.slot]);
    registry.entries.erase(found);
    ++registry.emptySlots;
    while (!registry.slots.empty() && !registry.slots.back()) {
        registry.slots.pop_back();
        --registry.emptySlots;
    }
    if (registry.emptySlots > registry.slots.size() - registry.emptySlots)
        CompactScriptSlots(registry);
    owned->m_released = true;
    owned.Reset();
}

const std::vector<Core::Ptr<LuaScript>>& GetScripts()
{
    ScriptRegistry& registry = Registry();
    if (registry.emptySlots != 0)
        CompactScriptSlots(registry);
    return registry.slots;
}

std::vector<Core::Ptr<LuaScript>> ScriptEngineInternal::TakeAllScripts()
{
    ScriptRegistry closing;
    std::swap(closing, Registry());
    return std::move(closing.slots);
}
