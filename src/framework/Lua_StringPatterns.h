// The pattern functions of the scripts' string library: "find", "match", "gmatch" (also under its
// Lua 5.0 name "gfind", which the library keeps) and "gsub" over a matcher of the engine's own,
// written from the Lua 5.1 reference manual (§5.4.1), that gives the results and the error messages
// of the library it replaces, within bounds that library lacks:
//
// - Work. Every step of the matcher (two for each pattern item it goes through, one for each
//   character a repetition takes or a set reads, the scan for the set's ']' included), every byte
//   it searches or makes into a result and the call itself are charged to the script's run budget
//   (Core::ChargeScriptWork, with the weights of framework/Lua_ScriptLibrary.h), so a call, and a
//   loop of calls, ends where that budget does, at the same step on every machine.
// - Steps of one call. A call (each call of a gmatch iterator) may take kPatternStepBudget steps,
//   plus kPatternStepsPerByte and two per pattern character for each byte of its subject: room for
//   any pattern that reads its subject a bounded number of times (a trim, a class scanned over
//   megabytes), none for the exponential backtracking of "a*a*a*...b" on a short subject, which
//   ends early with the script error "pattern too complex: more than ... steps".
// - Depth. The matcher recurses once per repetition item and once per capture opened or closed; a
//   pattern with more than kMaxPatternRepetitions repetition items ('?', '*', '+' or '-' after a
//   single-character class; not "%-", nor the '-' of a range in a set) is refused before it is
//   matched, with "pattern too complex: more than ... repetition items".
//
// As in the library, a pattern is read up to its first zero byte ("%z" stands for a zero), a
// malformed part of a pattern is an error only once a match reaches it, "^" anchors only find,
// match and gsub, and "%f[set]" (the frontier, unlisted in the manual) is understood.
#pragma once

struct lua_State;

inline constexpr long kPatternStepBudget = 4000000;
inline constexpr long kPatternStepsPerByte = 16;
inline constexpr int kMaxPatternRepetitions = 1000;

// The steps one call may take on a subject of `subjectSize` bytes with a pattern of `patternLength`
// characters (at most LONG_MAX).
long PatternStepLimit(unsigned long subjectSize, unsigned long patternLength);

// Puts the bounded "find", "match", "gmatch", "gfind" and "gsub" into the table "string" of the state's
// globals. Call before scripts copy that table; the string methods ("s:find") follow it.
void OpenBoundedPatternFunctions(lua_State* state);
