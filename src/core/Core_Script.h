// Script bindings: how engine objects appear in Lua and how scripts call into them.
//
// An object reaches a script as a full userdata holding its address and a hold on the object's
// lifeline (core/Core_ScriptLife.h), whose metatable is the one registered under the class's
// script class name. Every script-visible class
// publishes a table of method records (and optionally property records) and registers it once, at
// static-initialization time, with a Core::ScriptClass object. The script engine turns every
// registered table into a metatable when it creates its Lua state (RegisterScriptClasses); a class
// names its parent's script class so that, for example, a "Sprite" userdata also answers the
// "GameObject" methods.
//
// Scripts call methods with the colon syntax, `obj:Method(a, b)`. The dispatcher checks that the
// userdata really holds an object of the method's class (or of a class derived from it), removes
// it from the stack (the object still lives until the call returns: see BeginMethod) and calls the
// member function, which reads its arguments from index 1 on and
// returns how many results it pushed. A userdata of another class, a non-userdata or a missing
// argument raises a script error in the calling script; memory is never read as the wrong type.
// A value whose object no longer exists (its lifeline is cut) raises a script error as self and as
// an argument alike, unless its method record gives the answer for such a value (`ended`). An
// allocation that fails in the member function (std::bad_alloc) ends the call with the script
// error "<method>: not enough memory", and any other exception with "<method>: <what it says>";
// no exception crosses the script's frames (core/Core_ScriptBoundary.h, which every other C
// function given to scripts passes). What the call makes the engine allocate is charged to the
// script memory (SetScriptCallRoom).
//
// Typical use in a class's source file:
//
//     const char Brightloom::Sprite::ScriptClassName[] = "Sprite";
//     const Core::ScriptMethodRecord<Brightloom::Sprite> Brightloom::Sprite::ScriptMethodTable[] = {
//         {"Play", &Brightloom::Sprite::ScriptPlay},
//         {nullptr, nullptr},
//     };
//     static const Core::ScriptClass<Brightloom::Sprite, Brightloom::GameObject> s_spriteScript(
//         Brightloom::Sprite::ScriptClassName, Brightloom::Sprite::ScriptMethodTable, nullptr, "GameObject");
//
//     int Brightloom::Sprite::ScriptPlay(lua_State* state)
//     {
//         if (!Core::HasScriptArguments(state))
//             return 0;
//         const int frame = Core::CheckScriptInteger(state, 1);
//         ...
//         return 0;
//     }
//
// Classes whose headers cannot carry script members (small value classes) may publish free
// functions instead, with ScriptFunctionRecord.
//
// The argument readers raise Lua errors (longjmp): call them only from script entries or other
// code that runs inside a protected call, and keep no C++ object with a destructor alive across
// them in such a function's frame.
#pragma once

#include "core/Core_Object.h"
#include "core/Core_ScriptBoundary.h"
#include "core/Core_ScriptLife.h"

#include <concepts>
#include <cstddef>
#include <new>
#include <string_view>
#include <type_traits>

struct lua_State;

namespace Core {

// What a method answers when it is called on a value whose object no longer exists: pushes its
// results (the call's arguments are at index 1 on) and returns how many.
using ScriptEndedAnswer = int (*)(lua_State* state);

// One script method: the member function runs on the object held by the userdata on which the
// script called it. `ended`, when given, answers for a value whose object no longer exists (the
// "IsDestroyed" of a game object); without it such a call is a script error. A table ends with
// {nullptr, nullptr}.
template <typename T>
struct ScriptMethodRecord {
    const char* name;
    int (T::*function)(lua_State* state);
    ScriptEndedAnswer ended = nullptr;
};

// The same for entries written as free functions of the object.
template <typename T>
struct ScriptFunctionRecord {
    const char* name;
    int (*function)(T& self, lua_State* state);
    ScriptEndedAnswer ended = nullptr;
};

// Getter and setter receive the state and the field's address (object address + offset). A
// getter runs as the __index metamethod (userdata, key) and a setter as __newindex (userdata,
// key, value), so the value to store is at stack index 3. A table ends with a record whose name
// is null.
using ScriptPropertyAccessor = int (*)(lua_State* state, void* field);

struct ScriptPropertyRecord {
    const char* name;
    ScriptPropertyAccessor getter;
    ScriptPropertyAccessor setter;
    std::size_t offset;
};

// offsetof on a polymorphic class is conditionally supported and warned about; GCC and Clang
// give the right offset for classes without virtual bases. Bracket a property table with these:
//
//     VW_SCRIPT_PROPERTIES_BEGIN
//     const Core::ScriptPropertyRecord kRectProperties[] = {
//         {"top", &Core::GetFloatProperty, &Core::SetFloatProperty, offsetof(Collision2D::KelRect, top)},
//         {nullptr, nullptr, nullptr, 0},
//     };
//     VW_SCRIPT_PROPERTIES_END
#define VW_SCRIPT_PROPERTIES_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
#define VW_SCRIPT_PROPERTIES_END _Pragma("GCC diagnostic pop")

// The six accessors of plain fields. Float and int setters raise a script error on a value of the
// wrong type; the bool setter stores the truth value of any value.
int GetFloatProperty(lua_State* state, void* field);
int SetFloatProperty(lua_State* state, void* field);
int GetBoolProperty(lua_State* state, void* field);
int SetBoolProperty(lua_State* state, void* field);
int GetIntProperty(lua_State* state, void* field);
int SetIntProperty(lua_State* state, void* field);

struct ScriptClassInfo;

namespace ScriptDetail {
// Fetches the method record of the running closure, checks that stack index 1 holds an object of
// the closure's class (raising a script error otherwise), removes it and returns the object's
// address converted to that class. A value whose object no longer exists is a script error too,
// unless the record's `ended` answer (at `endedOffset` in the record) is given: then the value is
// removed and null returned.
//
// The call is recorded as in progress on this thread from here until EndMethod with the same
// `frame` (the address of the calling function's frame): while it runs, its self's value is held
// past a collection, and what it names, like the objects of the arguments it reads, is not freed by
// the release of dropped script copies (IsInRunningScriptCall).
void* BeginMethod(lua_State* state, const void** record, std::size_t endedOffset, const void* frame);
// The record of the script method calls in progress on a thread (core/Core_ScriptLife.cpp), innermost
// last.
inline constexpr int kMaxRunningCalls = 256;
inline constexpr int kMaxNamedArguments = 256;
static_assert(kMaxRunningCalls <= MemoryDetail::kNotedCalls, "every call in progress may have its charge noted");
struct RunningCall {
    // The call's frame on the thread's stack: a call made inside it lies lower.
    const void* frame;
    // Its self's value (the userdata's block) and what that value names.
    const void* value;
    const ScriptLifeline* line;
    // The table holding the value past its collection, or null while the collector has not taken it.
    const void* heldIn;
    // Its arguments' lifelines in `arguments` from here on.
    int firstArgument;
    // More arguments than the list holds were read: every place counts as named.
    bool argumentsLost;
};
struct RunningCalls {
    RunningCall calls[kMaxRunningCalls];
    const ScriptLifeline* arguments[kMaxNamedArguments];
    int argumentCount;
};
extern thread_local constinit RunningCalls g_runningCalls;
void EndMethodSlow(lua_State* state, const void* frame);

// Ends the record of the call BeginMethod started at `frame`, with those of calls an error ended
// inside it. A call that leaves more charged to the scripts than before it marks the places it was
// on and was handed as holding what scripts made (ScriptLife::HoldsScriptsBlocks); a call that
// charged nothing pays one compare for it.
inline void EndMethod(lua_State* state, const void* frame)
{
    RunningCalls& running = g_runningCalls;
    if (MemoryDetail::t_scriptCallsInProgress > 0) {
        const RunningCall& call = running.calls[MemoryDetail::t_scriptCallsInProgress - 1];
        if (call.frame == frame && !call.heldIn && MemoryDetail::t_notedCalls < MemoryDetail::t_scriptCallsInProgress) {
            running.argumentCount = call.firstArgument;
            --MemoryDetail::t_scriptCallsInProgress;
            return;
        }
    }
    EndMethodSlow(state, frame);
}

void EndCallsWithinSlow(lua_State* state, const void* frame);
// Ends the records of calls made inside a protected call that has returned, whose frames lie below
// `frame`: every call the error it caught ended. For the end of the engine's outermost call into
// scripts (a call inside one ends the records below it when it returns).
inline void EndCallsWithin(lua_State* state, const void* frame)
{
    if (MemoryDetail::t_scriptCallsInProgress > 0)
        EndCallsWithinSlow(state, frame);
}
// Makes the table a state holds the values of calls in progress in past their collection. Once per
// main state, with its classes.
void OpenHeldValues(lua_State* state);
// Whether a script's method call may run: the script memory's room (SetScriptCallRoom).
using ScriptCallRoom = bool (*)(lua_State* state);
extern ScriptCallRoom g_callRoom;
inline bool HasCallRoom(lua_State* state)
{
    return !g_callRoom || g_callRoom(state);
}
// __gc of every object value: lets go of its lifeline, and runs the destructor of an object the
// value owns.
int CollectObjectValue(lua_State* state);
// Pushes one closure of `call` per record of `methods` into the table on top of the stack.
void AddMethods(lua_State* state, const ScriptClassInfo& info, const void* methods, std::size_t recordSize,
                GuardedScriptFunction call);
void* ToObject(lua_State* state, int index, const ScriptClassInfo* expected, bool raise);
void Register(ScriptClassInfo& info);
// The slot of a class's metatable that holds its class record (a light userdata), read where every
// object value is read. Only the engine makes userdata, and scripts cannot reach a class's
// metatable, so no other userdata has a metatable with a record there.
inline constexpr int kClassSlot = 1;
// Inheritance chains are short; the bound only stops a cycle of misnamed parents.
inline constexpr int kMaxClassDepth = 64;
// Converts `address` of class `from` up the parent chain to class `to`. False when `to` is not
// `from` or one of its ancestors.
bool ConvertToClass(const ScriptClassInfo* from, const ScriptClassInfo* to, void*& address);
int AbsoluteIndex(lua_State* state, int index);
// The type name of the value at `index` for an error message ("no value" past the top).
const char* TypeNameAt(lua_State* state, int index);
} // namespace ScriptDetail

// The type-erased registration record of one script class, kept in a process-wide list.
struct ScriptClassInfo {
    const char* name = nullptr;
    // Script class name of the parent whose methods and properties this class inherits, or null.
    const char* parentName = nullptr;
    // Converts an address of this class to the address of its parent part (null: the same
    // address, i.e. no parent or a parent at offset 0).
    void* (*toParent)(void* address) = nullptr;
    // For classes derived from Core::Object: converts the object's Core::Object address to the
    // address of this class (what a userdata of this class holds).
    void* (*fromObject)(Object* object) = nullptr;
    // Adds this class's own method closures to the table on top of the stack.
    void (*addMethods)(lua_State* state, const ScriptClassInfo& info) = nullptr;
    const void* methods = nullptr;
    const ScriptPropertyRecord* properties = nullptr;
    // Resolved from parentName when a state's classes are registered.
    const ScriptClassInfo* parent = nullptr;
    // Classes whose tables list every method they answer: the parent stays an ancestor for
    // argument and self checks, but its methods are not merged into this class's table.
    bool ownMethodsOnly = false;
    ScriptClassInfo* next = nullptr;
};

// The class's registration record, set by its ScriptClass object (null when none was made).
template <typename T>
struct ScriptClassOf {
    static inline const ScriptClassInfo* info = nullptr;
};

// Registers T's tables under `name` at static-initialization time. Parent is the C++ class whose
// script class `parentName` names (void: none). The tables must outlive the program (static
// arrays). A name registered twice keeps its first registration.
template <typename T, typename Parent = void>
class ScriptClass {
public:
    ScriptClass(const char* name, const ScriptMethodRecord<T>* methods,
                const ScriptPropertyRecord* properties = nullptr, const char* parentName = nullptr,
                bool ownMethodsOnly = false)
    {
        Init(name, methods, properties, parentName);
        m_info.ownMethodsOnly = ownMethodsOnly;
        m_info.addMethods = &AddMemberMethods;
        ScriptDetail::ListGuarded(s_memberDispatcher);
        ScriptDetail::Register(m_info);
    }

    ScriptClass(const char* name, const ScriptFunctionRecord<T>* functions,
                const ScriptPropertyRecord* properties = nullptr, const char* parentName = nullptr)
    {
        Init(name, functions, properties, parentName);
        m_info.addMethods = &AddFunctionMethods;
        ScriptDetail::ListGuarded(s_functionDispatcher);
        ScriptDetail::Register(m_info);
    }

    ScriptClass(const ScriptClass&) = delete;
    ScriptClass& operator=(const ScriptClass&) = delete;

    const ScriptClassInfo& GetInfo() const { return m_info; }

private:
    void Init(const char* name, const void* methods, const ScriptPropertyRecord* properties, const char* parentName)
    {
        m_info.name = name;
        m_info.parentName = parentName;
        m_info.methods = methods;
        m_info.properties = properties;
        if constexpr (!std::is_void_v<Parent>)
            m_info.toParent = [](void* address) -> void* { return static_cast<Parent*>(static_cast<T*>(address)); };
        if constexpr (std::is_base_of_v<Object, T>)
            m_info.fromObject = [](Object* object) -> void* { return static_cast<T*>(object); };
        if (!ScriptClassOf<T>::info)
            ScriptClassOf<T>::info = &m_info;
    }

    // Every script call of a method of the class: its object checked and metered, an exception
    // (an allocation that failed, above all) turned into the call's script error once its record
    // has ended, and a call the script memory has no room for refused the same way.
    // The object lives until the call returns: its value is held, and what frees objects while
    // scripts run leaves it alone (ScriptDetail::BeginMethod).
    template <typename Record, typename Invoke>
    static int Call(lua_State* state, Invoke invoke)
    {
        const void* frame = __builtin_frame_address(0);
        const void* found = nullptr;
        T* self = static_cast<T*>(ScriptDetail::BeginMethod(state, &found, offsetof(Record, ended), frame));
        const auto* record = static_cast<const Record*>(found);
        if (!self)
            return record->ended(state);
        ScriptDetail::ScriptFault fault = ScriptDetail::ScriptFault::OutOfMemory;
        if (ScriptDetail::HasCallRoom(state)) {
            try {
                const int results = invoke(*self, *record, state);
                ScriptDetail::EndMethod(state, frame);
                return results;
            } catch (...) {
                fault = ScriptDetail::NoteScriptFault();
            }
        }
        ScriptDetail::EndMethod(state, frame);
        return ScriptDetail::RaiseScriptFault(state, fault, record->name);
    }

    static int CallMember(lua_State* state)
    {
        return Call<ScriptMethodRecord<T>>(state, [](T& self, const ScriptMethodRecord<T>& record, lua_State* s) {
            return (self.*(record.function))(s);
        });
    }

    static int CallFunction(lua_State* state)
    {
        return Call<ScriptFunctionRecord<T>>(state, [](T& self, const ScriptFunctionRecord<T>& record, lua_State* s) {
            return record.function(self, s);
        });
    }

    static void AddMemberMethods(lua_State* state, const ScriptClassInfo& info)
    {
        ScriptDetail::AddMethods(state, info, info.methods, sizeof(ScriptMethodRecord<T>),
                                 GuardedScriptFunction(&CallMember));
    }

    static void AddFunctionMethods(lua_State* state, const ScriptClassInfo& info)
    {
        ScriptDetail::AddMethods(state, info, info.methods, sizeof(ScriptFunctionRecord<T>),
                                 GuardedScriptFunction(&CallFunction));
    }

    // The dispatchers among the functions that pass the boundary (IsGuardedScriptFunction).
    static inline ScriptDetail::GuardedListing s_memberDispatcher{&CallMember};
    static inline ScriptDetail::GuardedListing s_functionDispatcher{&CallFunction};

    ScriptClassInfo m_info;
};

// Calls `visit(const ScriptClassInfo&)` for every registered class, in registration order.
template <typename F>
void ForEachScriptClass(F&& visit);
const ScriptClassInfo* GetFirstScriptClass();
const ScriptClassInfo* FindScriptClass(const char* name);

// Every call from the engine into script code: lua_pcall without a message handler, under the
// scripts' run budget. The outermost such call starts a run, and everything scripts do until it
// returns (nested engine calls and coroutines included) spends one budget of kScriptRunBudget
// steps: a virtual-machine instruction is a step, and the library functions that do bulk work in
// one call charge theirs (ChargeScriptWork: matching steps, characters scanned, bytes made). Past
// the budget the script error "script ran too long: more than ... steps in one call" is raised, at
// the same point on every machine. A run that has used kScriptTimeLimit milliseconds of processor
// time since it began (the time of its own, which a loaded machine does not shorten) is ended with
// "script ran too long: more than 1 s in one call": the backstop for work nothing charges (a hash
// chain of crafted strings, a comparison of two huge strings). Either error is raised again at
// every further instruction of that call, so a script cannot catch its way on; the call returns
// the error and the next call starts a fresh budget. Returns lua_pcall's status. What the call
// changes (its depth, the thread watched, the run) is put back on every way out of it.
//
// How the budget is looked at. A thread's count hook fires every kScriptBudgetSlice of its
// instructions, and every charge looks too. A thread entered in the middle of a run (a coroutine
// resumed, the thread of another script called) pays kScriptFirstLook steps up front and looks
// after that many instructions, then after twice as many, up to a slice, each paid before it is
// run: whatever it runs before it yields or returns is counted, however short. The time is
// watched from outside as well: a thread of the process wakes at the run's deadline and makes the
// running thread look before its next instruction (and every charge look at once), so one slow
// instruction, or a library call that charges nothing, ends the run soon after the limit.
inline constexpr long kScriptRunBudget = 50000000;
inline constexpr double kScriptTimeLimit = 1000.0;
inline constexpr int kScriptBudgetSlice = 1000;
inline constexpr int kScriptFirstLook = 128;
int CallScript(lua_State* state, int argumentCount, int resultCount);
// Resumes the coroutine `thread` from `state`, the thread running the script that asks, with the
// `argumentCount` values on top of `state`'s stack, which it moves into `thread` once the entry is
// paid (lua_resume, as coroutine.resume makes it; `thread` must have room for them): `thread` is
// watched while it runs, and pays for its entry as said above. May raise the run's error before it
// resumes (a spent budget), the arguments then left where they were. Whatever ends the resume,
// the thread watched afterwards is the one that resumed, and once the run has run out that thread
// raises the run's error at its next instruction. Returns lua_resume's status.
int ResumeScriptThread(lua_State* state, lua_State* thread, int argumentCount);
// Sets the budget and the time limit of the runs that start later, for tests that need a smaller
// budget or no time limit to speak of (process state: the reset puts kScriptRunBudget and
// kScriptTimeLimit back).
void SetScriptRunLimits(long steps, double milliseconds);
long GetScriptRunBudget();
// Whether an engine call into scripts is in progress on the calling thread (script code may be
// running there). Safe from any thread.
bool IsScriptCallInProgress();
// Whether the run-time budget (or the time limit) ran out in the outermost engine call into
// scripts in progress or, between calls, in the last one. A call that fails while it is true failed
// for the budget: every enclosing call fails with the same error at its next instruction.
bool ScriptBudgetRanOut();
// Whether the error `state` is raising now was raised by the look at its budget made between two
// of its instructions (the run's error, or the safe point's). Lua runs the message handler of such
// an error with those looks switched off, so a handler that never returned would never be
// stopped: xpcall hands such an error on without calling its handler.
bool IsScriptErrorRaisedBetweenInstructions(lua_State* state);

// Charges `steps` of work that a library function has done, or is about to do, to the run in
// progress (nothing between runs), and looks at the budget: raises the run's script error when the
// budget is spent or the time limit has passed. It raises by longjmp: call it where the frames
// between it and the script hold nothing with a destructor.
void ChargeScriptWork(lua_State* state, long steps);
// The steps the run in progress may still spend (LONG_MAX between runs, 0 once it ran out).
long GetScriptWorkLeft();
// A check run at every look at the budget, where script code may be stopped and the collector may
// run (the count hook, ChargeScriptWork); it may raise a script error. The script engine's memory
// limit. Null: none.
using ScriptSafePoint = void (*)(lua_State* state);
void SetScriptSafePoint(ScriptSafePoint check);
// Asks the thread running script code to look at its budget before its next instruction. Touches
// nothing but that thread's hook count, so it is safe inside the allocator.
void RequestScriptBudgetLook();
// Has `restore` called, with a thread of the state, when the outermost engine call into scripts in
// progress returns: for what a script may change on the shared state that must not outlast its
// run. One per run (a later request replaces it); nothing between runs.
using ScriptRunEnd = void (*)(lua_State* state);
void AtScriptRunEnd(ScriptRunEnd restore);

// What a script's method call makes the engine allocate is charged to the script call ledger
// where every block is allocated (core/Core_Memory.h): the call path counts the calls in progress.
// A call is made only while the script memory has room (`room`, installed by the script engine,
// which may free what scripts dropped first, but never what a call in progress is on): otherwise
// it is the script error "<method>: not enough memory". Null: every call runs.
void SetScriptCallRoom(ScriptDetail::ScriptCallRoom room);

// Builds a metatable for every registered class and stores it in the state's registry under the
// class's script class name. Call once per main state, before any object is pushed.
void RegisterScriptClasses(lua_State* state);

// Defines the global functions "CreatePoint", "CreateVector", "CreateColor", "CreateSize" and
// "CreateMatrix", each returning a new value table (the first three with their "className"). The
// engine's pushes call the copies kept in the registry, whatever scripts do to the globals.
void OpenScriptValueFunctions(lua_State* state);

// Pushes a full userdata holding `address` and a hold on the lifeline of `life`, the ScriptLife
// of the place at `address` (the object there, or the object or value class whose part it is),
// with the metatable registered under `scriptClassName`. The value reaches `address` for as long
// as that life lasts. Returns 1. No allocation of it is refused inside an UnrefusedScriptStep; when
// no metatable is registered under the name, or no lifeline can be had, the value holds no object,
// and script entries refuse it as a missing one.
int PushScriptObject(lua_State* state, void* address, const char* scriptClassName, const ScriptLife& life);

// The same for an object of a class that holds its own life (GetScriptLife(): every Core::Object
// and the value classes scripts reach in place). A null object is pushed as a value holding none.
template <typename T>
    requires requires(T* object) {
        { object->GetScriptLife() } -> std::convertible_to<const ScriptLife&>;
    }
int PushScriptObject(lua_State* state, T* object, const char* scriptClassName)
{
    if (!object)
        return PushScriptObject(state, nullptr, scriptClassName, ScriptLife());
    return PushScriptObject(state, const_cast<std::remove_const_t<T>*>(object), scriptClassName,
                            object->GetScriptLife());
}

namespace ScriptDetail {
void* NewOwnedBlock(lua_State* state, std::size_t size, const char* scriptClassName, void (*destroy)(void* object));
}

// Pushes a new object of class T owned by the script: the userdata holds the object itself, so
// the copy lives exactly as long as the script keeps the value and is destroyed with it by the
// collector (and with it the values of its parts that scripts were given). For small value
// classes (shapes, rectangles) returned to scripts. Returns 1.
template <typename T>
int PushOwnedScriptObject(lua_State* state, const T& value, const char* scriptClassName)
{
    static_assert(alignof(T) <= alignof(void*), "the object follows the value's header in the block");
    void* block = ScriptDetail::NewOwnedBlock(state, sizeof(T), scriptClassName,
                                              [](void* object) { static_cast<T*>(object)->~T(); });
    new (block) T(value);
    return 1;
}

// Pushes onto `target`, a state of another main state, a value of the same object as the object
// value at `index` of `source`, which reaches it as long as that value would. False (nothing
// pushed) for a value that is no object value, whose object no longer exists, or that owns its
// object (the source's collector frees it).
bool CopyScriptObject(lua_State* source, int index, lua_State* target);
// Makes the object value at `index`, just pushed for `object`, hold a counted reference on it,
// which the collector hands to `dropped` (with the Core::Object address) when it takes the value.
// `dropped` runs inside the collector: it may queue the reference, never release it there. False
// (nothing held) for a value that is no object value of a registered class or that owns its object
// already.
bool HoldObjectWithScriptValue(lua_State* state, int index, Object& object, void (*dropped)(void* object));

// Whether the value at `index` is an object value of a registered class that holds an object that
// lives: a value whose object no longer exists holds none.
bool IsScriptObjectValue(lua_State* state, int index);

// Pushes a Core::Object under its GetScriptClassName(), converting its address to that class's
// (Core::Object::PushToScript). Returns 1.
int PushObjectToScript(lua_State* state, Object* object);

// Argument readers: raise a script error ("bad argument #n ...") when the value at `index` has the
// wrong type or is missing.
double CheckScriptNumber(lua_State* state, int index);
float CheckScriptFloat(lua_State* state, int index);
// Truncated toward zero; a value outside the int range (or not a number) is a script error.
int CheckScriptInteger(lua_State* state, int index);
const char* CheckScriptString(lua_State* state, int index);
// A text argument as the engine takes it, up to its first zero byte, of at most `maxBytes` bytes
// (a longer string is not scanned further): past them a script error "<entry>: a text of <n> bytes
// is past the <maxBytes> a text may hold".
std::string_view CheckScriptText(lua_State* state, int index, std::size_t maxBytes, const char* entry);

// The object of class T (or of a class derived from it) held by the userdata at `index`; raises a
// script error for a value of another kind or class, a missing argument or a userdata holding no
// object.
template <typename T>
T* CheckScriptObject(lua_State* state, int index)
{
    return static_cast<T*>(ScriptDetail::ToObject(state, index, ScriptClassOf<T>::info, true));
}

// The same without raising: null when the value is not an object of class T.
template <typename T>
T* ToScriptObject(lua_State* state, int index)
{
    return static_cast<T*>(ScriptDetail::ToObject(state, index, ScriptClassOf<T>::info, false));
}

// The address held by a userdata of any registered class (null for anything else). A value whose
// object no longer exists raises a script error, as every reader of an object argument does.
void* ToAnyScriptObject(lua_State* state, int index, const ScriptClassInfo** actualClass = nullptr);

// Script value tables. The Push functions call the global "CreatePoint", "CreateVector" or
// "CreateColor" in protected mode, fill the result and leave it on the top of the stack. When the
// global is missing or fails, a plain table with the right "className" is made instead, so the
// caller always gets a table.
// Every Push function of this header, of core/Core_ScriptValues.h and of math/Math_ScriptValues.h
// leaves one value on the stack and returns 1: the count of values a script function hands back,
// so a binding can end with `return PushX(...)`. A caller that needs the value's place takes
// lua_gettop after the push. These float forms are for math/Math_ScriptValues.h alone: the rest of
// the program pushes and reads its points, vectors and colours whole through it.
int PushPoint2D(lua_State* state, float x, float y);
int PushVector2D(lua_State* state, float x, float y);
int PushColor(lua_State* state, float r, float g, float b, float a);
int PushSize(lua_State* state, float width, float height);
// Nine values in the order Ma00, Ma01, Ma02, Ma10 ... Ma22.
int PushMatrix(lua_State* state, const float (&elements)[9]);

// A table's "X" and "Y" read with the type-checking number reader; (0, 0) when the value at
// `index` is not a table. The stack is left as it was.
void ToPoint2D(lua_State* state, int index, float& x, float& y);
void ToVector2D(lua_State* state, int index, float& x, float& y);
// "R", "G", "B", "A"; (0, 0, 0, 1) for a non-table. The index is taken by magnitude.
void ToColor(lua_State* state, int index, float& r, float& g, float& b, float& a);
void ToSize(lua_State* state, int index, float& width, float& height);
void ToMatrix(lua_State* state, int index, float (&elements)[9]);

// ---------------------------------------------------------------------------------------------
template <typename F>
void ForEachScriptClass(F&& visit)
{
    for (const ScriptClassInfo* info = GetFirstScriptClass(); info; info = info->next)
        visit(*info);
}

} // namespace Core
