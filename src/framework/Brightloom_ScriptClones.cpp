#include "framework/Brightloom_ScriptClones.h"

#include "core/Core_Containers.h"
#include "core/Core_Error.h"
#include "core/Core_Object.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Brightloom {

namespace {

// The whole copy in progress (see the header): the CopyScopes open, how deep CloneManagedObject is,
// the copies made along so far, whether a script's "Clone" checked its room ahead, and whether it
// is made during a script's call, where it counts its work. `leftOut`: the copy has left managed
// objects out (and said so).
struct WholeCopy {
    int scopes = 0;
    int depth = 0;
    std::size_t made = 0;
    bool checkedAhead = false;
    bool inRun = false;
    const Core::Object* source = nullptr;
    bool leftOut = false;
    // The ledger had no room for an object: the copy leaves the rest out.
    bool noRoom = false;
    // Made outside a script's call of what runs a script: charged to the script memory.
    bool charged = false;
    // Made during a script's call: what it charges is the copy's (NoteScriptCallCharges).
    std::size_t notedCharges = 0;
    // The exceptions under way when a charged copy outside a call began.
    int exceptions = 0;
    // The steps counted and not yet charged to the run.
    long work = 0;
};

enum class LeftOut { PastBounds, RunRanOut, NoRoom };
WholeCopy g_copy;
// Set by CloneCheckedAhead for the whole copy its Clone is about to begin.
bool g_checkedAheadNext = false;
// The copies in progress that scripts running in the middle of them have set aside.
std::vector<std::pair<WholeCopy, bool>>& SetAsideCopies()
{
    static auto* copies = [] {
        const Core::ChargeAllocations engineOwn(nullptr);
        return new std::vector<std::pair<WholeCopy, bool>>();
    }();
    return *copies;
}

class ManagedCopyLevel {
public:
    ManagedCopyLevel() { ++g_copy.depth; }
    ~ManagedCopyLevel() { --g_copy.depth; }
    ManagedCopyLevel(const ManagedCopyLevel&) = delete;
    ManagedCopyLevel& operator=(const ManagedCopyLevel&) = delete;
};

// The script of a game object or a particle emitter, when it is enabled: a copy of the object
// copies its managed objects along and has a script of its own.
[[gnu::always_inline]] inline LuaScript* EnabledScript(Core::Object& object)
{
    if (auto* gameObject = dynamic_cast<GameObject*>(&object))
        return gameObject->IsScriptEnabled() ? static_cast<LuaScript*>(gameObject->GetScript()) : nullptr;
    if (auto* emitter = dynamic_cast<ParticleEmitter*>(&object))
        return emitter->IsScriptEnabled() ? emitter->GetLuaScript() : nullptr;
    return nullptr;
}

// The objects `object` holds that a copy of it may copy along: its managed objects and a
// particle system's emitter. With `copiedOnly`, only those a copy of it made now would copy (a
// level and the game are never copied); without, all of them.
void LinkedObjects(Core::Object& object, bool copiedOnly, std::vector<Core::Object*>& links)
{
    links.clear();
    const bool managedCopied = !copiedOnly || EnabledScript(object);
    auto add = [&links](Core::Object* linked) {
        if (linked)
            links.push_back(linked);
    };
    if (auto* gameObject = dynamic_cast<GameObject*>(&object)) {
        if (managedCopied) {
            for (const Core::Ptr<Core::Object>& managed : gameObject->GetManagedObjects())
                add(managed.Get());
        }
        if (auto* system = dynamic_cast<ParticleSystem*>(gameObject))
            add(system->GetEmitter());
    } else if (auto* emitter = dynamic_cast<ParticleEmitter*>(&object)) {
        if (managedCopied) {
            for (std::size_t i = 0; i < emitter->GetManagedObjectsCount(); ++i)
                add(emitter->GetManagedObject(i));
        }
    } else if (!copiedOnly) {
        if (auto* level = dynamic_cast<Level*>(&object)) {
            for (const Core::Ptr<Core::Object>& managed : level->GetManagedObjects())
                add(managed.Get());
        } else if (auto* game = dynamic_cast<Game*>(&object)) {
            for (const Core::Ptr<Core::Object>& managed : game->GetManagedObjects())
                add(managed.Get());
        }
    }
}

// Whether `target` is `from` or is reached from it through LinkedObjects; `work` gets the links
// followed.
bool Reaches(Core::Object& from, const Core::Object& target, long& work)
{
    std::unordered_set<const Core::Object*> seen{&from};
    std::vector<Core::Object*> pending{&from};
    std::vector<Core::Object*> links;
    while (!pending.empty()) {
        Core::Object* object = pending.back();
        pending.pop_back();
        if (object == &target)
            return true;
        LinkedObjects(*object, false, links);
        work += 1 + static_cast<long>(links.size());
        for (Core::Object* linked : links) {
            if (seen.insert(linked).second)
                pending.push_back(linked);
        }
    }
    return false;
}

std::size_t SaturatedSum(std::size_t a, std::size_t b)
{
    return a > static_cast<std::size_t>(-1) - b ? static_cast<std::size_t>(-1) : a + b;
}

// What a copy of one object makes the engine hold, and what copying it along takes.
struct CopyCost {
    // The copies' sizes, their scripts and the chunks the engine keeps for them.
    std::size_t bytes = 0;
    // The chunks the state loads for them.
    std::size_t loads = 0;
    // The copies made along (not counting the object's own), and how deep they go below it.
    std::size_t copies = 0;
    int height = 0;
    // More bytes than asked about: the walk stops.
    bool tooManyBytes = false;
    // A loop, too deep or too many copies: the walk stops.
    bool pastBounds = false;

    bool Stops() const { return tooManyBytes || pastBounds; }
};

CopyCost OwnCost(Core::Object& object)
{
    CopyCost cost;
    // What the copy holds, its script and the chunk kept for it included; the state loads the
    // chunk too.
    cost.bytes = object.GetHeldBytes();
    if (LuaScript* script = EnabledScript(object))
        cost.loads = static_cast<std::size_t>(std::max(script->GetChunkSize(), 0));
    return cost;
}

// Adds the cost of a linked object copied along, whose copy lies `depth` below the object copied.
void AddCopied(CopyCost& cost, const CopyCost& linked, std::size_t depth, std::size_t byteBound)
{
    cost.bytes = SaturatedSum(cost.bytes, linked.bytes);
    cost.loads = SaturatedSum(cost.loads, linked.loads);
    cost.copies = SaturatedSum(cost.copies, SaturatedSum(linked.copies, 1));
    cost.height = std::max(cost.height, linked.height + 1);
    cost.tooManyBytes = cost.tooManyBytes || linked.tooManyBytes || cost.bytes > byteBound;
    cost.pastBounds = cost.pastBounds || linked.pastBounds || cost.copies > kMaxManagedCopies ||
                      depth + static_cast<std::size_t>(linked.height) > static_cast<std::size_t>(kMaxManagedCopyDepth);
}

// The cost of a copy of `root`, walked depth first without recursion. An object shared along many
// paths is walked once and its cost added once per path, as the copy copies it; the walk stops as
// soon as the cost passes a bound. `work` gets the links followed. What the walk keeps is the
// engine's own and goes with it, bounded as the copy is (kMaxManagedCopies).
CopyCost CostOfCopy(Core::Object& root, std::size_t byteBound, long& work)
{
    const Core::ChargeAllocations engineOwn(nullptr);
    struct Step {
        Core::Object* object;
        std::vector<Core::Object*> links;
        std::size_t next;
        CopyCost cost;
    };
    Step first{&root, {}, 0, OwnCost(root)};
    LinkedObjects(root, true, first.links);
    work += 1 + static_cast<long>(first.links.size());
    // An object that copies nothing along costs what it holds itself: the walk keeps nothing.
    if (first.links.empty())
        return first.cost;
    std::unordered_map<const Core::Object*, CopyCost> walked;
    std::unordered_set<const Core::Object*> open{&root};
    std::vector<Step> steps;
    steps.push_back(std::move(first));
    auto enter = [&](Core::Object* object) {
        Step step{object, {}, 0, OwnCost(*object)};
        LinkedObjects(*object, true, step.links);
        work += 1 + static_cast<long>(step.links.size());
        open.insert(object);
        steps.push_back(std::move(step));
    };
    for (;;) {
        Step& step = steps.back();
        // The copies of the objects the walk is in copy this one along: each costs more still.
        if (step.cost.Stops())
            return step.cost;
        // The copy of a linked object of this step lies this deep below the root's.
        const std::size_t depth = steps.size();
        if (step.next < step.links.size()) {
            Core::Object* linked = step.links[step.next++];
            if (const auto found = walked.find(linked); found != walked.end()) {
                AddCopied(step.cost, found->second, depth, byteBound);
                continue;
            }
            if (open.count(linked) != 0 || depth > static_cast<std::size_t>(kMaxManagedCopyDepth)) {
                step.cost.pastBounds = true;
                continue;
            }
            enter(linked);
            continue;
        }
        const CopyCost cost = step.cost;
        Core::Object* object = step.object;
        steps.pop_back();
        if (steps.empty())
            return cost;
        open.erase(object);
        walked.emplace(object, cost);
        AddCopied(steps.back().cost, cost, steps.size(), byteBound);
    }
}

} // namespace

// The address a userdata holds is its class's own; for the single-inheritance classes of the
// engine that is also the Core::Object address. An object of a class where it is not is refused.
Core::Object* ToManagedObject(lua_State* state, int index)
{
    const Core::ScriptClassInfo* info = nullptr;
    void* address = Core::ToAnyScriptObject(state, index, &info);
    if (!address || !info || !info->fromObject)
        return nullptr;
    Core::Object* object = static_cast<Core::Object*>(address);
    return info->fromObject(object) == address ? object : nullptr;
}

void CheckNoManagedLoop(lua_State* state, const char* entry, Core::Object& holder, Core::Object& object)
{
    long work = 0;
    const bool loop = Reaches(object, holder, work);
    Core::ChargeScriptWork(state, work);
    if (loop)
        luaL_error(state, "%s: the object is this object or holds it, directly or through others", entry);
}

Core::Object* CheckManagedObjectArgument(lua_State* state, int index, Core::Object& manager)
{
    Core::Object* object = ToManagedObject(state, index);
    if (object)
        CheckNoManagedLoop(state, "AddManagedObject", manager, *object);
    return object;
}

void CheckScriptCloneRoom(lua_State* state, Core::Object& source)
{
    long work = 0;
    const CopyCost cost = CostOfCopy(source, GetScriptMemoryLimit(), work);
    Core::ChargeScriptWork(state, work);
    if (cost.pastBounds) {
        luaL_error(state, "Clone: the copy would copy more than %d managed objects along, or nest them deeper than %d",
                   static_cast<int>(kMaxManagedCopies), kMaxManagedCopyDepth);
        return;
    }
    // The check frees what scripts dropped when there is no room (never the object copied: its
    // call is in progress). The copy's blocks are charged as they are allocated.
    if (cost.tooManyBytes || !HasScriptEngineRoom(SaturatedSum(cost.bytes, cost.loads)))
        luaL_error(state, "Clone: not enough memory for the copy and the objects it copies along");
}

Core::Object* CloneCheckedAhead(Core::Object& source)
{
    const KeptFromRelease kept(source);
    g_checkedAheadNext = true;
    Core::Object* copy = nullptr;
    try {
        copy = source.Clone();
    } catch (...) {
        // Refused before its copy began: the next copy is not this one.
        g_checkedAheadNext = false;
        throw;
    }
    g_checkedAheadNext = false;
    return copy;
}

namespace {

// The steps a whole copy counts before it charges them to the run.
constexpr long kCopyWorkBatch = 16 * kCopyWork;

int ChargeCopyWorkProtected(lua_State* state)
{
    Core::ChargeScriptWork(state, *static_cast<const long*>(lua_touserdata(state, 1)));
    return 0;
}

// Charges the steps the copy counted to the run (Core::ChargeScriptWork) in a protected call of
// their own on the main state: the run's error, raised once the run runs out, ends there instead of
// crossing the copy's frames, and the running script raises it before its next instruction. False
// once the run has run out.
bool ChargeCopyWork()
{
    long steps = std::exchange(g_copy.work, 0);
    if (steps > 0 && !Core::ScriptBudgetRanOut()) {
        lua_State* main = GetMainScriptState();
        if (Core::CallScriptProtectedFunction<&ChargeCopyWorkProtected>(main, &steps) != 0)
            lua_pop(main, 1);
    }
    if (!Core::ScriptBudgetRanOut())
        return true;
    Core::RequestScriptBudgetLook();
    return false;
}

// Counts the work of one object the copy makes during a script's call: false once the run has run
// out.
bool CountCopiedObject()
{
    g_copy.work += kCopyWork;
    return g_copy.work < kCopyWorkBatch ? !Core::ScriptBudgetRanOut() : ChargeCopyWork();
}

// "a copy of " and what names the object copied, as much of it as a line shows (the log cuts what
// it quotes long before FixedLogLine::kBytes), in `what`; returns the size of the whole text.
std::size_t AppendCopyOfSource(Core::FixedLogLine& what)
{
    what.Append("a copy of ");
    std::size_t whole = 10;
    const auto* gameObject = dynamic_cast<const GameObject*>(g_copy.source);
    if (gameObject && !gameObject->GetName().empty()) {
        const std::string& name = gameObject->GetName();
        what.Append("\"").Append(name).Append("\"");
        return whole + name.size() + 2;
    }
    const std::string_view kind = g_copy.source ? g_copy.source->GetClassName() : "an object";
    what.Append(kind);
    return whole + kind.size();
}

// Says on the log that the copy in progress refused `lead` + the copy's source + `tail`, for
// `why`. A copy of what is the scripts' doing (one made during a script's call, or charged to the
// script memory outside) quotes what a script made or named: its line is a line of scripts
// (WriteScriptsDoingLine), of the script the source runs or, outside calls, of the share of
// objects that run none. Nothing is allocated here but the record of a share at its first line
// (the engine's own): it runs as a refusal unwinds, too.
void ReportCopyRefusal(std::string_view lead, std::string_view tail, std::string_view why) noexcept
{
    Core::FixedLogLine what;
    what.Append(lead);
    std::size_t whole = lead.size() + AppendCopyOfSource(what);
    what.Append(tail);
    whole += tail.size();
    Core::FixedLogLine line;
    Core::MakeRefusalLine(line, what.View(), whole, why);
    if (!g_copy.inRun && !g_copy.charged) {
        Core::WriteLogLine(line.View());
        return;
    }
    const LuaScript* script =
        g_copy.source ? EnabledScript(const_cast<Core::Object&>(*g_copy.source)) : nullptr;
    WriteScriptsDoingLine(script, line.View());
}

// Says on the log that a copy made outside a script's call stopped: what scripts hold would have
// passed twice the script memory limit.
void ReportNoRoomForCopy()
{
    ReportCopyRefusal("", "", "the script memory has no room for it");
}

// Says on the log, once for the whole copy, that it leaves managed objects out, and why.
void ReportLeftOut(LeftOut why)
{
    if (g_copy.leftOut)
        return;
    g_copy.leftOut = true;
    switch (why) {
    case LeftOut::PastBounds: {
        Core::FixedLogLine reason;
        reason.Append("more than ").AppendNumber(kMaxManagedCopies).Append(" objects, or nested deeper than ");
        reason.AppendNumber(static_cast<unsigned long long>(kMaxManagedCopyDepth)).Append("; the copy leaves them out");
        ReportCopyRefusal("objects ", " copies along", reason.View());
        break;
    }
    case LeftOut::RunRanOut:
        ReportCopyRefusal("objects ", " copies along",
                          "the script's call that asked for the copy ran too long; the copy leaves them out");
        break;
    case LeftOut::NoRoom:
        ReportCopyRefusal("objects ", " copies along", "the script memory has no room for them; the copy leaves them out");
        break;
    }
}

// Whether the script memory has room for the copy of `original` the whole copy is about to make
// (its blocks are charged as they are allocated).
bool RoomForCopyOf(const Core::Object& original)
{
    // What an object holds says less than its copy allocates (the heap's own share of each block,
    // its script's thread and globals in the state): room for twice as much and a script's state
    // besides keeps the copy within the limit.
    constexpr std::size_t kScriptStateRoom = 16 * 1024;
    const CopyCost own = OwnCost(const_cast<Core::Object&>(original));
    const std::size_t bytes = SaturatedSum(own.bytes, own.loads);
    return HasScriptEngineRoom(SaturatedSum(SaturatedSum(bytes, bytes), kScriptStateRoom));
}

} // namespace

CopyScope::CopyScope(const Core::Object& source) : m_source(source)
{
    HoldOffRelease(source);
    if (g_copy.scopes++ > 0)
        return;
    g_copy = WholeCopy{};
    g_copy.scopes = 1;
    g_copy.checkedAhead = std::exchange(g_checkedAheadNext, false);
    g_copy.inRun = Core::IsScriptCallInProgress();
    g_copy.source = &source;
    // The object copied is made whatever happens; once the run has run out or the ledger has no
    // room, what it copies along is left out.
    if (!g_copy.inRun) {
        // Outside a script's call, a copy of what runs a script, or of what is the scripts' doing
        // (made by a script, or reached by a script's call), is the scripts' doing all the same: its
        // blocks are charged to the script memory, and it stops copying along when there is no room.
        if (EnabledScript(const_cast<Core::Object&>(source)) || source.IsScriptsDoing()) {
            g_copy.charged = true;
            // A copy made for a peer's message is charged to that peer's share already.
            if (!Core::GetAllocationChargeTarget())
                m_charging.emplace(&GetScriptAllocationLedger());
            g_copy.noRoom = !RoomForCopyOf(source);
            g_copy.exceptions = std::uncaught_exceptions();
        }
        return;
    }
    g_copy.notedCharges = Core::NoteScriptCallCharges();
    CountCopiedObject();
    if (!g_copy.checkedAhead)
        g_copy.noRoom = !RoomForCopyOf(source);
}

CopyScope::CopyScope(const Core::Object& source, GoesOn) : m_source(source)
{
    HoldOffRelease(source);
    ++g_copy.scopes;
}

CopyScope::~CopyScope()
{
    if (--g_copy.scopes == 0) {
        if (g_copy.inRun) {
            // The work left over is charged when the copy ends; what the copy charged is its own.
            ChargeCopyWork();
            Core::LeaveOutOfScriptCalls(g_copy.notedCharges);
        } else if (g_copy.charged && m_charging && std::uncaught_exceptions() > g_copy.exceptions) {
            // Outside a call the script memory refuses a block past twice the limit: the copy stops.
            ReportNoRoomForCopy();
        }
    }
    EndHoldOffRelease(m_source);
}

ScriptsDuringCopy::ScriptsDuringCopy()
{
    const Core::ChargeAllocations engineOwn(nullptr);
    SetAsideCopies().emplace_back(std::exchange(g_copy, WholeCopy{}), std::exchange(g_checkedAheadNext, false));
}

ScriptsDuringCopy::~ScriptsDuringCopy()
{
    std::tie(g_copy, g_checkedAheadNext) = SetAsideCopies().back();
    SetAsideCopies().pop_back();
}

void AppendManagedObject(std::vector<Core::Ptr<Core::Object>>& objects, std::vector<std::string>& names,
                         Core::Object* object, const std::string& name)
{
    if (!object)
        return;
    // The name's copy and the room of both lists are had before either list changes, so memory that
    // is refused leaves them as they were, capacity and all.
    std::string kept = name;
    Core::ReserveOneMoreInEach(objects, names);
    objects.emplace_back(object);
    names.push_back(std::move(kept));
}

std::size_t ManagedListBytes(const std::vector<Core::Ptr<Core::Object>>& objects, const std::vector<std::string>& names)
{
    std::size_t bytes = objects.capacity() * sizeof(objects[0]) + names.capacity() * sizeof(names[0]);
    for (const std::string& name : names)
        bytes += name.capacity();
    return bytes;
}

std::size_t ScriptHeldBytes(const LuaScript* script)
{
    return script ? sizeof(LuaScript) + static_cast<std::size_t>(std::max(script->GetChunkSize(), 0)) : 0;
}

Core::Object* CloneManagedObject(Core::Object& original)
{
    if (g_copy.depth >= kMaxManagedCopyDepth || g_copy.made >= kMaxManagedCopies) {
        ReportLeftOut(LeftOut::PastBounds);
        return nullptr;
    }
    if (g_copy.inRun && !CountCopiedObject()) {
        ReportLeftOut(LeftOut::RunRanOut);
        return nullptr;
    }
    if ((g_copy.inRun || g_copy.charged) && !g_copy.checkedAhead && (g_copy.noRoom || !RoomForCopyOf(original))) {
        g_copy.noRoom = true;
        ReportLeftOut(LeftOut::NoRoom);
        return nullptr;
    }
    ++g_copy.made;
    const ManagedCopyLevel level;
    return original.Clone();
}

void CopyManagedObjects(lua_State* thread, const std::vector<Core::Ptr<Core::Object>>& sourceObjects,
                        const std::vector<std::string>& sourceNames, std::vector<Core::Ptr<Core::Object>>& objects,
                        std::vector<std::string>& names)
{
    objects.reserve(sourceObjects.size());
    names.reserve(sourceNames.size());
    for (std::size_t i = 0; i < sourceObjects.size(); ++i) {
        names.push_back(sourceNames[i]);
        Core::Object* clone = sourceObjects[i] ? CloneManagedObject(*sourceObjects[i]) : nullptr;
        objects.emplace_back(clone);
        if (clone)
            SetScriptGlobal(thread, sourceNames[i].c_str(), *clone);
    }
}

} // namespace Brightloom
