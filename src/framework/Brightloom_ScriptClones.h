// What a script's "AddManagedObject" and "Clone" may make the engine do.
//
// - A copy of a game object or a particle emitter copies the objects its original manages (and a
//   particle system's copy its emitter), and those copy theirs. An object that manages itself,
//   directly or through others, would be copied without end: "AddManagedObject" (on every class
//   that offers it) and a particle system's "SetEmitter" refuse, with a script error, an object
//   that would close such a loop, so the objects a copy copies along always end.
// - A graph without loops may still share an object along many paths, and a copy copies it once
//   per path. So a script's "Clone" first charges the script ledger (ChargeScriptEngineMemory) for
//   every copy it is going to make (the object's size, and its script and that script's chunk,
//   whose copy the engine keeps), with room besides for the chunks the state loads; a copy that
//   does not fit, one that would copy more than kMaxManagedCopies objects along or nest them
//   deeper than kMaxManagedCopyDepth, is refused with a script error before anything is made. The
//   copy holds the charge until it is freed.
// - Copies the engine makes for its own sake are not charged; they follow the same bounds, past
//   which a managed object is left out of the copy, so that they too end in bounded memory and
//   stack.
#pragma once

#include <cstddef>

struct lua_State;

namespace Core {
class Object;
}

namespace Brightloom {

// The most objects one copy of a managed object copies along, and how deep managed objects are
// copied below the object copied.
inline constexpr std::size_t kMaxManagedCopies = 65536;
inline constexpr int kMaxManagedCopyDepth = 64;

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

// Charges the script ledger for a script's copy of `source` and all it copies along, and returns
// the bytes charged, which the copy is to hold (ScriptEngineCharge). Raises a script error, with
// nothing charged, when the copy does not fit or passes the bounds above. Call it where the frames
// between it and the script hold nothing with a destructor.
std::size_t ChargeScriptClone(lua_State* state, Core::Object& source);

// The copy of a managed object for a copy of its manager being made, or null past the bounds.
Core::Object* CloneManagedObject(Core::Object& original);

} // namespace Brightloom
