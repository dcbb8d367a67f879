// The library functions scripts call that can do bulk work in one call, in forms of the engine's
// own that charge that work to the script's run budget (Core::ChargeScriptWork) before or as they
// do it, so that the budget, not the count of instructions around them, bounds a script's time:
//
// - string: "rep", "sub", "upper", "lower", "reverse", "byte", "format" and "dump", by the bytes
//   they make (the pattern functions are framework/Lua_StringPatterns.h);
// - table: "concat" by the values and bytes it joins, "insert" and "remove" by the values they
//   move, "sort" by its comparisons (and the bytes of two strings compared), "maxn", "foreach"
//   and "foreachi" by the keys they walk and the calls they make;
// - base: "unpack" by the values it hands back, "collectgarbage" by the memory a collection walks,
//   "tonumber" by the bytes of a string it reads, "print" by the bytes it is handed
//   ("loadstring" is the script engine's, by the bytes it compiles);
// - coroutine: "create" by the state it makes, "resume" and "wrap"'s function by the entry into
//   the coroutine (Core::ResumeScriptThread, which watches what it runs).
//
// Each gives the results and the error messages of the Lua 5.1 function it replaces (table.sort
// sorts in the same order, so equal values end where they did). A result the state could not
// hold even after a full collection fails before it is made, with Lua's memory error.
//
// Two more bounds keep one script from spoiling the shared state for the others:
// - print writes to the program's log (core/Core_Error.h), one line "script output: <text>" per
//   call, its text escaped and cut after its first kilobyte, within the script's share of the log
//   and every script's limit (framework/Lua_ScriptEngine.h: 1 MiB a script, 16 MiB in all, in a
//   run of the program);
// - the collector's settings a script changes (collectgarbage "setpause", "setstepmul", "stop")
//   hold for its run only: they are put back when the outermost engine call returns.
#pragma once

#include <cstddef>

struct lua_State;

// The weights of the work charged, in steps of the run budget (core/Core_Script.h). A step is about
// the time of one virtual-machine instruction; each weight is set from the time the work takes,
// so that the budget ends a run in about the same time whatever its steps were spent on.
// - Bytes made: copied, converted or joined into a new string.
inline constexpr long kScriptBytesPerStep = 4;
// - Bytes searched for a character or a plain text (memchr, memmem).
inline constexpr long kScriptScannedBytesPerStep = 64;
// - Each call of a pattern function (each call of a gmatch iterator), beyond its matching.
inline constexpr long kScriptStepsPerPatternCall = 24;
// - Each value table.sort compares: with "<", and with the script's order function (whose own
//   instructions count besides).
inline constexpr long kScriptStepsPerComparison = 6;
inline constexpr long kScriptStepsPerOrderCall = 16;
// - Each value table.insert or table.remove moves.
inline constexpr long kScriptStepsPerMove = 2;
// - Each byte of script text compiled (a parser is slow next to a copy).
inline constexpr long kScriptStepsPerCompiledByte = 16;
// - Bytes of the state a full collection walks.
inline constexpr long kScriptCollectedBytesPerStep = 2;
// - Each key a walk of a table visits (table.maxn; foreach and foreachi besides their calls).
inline constexpr long kScriptStepsPerKey = 24;
// - Each coroutine made (a state of its own, and its collection later).
inline constexpr long kScriptStepsPerCoroutine = 512;

// Puts the functions above into the state's globals and library tables. Call before scripts copy
// the library tables.
void OpenBoundedLibraryFunctions(lua_State* state);

// Raises Lua's memory error in the calling script when `bytes` more would take the state past its
// memory limit even after a full collection (the collection is made only when needed). Nothing
// outside engine calls into scripts.
void MakeRoomForScriptBytes(lua_State* state, std::size_t bytes);
