// What a script's "AddManagedObject" and "Clone" may make the engine do.
//
// - A copy of a game object or a particle emitter copies the objects its original manages (and a
//   particle system's copy its emitter), and those copy theirs. An object that manages itself,
//   directly or through others, would be copied without end: "AddManagedObject" (on every class
//   that offers it) and a particle system's "SetEmitter" refuse, with a script error, an object
//   that would close such a loop, so the objects a copy copies along always end.
// - A graph without loops may still share an object along many paths, and a copy copies it once
//   per path. So the copy of one object and of all it copies along, whoever asks for it (a
//   script's "Clone", a layer's copy of a network prototype, the game's copies of its templates),
//   is one whole copy, which copies at most kMaxManagedCopies objects along, nested at most
//   kMaxManagedCopyDepth deep below the object copied.
// - A script's "Clone" first checks that the script memory has room for every copy it is going to
//   make (what each copy holds: its size, its script and the chunk the engine keeps for it, and the
//   chunks the state loads); a copy that does not fit, or one that would pass the bounds above, is
//   refused with a script error before anything is made.
// - Every block a copy allocates during a script's call is charged to the script memory where it
//   is allocated (Core::AllocationLedger), until it is freed. A whole copy made while a script's
//   call is in progress is that call's doing: each object it makes (the copied object too) counts
//   kCopyWork steps against the run (Core::ChargeScriptWork, in a protected call of its own, a few
//   objects at a time), and each object it copies along must find room in the script memory first.
// - A whole copy made outside a script's call (a layer's copy of a network prototype, the game's
//   templates, a replica) of an object that runs a script, or that is the scripts' doing (made by a
//   script, or left holding blocks a script's call charged: Core::Object::IsScriptsDoing), is the
//   scripts' doing too: its blocks are charged to the script memory the same way, and each object
//   copied along must find room. A block that would take what scripts hold past twice the limit is
//   refused there as in a call: the copy stops, with one line on the log, and the engine's caller
//   gets none (CopyUnlessRefused). A copy of an object scripts only read is the engine's own.
// - What a whole copy made during a script's call charges is the copy's, not the object copied:
//   it does not make the objects of the call that asked for it the scripts' doing.
// - A copy cannot be refused once it has begun: past the bounds, once the run has run out, or
//   when the ledger has no room, the managed objects left are left out of it, and the copy says
//   so on the log, once. A run that ran out ends the script before its next instruction.
// - Scripts that run while a copy is being made (a copy's chunk, its "OnClone") may ask for copies
//   of their own: each is a whole copy of its own (ScriptsDuringCopy).
#pragma once

#include "core/Core_Object.h"
#include "core/Core_Script.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct lua_State;
class LuaScript;

namespace Core {
class Object;
}

namespace Brightloom {

// The most objects one whole copy copies along, and how deep managed objects are copied below the
// object copied.
inline constexpr std::size_t kMaxManagedCopies = 65536;
inline constexpr int kMaxManagedCopyDepth = 64;
// The steps of a run each object a copy makes during a script's call counts (about what copying
// an object and a script of its own takes): a run's budget pays for 50,000 of them.
inline constexpr long kCopyWork = 1000;

// Every class's Clone makes its copy through this: `make` allocates and copies. A copy whose memory
// is refused outside a script's call (one charged to the script memory, past twice the limit) is
// none: null, which every caller of Clone takes for "no copy". Inside a call the refusal goes on and
// ends the call with a script error.
template <typename Make>
Core::Object* CopyUnlessRefused(Make&& make)
{
    try {
        return make();
    } catch (const std::bad_alloc&) {
        if (Core::IsScriptCallInProgress())
            throw;
        return nullptr;
    }
}

// Lists `object` last in a managed list, under `name`: in both vectors, or, when memory refuses, in
// neither. Null is ignored.
void AppendManagedObject(std::vector<Core::Ptr<Core::Object>>& objects, std::vector<std::string>& names,
                         Core::Object* object, const std::string& name);
// What a managed list holds (GetHeldBytes): its entries and their names.
std::size_t ManagedListBytes(const std::vector<Core::Ptr<Core::Object>>& objects, const std::vector<std::string>& names);
// What an object's script holds (GetHeldBytes): the script and the copy of its chunk the engine
// keeps for it; 0 for none.
std::size_t ScriptHeldBytes(const LuaScript* script);

// The engine object a script value at `index` holds (an object of a class with a Core::Object
// address), or null.
Core::Object* ToManagedObject(lua_State* state, int index);

// Raises a script error naming `entry` when `object` is `holder`, or links to it through the
// objects it manages (or, for a particle system, its emitter): holding it would make a loop. The
// walk visits each object once and is charged to the run in progress.
void CheckNoManagedLoop(lua_State* state, const char* entry, Core::Object& holder, Core::Object& object);

// The object argument at `index` of a script's "AddManagedObject" on `manager`: null when it is no
// engine object, a script error (CheckNoManagedLoop) when it would make a loop.
Core::Object* CheckManagedObjectArgument(lua_State* state, int index, Core::Object& manager);

// Checks, before a script's copy of `source` and all it copies along is made, that the copy stays
// within the bounds above and that the script memory has room for what it would cost (its blocks
// are charged as they are allocated). Raises a script error when it does not. Call it where the
// frames between it and the script hold nothing with a destructor.
void CheckScriptCloneRoom(lua_State* state, Core::Object& source);

// A script's copy of `source`, once CheckScriptCloneRoom has found room for it: the objects it
// copies along do not look for room again.
Core::Object* CloneCheckedAhead(Core::Object& source);

// One object's part of a whole copy, open while the copy constructor of a class that copies
// others along makes them. The outermost begins the whole copy of `source`. While one is open, the
// dropped script copies that ReleaseDroppedClones frees leave `source` alone.
class CopyScope {
public:
    explicit CopyScope(const Core::Object& source);
    // A class's own part of its copy, after the part of its base (a particle system's emitter):
    // the whole copy the base part began goes on.
    enum class GoesOn { Tag };
    CopyScope(const Core::Object& source, GoesOn);
    ~CopyScope();
    CopyScope(const CopyScope&) = delete;
    CopyScope& operator=(const CopyScope&) = delete;

private:
    const Core::Object& m_source;
    // The outermost scope of a copy charged outside a script's call.
    std::optional<Core::ChargeAllocations> m_charging;
};

// While one lives, script code runs in the middle of a copy, and a copy it asks for is a whole
// copy of its own; the copy in progress goes on when it ends.
class ScriptsDuringCopy {
public:
    ScriptsDuringCopy();
    ~ScriptsDuringCopy();
    ScriptsDuringCopy(const ScriptsDuringCopy&) = delete;
    ScriptsDuringCopy& operator=(const ScriptsDuringCopy&) = delete;
};

// Hands out `copy`, new and uncounted, once `finish(*copy)` has made it whole; when that throws,
// the copy goes before the exception goes on.
template <typename T, typename Finish>
T* FinishCopy(T* copy, Finish finish)
{
    try {
        finish(*copy);
    } catch (...) {
        const Core::Ptr<T> dropped(copy);
        throw;
    }
    return copy;
}

// The copy of a managed object (or a particle system's emitter) for a copy of its manager being
// made, inside the manager's CopyScope; null when it is left out.
Core::Object* CloneManagedObject(Core::Object& original);

// Fills a copy's managed lists, inside its CopyScope, with the copies of the source's managed
// objects (null where one is left out) under the same names, each set as a global of the copy's
// script thread. The lists take their whole size first, so that the copy's room, looked at before
// it was made, covers them and they never grow while the objects are copied along.
void CopyManagedObjects(lua_State* thread, const std::vector<Core::Ptr<Core::Object>>& sourceObjects,
                        const std::vector<std::string>& sourceNames, std::vector<Core::Ptr<Core::Object>>& objects,
                        std::vector<std::string>& names);

} // namespace Brightloom
