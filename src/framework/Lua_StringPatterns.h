// The pattern functions of the scripts' string library: "find", "match", "gmatch" and "gsub" over a
// matcher of the engine's own, written from the Lua 5.1 reference manual (§5.4.1), that gives the
// results and the error messages of the library it replaces, within two bounds that library lacks:
//
// - Steps. A call (each call of a gmatch iterator) may take kPatternStepBudget matching steps; past
//   them it raises the script error "pattern too complex: more than ... steps". Backtracking is
//   exponential in the number of repetition items ("a*a*a*...b"), and the run-time budget of
//   Core::CallScript cannot stop a C function, so this bound is the only one a pattern meets.
// - Depth. The matcher recurses once per repetition item and once per capture opened or closed; a
//   pattern with more than kMaxPatternRepetitions characters that can be repetition items is
//   refused before it is matched, with "pattern too complex: more than ... repetition items".
//
// As in the library, a pattern is read up to its first zero byte ("%z" stands for a zero), a
// malformed part of a pattern is an error only once a match reaches it, "^" anchors only find,
// match and gsub, and "%f[set]" (the frontier, unlisted in the manual) is understood.
#pragma once

struct lua_State;

// Generous for the patterns real scripts run (a class scanned over a megabyte of text; a plain
// character leading the pattern is found without steps), and small enough that the worst pattern
// ends in well under a second in a sanitizer build.
inline constexpr long kPatternStepBudget = 4000000;
inline constexpr int kMaxPatternRepetitions = 1000;

// Puts the bounded "find", "match", "gmatch" and "gsub" into the table "string" of the state's
// globals. Call before scripts copy that table; the string methods ("s:find") follow it.
void OpenBoundedPatternFunctions(lua_State* state);
