// The scripts' pattern functions (framework/Lua_StringPatterns.h) and string.rep: the results of
// the Lua 5.1 library they replace, and the step budget that library lacks.
#include "framework/Lua_StringPatterns.h"

#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "framework/Lua_ScriptEngine.h"

#include "Lua_ShowHarness.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>

namespace {

// Loaded as the chunk "harness". Evaluate(expression) gives what the expression returns as text
// (strings quoted, with bytes outside printable ASCII, quotes and backslashes as \ddd), or
// "error: " and the message. The expected texts below are what the stock lua5.1 interpreter gives
// for this harness loaded under the same chunk name, so the locations in messages agree too.
const std::string kHarness = std::string(TestSupport::kShowFunctions) + R"lua(function collect(iterator)
  local rounds = {}
  for round = 1, 50 do
    local values = {iterator()}
    if values[1] == nil then
      break
    end
    rounds[#rounds + 1] = show(unpack(values))
  end
  return '[' .. table.concat(rounds, ' | ') .. ']'
end
function Evaluate(expression)
  local chunk = assert(loadstring('return show(' .. expression .. ')', 'case'))
  local ok, result = pcall(chunk)
  if ok then
    return result
  end
  return 'error: ' .. tostring(result)
end
)lua";

struct PatternCase {
    const char* expression;
    const char* result;
};

// clang-format off
const PatternCase kStockCases[] = {
    // find: positions, init, the plain search and its fast path, captures, anchors, arguments.
    {"string.find('hello world', 'o w')", "5 7"},
    {"string.find('hello world', 'o', 6)", "8 8"},
    {"string.find('hello', 'l', -2)", "4 4"},
    {"string.find('hello', 'l', -100)", "3 3"},
    {"string.find('hello', 'l', 100)", "nil"},
    {"string.find('hello', '', 100)", "6 5"},
    {"string.find('hello', '', 6)", "6 5"},
    {"string.find('hello', '', 0)", "1 0"},
    {"string.find('hello', 'l', 2.9)", "3 3"},
    {"string.find('a.b', '.', 1, true)", "2 2"},
    {"string.find('a+b', '+', 1, true)", "2 2"},
    {"string.find('a+b', '+', 1, false)", "2 2"},
    {"string.find('a.b', '.')", "1 1"},
    {"string.find('a.b', '%.')", "2 2"},
    {"string.find('a.b', '.', 2, 1)", "2 2"},
    {"string.find('abc', 'b', nil, true)", "2 2"},
    {"string.find('a\\0b', '\\0', 1, true)", "2 2"},
    {"string.find('a\\0b', 'a\\0b')", "1 3"},
    {"string.find('a\\0b', 'a\\0c')", "nil"},
    {"string.find('a\\0b', '%a\\0x')", "1 1"},
    {"string.find('a.b', 'a\\0.')", "nil"},
    {"string.find('hello', '(l)(l)')", "3 4 \"l\" \"l\""},
    {"string.find('hello', '()ll()')", "3 4 3 5"},
    {"string.find('hello', '^h')", "1 1"},
    {"string.find('hello', '^e')", "nil"},
    {"string.find('hello', '^e', 2)", "2 2"},
    {"string.find('hello', 'o$')", "5 5"},
    {"string.find('hello$', 'o$')", "nil"},
    {"string.find('a$b', '$b')", "2 3"},
    {"string.find('abc', '$', 2)", "4 3"},
    {"string.find('', '^$')", "1 0"},
    {"string.find('abc', '^$')", "nil"},
    {"string.find(12345, 34)", "3 4"},
    {"string.find(12345, '3.')", "3 4"},
    {"('hello'):find('l+')", "3 4"},
    {"('hello'):find('l', 1, true)", "3 3"},
    {"string.find('abc')", "error: [string \"case\"]:1: bad argument #2 to 'find' (string expected, got no value)"},
    {"string.find('abc', 'b', 'x')",
     "error: [string \"case\"]:1: bad argument #3 to 'find' (number expected, got string)"},
    {"string.find()", "error: [string \"case\"]:1: bad argument #1 to 'find' (string expected, got no value)"},
    {"string.find({}, 'a')", "error: [string \"case\"]:1: bad argument #1 to 'find' (string expected, got table)"},

    // match: repetitions, captures, position captures, %b, %f, back-references.
    {"string.match('key = value', '(%w+)%s*=%s*(%w+)')", "\"key\" \"value\""},
    {"string.match('  trim me  ', '^%s*(.-)%s*$')", "\"trim me\""},
    {"string.match('2024-01-15', '(%d+)-(%d+)-(%d+)')", "\"2024\" \"01\" \"15\""},
    {"string.match('hello', '.-')", "\"\""},
    {"string.match('hello', '.-$')", "\"hello\""},
    {"string.match('hello', 'l*')", "\"\""},
    {"string.match('hello', 'l+')", "\"ll\""},
    {"string.match('hello', 'x?h')", "\"h\""},
    {"string.match('hello', 'h?h?e')", "\"he\""},
    {"string.match('hello', '()')", "1"},
    {"string.match('hello', '()', 3)", "3"},
    {"string.match('hello', 'l', -1)", "nil"},
    {"string.match('hello', 'l', -2)", "\"l\""},
    {"string.match('abc', 'b', 10)", "nil"},
    {"string.match('abc', '$', 10)", "\"\""},
    {"string.match('abc', '()', 10)", "4"},
    {"string.match('', '^$')", "\"\""},
    {"string.match('', '.')", "nil"},
    {"string.match('', 'a*')", "\"\""},
    {"string.match('[[nested]] x', '%b[]')", "\"[[nested]]\""},
    {"string.match('f(a(b)c)d', '%b()')", "\"(a(b)c)\""},
    {"string.match('f(a(b)c', '%b()')", "\"(b)\""},
    {"string.match('say \"hi\" now', '%b\"\"')", "\"\\34hi\\34\""},
    {"string.match('xx', '%bxx')", "\"xx\""},
    {"string.match('THE (quick) fox', '%f[%a]%a+', 5)", "\"quick\""},
    {"string.match('hello world', '%f[%w]%w+$')", "\"world\""},
    {"string.match('THE (quick) fox', '%f[%a](%a+)%f[%A]')", "\"THE\""},
    {"string.find('abc', '%f[%z]')", "4 3"},
    {"string.find('abc', '%f[%a]')", "1 0"},
    {"string.match('abcabc', '(abc)%1')", "\"abc\""},
    {"string.match('xyzzy', '(z)%1')", "\"z\""},
    {"string.match('abab', '(a)(b)%2')", "nil"},
    {"string.match('aaa', '()a%1')", "nil"},
    {"string.match('hello', '(h)(e)(l)(l)(o)')", "\"h\" \"e\" \"l\" \"l\" \"o\""},
    {"string.match('hello', '((h)(e))')", "\"he\" \"h\" \"e\""},
    {"string.match('hello', '(h(e)(l))')", "\"hel\" \"e\" \"l\""},

    // Classes, their complements, escapes and sets.
    {"string.match('Hello World 123!', '%u%l+')", "\"Hello\""},
    {"string.match('Hello World 123!', '%a+')", "\"Hello\""},
    {"string.match('Hello World 123!', '%d+')", "\"123\""},
    {"string.match('Hello World 123!', '%p')", "\"!\""},
    {"string.match('Hello World 123!', '%s')", "\" \""},
    {"string.match('Hello World 123!', '%w+')", "\"Hello\""},
    {"string.match('zz0fF9g', '%x+')", "\"0fF9\""},
    {"string.match('a\\1\\2b', '%c+')", "\"\\1\\2\""},
    {"string.match('a\\0b', '%z')", "\"\\0\""},
    {"string.match('a\\0b', '.%z.')", "\"a\\0b\""},
    {"string.match('Hello World 123!', '%A+')", "\" \""},
    {"string.match('Hello World 123!', '%D+')", "\"Hello World \""},
    {"string.match('Hello World 123!', '%L+')", "\"H\""},
    {"string.match('Hello World 123!', '%S+')", "\"Hello\""},
    {"string.match('Hello World 123!', '%U+')", "\"ello \""},
    {"string.match('Hello World 123!', '%W+')", "\" \""},
    {"string.match('zz0fF9g', '%X+')", "\"zz\""},
    {"string.match('a\\0b', '%Z+')", "\"a\""},
    {"string.match('a\\1\\2b', '%C+')", "\"a\""},
    {"string.match('a.,b', '%P+')", "\"a\""},
    {"string.match('100% sure', '%d+%%')", "\"100%\""},
    {"string.match('a.b', '%a%.%a')", "\"a.b\""},
    {"string.match('[x]', '%[(.)%]')", "\"x\""},
    {"string.match('a-b', '%a%-%a')", "\"a-b\""},
    {"string.match('g', '%g')", "\"g\""},
    {"string.match('hello', '[aeiou]+')", "\"e\""},
    {"string.match('hello', '[^aeiou]+')", "\"h\""},
    {"string.match('abcdef', '[a-c]+')", "\"abc\""},
    {"string.match('_id9 x', '[%a_][%w_]*')", "\"_id9\""},
    {"string.match('a]b', '[%]]')", "\"]\""},
    {"string.match('a]b', '[]]')", "\"]\""},
    {"string.match(']ab', '[^]]+')", "\"ab\""},
    {"string.match('b-', '[a-]+')", "\"-\""},
    {"string.match('b-', '[-a]+')", "\"-\""},
    {"string.match('x-y', '[%-]')", "\"-\""},
    {"string.match('a-z', '[a%-z]+')", "\"a-z\""},
    {"string.match('m', '[z-a]')", "nil"},
    {"string.match('x-', '[%a-z]+')", "\"x-\""},

    // '^' and '$' inside a pattern, greedy and lazy items, the most captures.
    {"string.match('a^b', 'a^b')", "\"a^b\""},
    {"string.match('^b', '^^b')", "\"^b\""},
    {"string.match('abcabc', '.*b')", "\"abcab\""},
    {"string.match('abcabc', '.-b')", "\"ab\""},
    {"string.match('*a', '*a')", "\"*a\""},
    {"string.match('a+', 'a+')", "\"a\""},
    {"string.match('aaa', 'a-$')", "\"aaa\""},
    {"string.match('aaab', 'a-b')", "\"aaab\""},
    {"string.match('aaab', 'a*b')", "\"aaab\""},
    {"string.match('aaab', 'a?a?b')", "\"aab\""},
    {"string.match('x=1, y=2', '%a=(%d)', 5)", "\"2\""},
    {"string.match('ABCdef123_!', '%u+%l+%d+%p+')", "\"ABCdef123_!\""},
    {"table.concat({string.match(('xy'):rep(20), ('(.)'):rep(32))})", "\"xyxyxyxyxyxyxyxyxyxyxyxyxyxyxyxy\""},

    // Malformed patterns: an error once a match reaches the fault, not before.
    {"string.match('abc', '[a')", "error: [string \"case\"]:1: malformed pattern (missing ']')"},
    {"string.match('abc', 'a%')", "error: [string \"case\"]:1: malformed pattern (ends with '%')"},
    {"string.match('abc', '(a')", "error: [string \"case\"]:1: unfinished capture"},
    {"string.match('abc', 'a)')", "error: [string \"case\"]:1: invalid pattern capture"},
    {"string.match('abc', '.)')", "error: [string \"case\"]:1: invalid pattern capture"},
    {"string.match('abc', '%1')", "error: [string \"case\"]:1: invalid capture index"},
    {"string.match('abc', '%0')", "error: [string \"case\"]:1: invalid capture index"},
    {"string.match('abc', '(a)%2')", "error: [string \"case\"]:1: invalid capture index"},
    {"string.match('abc', '(a%1)')", "error: [string \"case\"]:1: invalid capture index"},
    {"string.match('abc', '%b')", "error: [string \"case\"]:1: unbalanced pattern"},
    {"string.match('abc', '%ba')", "error: [string \"case\"]:1: unbalanced pattern"},
    {"string.match('abc', '%f')", "error: [string \"case\"]:1: missing '[' after '%f' in pattern"},
    {"string.match('abc', '%fa')", "error: [string \"case\"]:1: missing '[' after '%f' in pattern"},
    {"string.match('abc', '[%')", "error: [string \"case\"]:1: malformed pattern (missing ']')"},
    {"string.match('abc', '[^')", "error: [string \"case\"]:1: malformed pattern (missing ']')"},
    {"string.match('abc', '[^]')", "error: [string \"case\"]:1: malformed pattern (missing ']')"},
    {"string.match('abc', '[]')", "error: [string \"case\"]:1: malformed pattern (missing ']')"},
    {"string.match('abc', '[a-')", "error: [string \"case\"]:1: malformed pattern (missing ']')"},
    {"string.match('abc', 'x[')", "nil"},
    {"string.match('abc', 'x%')", "nil"},
    {"string.match('abc', 'x(')", "nil"},
    {"string.match('abc', 'a[')", "error: [string \"case\"]:1: malformed pattern (missing ']')"},
    {"string.find('abc', '(()')", "error: [string \"case\"]:1: unfinished capture"},
    {"string.match('abc', ('('):rep(33) .. 'a' .. (')'):rep(33))", "error: [string \"case\"]:1: too many captures"},
    {"string.match(('x'):rep(40), ('(x)'):rep(33))", "error: [string \"case\"]:1: too many captures"},

    // gmatch: every match in turn, empty matches, '^' as a character.
    {"collect(string.gmatch('one two  three', '%a+'))", "\"[\\34one\\34 | \\34two\\34 | \\34three\\34]\""},
    {"collect(string.gmatch('k1=v1, k2=v2', '(%w+)=(%w+)'))", "\"[\\34k1\\34 \\34v1\\34 | \\34k2\\34 \\34v2\\34]\""},
    {"collect(string.gmatch('abc', ''))", "\"[\\34\\34 | \\34\\34 | \\34\\34 | \\34\\34]\""},
    {"collect(string.gmatch('abc', 'x*'))", "\"[\\34\\34 | \\34\\34 | \\34\\34 | \\34\\34]\""},
    {"collect(string.gmatch('abc', '%a*'))", "\"[\\34abc\\34 | \\34\\34]\""},
    {"collect(string.gmatch('^a^a', '^a'))", "\"[\\34^a\\34 | \\34^a\\34]\""},
    {"collect(string.gmatch('abc', '()'))", "\"[1 | 2 | 3 | 4]\""},
    {"collect(string.gmatch('a,b,,c', '([^,]*)'))",
     "\"[\\34a\\34 | \\34\\34 | \\34b\\34 | \\34\\34 | \\34\\34 | \\34c\\34 | \\34\\34]\""},
    {"collect(string.gmatch('a,b,,c', '[^,]+'))", "\"[\\34a\\34 | \\34b\\34 | \\34c\\34]\""},
    {"collect(('hello world'):gmatch('o'))", "\"[\\34o\\34 | \\34o\\34]\""},
    {"collect(('hello world'):gmatch('(o)()'))", "\"[\\34o\\34 6 | \\34o\\34 9]\""},
    {"collect(string.gmatch(123.5, '%d'))", "\"[\\341\\34 | \\342\\34 | \\343\\34 | \\345\\34]\""},
    {"collect(string.gmatch('abc', '[a'))", "error: [string \"harness\"]:24: malformed pattern (missing ']')"},
    {"collect(string.gmatch('abc', '(a'))", "error: [string \"harness\"]:24: unfinished capture"},
    {"collect(string.gmatch('x'))",
     "error: [string \"case\"]:1: bad argument #2 to 'gmatch' (string expected, got no value)"},

    // gsub: string, table and function replacements, %0-%9 and %%, the most replacements.
    {"string.gsub('hello world', 'o', '0')", "\"hell0 w0rld\" 2"},
    {"string.gsub('hello world', 'o', '0', 1)", "\"hell0 world\" 1"},
    {"string.gsub('hello world', 'o', '0', 0)", "\"hello world\" 0"},
    {"string.gsub('hello world', 'o', '0', -1)", "\"hello world\" 0"},
    {"string.gsub('hello world', 'o', '0', 1.9)", "\"hell0 world\" 1"},
    {"string.gsub('hello world', 'o', '0', '1')", "\"hell0 world\" 1"},
    {"string.gsub('hello world', '(o)', '[%1]')", "\"hell[o] w[o]rld\" 2"},
    {"string.gsub('hello world', 'o', '[%0]')", "\"hell[o] w[o]rld\" 2"},
    {"string.gsub('hello world', 'o', '%%')", "\"hell% w%rld\" 2"},
    {"string.gsub('hello', 'l', '%')", "\"he\\0\\0o\" 2"},
    {"string.gsub('hello', 'l', 'x%')", "\"hex\\0x\\0o\" 2"},
    {"string.gsub('hello', 'l', '%x')", "\"hexxo\" 2"},
    {"string.gsub('hello', '(l)', '%2')", "error: [string \"case\"]:1: invalid capture index"},
    {"string.gsub('hello', 'l', '%1')", "\"hello\" 2"},
    {"string.gsub('hello', 'l', '%2')", "error: [string \"case\"]:1: invalid capture index"},
    {"string.gsub('hello', '()l', '%1')", "\"he34o\" 2"},
    {"string.gsub('hello', '(l', 'x')", "\"hexxo\" 2"},
    {"string.gsub('hello world', '%w+', '%0 %0')", "\"hello hello world world\" 2"},
    {"string.gsub('hello world', '(%w+) (%w+)', '%2 %1')", "\"world hello\" 1"},
    {"string.gsub('abc', '', '-')", "\"-a-b-c-\" 4"},
    {"string.gsub('abc', '^', '>')", "\">abc\" 1"},
    {"string.gsub('abc', '$', '<')", "\"abc<\" 1"},
    {"string.gsub('abc', '^a', '')", "\"bc\" 1"},
    {"string.gsub('aaa', '^a', '')", "\"aa\" 1"},
    {"string.gsub('aaa', 'a', '', 2)", "\"a\" 2"},
    {"string.gsub('abc', '.', {a = 1, b = true})", "error: [string \"case\"]:1: invalid replacement value (a boolean)"},
    {"string.gsub('abc', '.', {a = 1, b = false})", "\"1bc\" 3"},
    {"string.gsub('abc', '%w', {a = 'A', c = 'C'})", "\"AbC\" 3"},
    {"string.gsub('abc', '()', {})", "\"abc\" 4"},
    {"string.gsub('abc', '()', {'one', 'two'})", "\"oneatwobc\" 4"},
    {"string.gsub('abc', '(%w)', {})", "\"abc\" 3"},
    {"string.gsub('abc', '%w', function(c) return c:upper() .. '.' end)", "\"A.B.C.\" 3"},
    {"string.gsub('abc', '%w', function(c) if c == 'b' then return nil end return 1.5 end)", "\"1.5b1.5\" 3"},
    {"string.gsub('abc', '(%w)(%w)', function(a, b) return b .. a end)", "\"bac\" 1"},
    {"string.gsub('abc', '()(%w)', function(p, c) return p .. c end)", "\"1a2b3c\" 3"},
    {"string.gsub('abc', '%w', function() return {} end)",
     "error: [string \"case\"]:1: invalid replacement value (a table)"},
    {"string.gsub('abc', 'b', true)",
     "error: [string \"case\"]:1: bad argument #3 to 'gsub' (string/function/table expected)"},
    {"string.gsub('abc', 'b')",
     "error: [string \"case\"]:1: bad argument #3 to 'gsub' (string/function/table expected)"},
    {"string.gsub('abc', 'b', 'x', 'y')",
     "error: [string \"case\"]:1: bad argument #4 to 'gsub' (number expected, got string)"},
    {"string.gsub('abc', 'b', 5)", "\"a5c\" 1"},
    {"string.gsub('abc', '.-', '-')", "\"-a-b-c-\" 4"},
    {"string.gsub('abc', 'x*', '-')", "\"-a-b-c-\" 4"},
    {"string.gsub('a\\0b\\0c', '%z', '.')", "\"a.b.c\" 2"},
    {"string.gsub('a\\0b', '\\0', '.')", "\".a.\\0.b.\" 4"},
    {"string.gsub(123, '2', 'x')", "\"1x3\" 1"},
    {"('x = 1'):gsub('%s', '')", "\"x=1\" 2"},
    {"('a,b'):gsub(',', ';')", "\"a;b\" 1"},
    {"string.gsub('abc', '[', 'x')", "error: [string \"case\"]:1: malformed pattern (missing ']')"},
    {"string.gsub('abc', 'x[', 'x')", "\"abc\" 0"},
    {"string.gsub('abc', '%f[%w]', '|')", "\"|abc\" 1"},
    {"string.gsub('THE (quick) fox', '%f[%a]%a', '<%0>')", "\"<T>HE (<q>uick) <f>ox\" 3"},
    {"string.gsub('one two', '(%w+)', '<%1>', 1)", "\"<one> two\" 1"},
    {"string.gsub('', '', 'x')", "\"x\" 1"},
    {"string.gsub('', 'a', 'x')", "\"\" 0"},
    {"string.gsub('abc', 'b*', '-')", "\"-a--c-\" 4"},
    // Only repetition items count against the limit of 1,000: not "%-", nor the '-' of a range.
    {"string.rep('-', 1001):find(string.rep('%-', 1001))", "1 1001"},
    {"string.rep('q', 1001):match(string.rep('[a-z]', 1001)) == string.rep('q', 1001)", "true"},

    // string.rep, which the engine builds in one piece (framework/Lua_ScriptEngine.h).
    {"string.rep('ab', 3)", "\"ababab\""},
    {"string.rep('x', 0)", "\"\""},
    {"string.rep('x', -1)", "\"\""},
    {"string.rep('', 5)", "\"\""},
    {"string.rep(12, 2)", "\"1212\""},
    {"string.rep('ab', 2.7)", "\"abab\""},
    {"('a\\0'):rep(2)", "\"a\\0a\\0\""},
    {"string.rep('x')", "error: [string \"case\"]:1: bad argument #2 to 'rep' (number expected, got no value)"},
    {"string.rep()", "error: [string \"case\"]:1: bad argument #1 to 'rep' (string expected, got no value)"},
    {"string.rep({}, 2)", "error: [string \"case\"]:1: bad argument #1 to 'rep' (string expected, got table)"},
};
// clang-format on

class StringPatternTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        script = CreateScript();
        std::string error;
        ASSERT_TRUE(script->LoadText(kHarness.data(), kHarness.size(), "harness", error)) << error;
    }

    void TearDown() override { Core::ResetProcessState(); }

    // What the harness makes of the expression, called as the engine calls scripts.
    std::string Evaluate(const std::string& expression)
    {
        lua_State* thread = script->GetThread();
        lua_getglobal(thread, "Evaluate");
        lua_pushlstring(thread, expression.data(), expression.size());
        const bool called = CallScriptProtected(thread, 1, 1) == 0;
        std::string result = lua_isstring(thread, -1) ? lua_tostring(thread, -1) : "(not a string)";
        lua_pop(thread, 1);
        return called ? result : "the call failed: " + result;
    }

    LuaScript* script = nullptr;
};

TEST_F(StringPatternTest, EveryFunctionGivesTheResultsOfTheLibraryItReplaces)
{
    for (const PatternCase& c : kStockCases)
        EXPECT_EQ(Evaluate(c.expression), c.result) << c.expression;
}

// Every character of a set that the matcher reads is a step, the scan for its closing ']' included:
// a long set that each backtracking attempt reads to its end (here at the subject's end, where the
// frontier lets the match reach it) ends at the step limit of the call, not after minutes.
TEST_F(StringPatternTest, EveryCharacterOfASetReadIsAStep)
{
    struct Case {
        const char* expression;
        unsigned long setSize;
    };
    const Case cases[] = {
        {"string.rep('a', 10):find(string.rep('a*', 10) .. '%f[%z][' .. string.rep('x', 100000) .. ']')", 100000},
        {"string.rep('a', 10):find(string.rep('a*', 10) .. '%f[%z][' .. string.rep('x', 2^20) .. ']')", 1 << 20},
    };
    for (const Case& c : cases) {
        // 'a*' ten times, "%f[%z]", and the set with its brackets.
        const unsigned long patternLength = 20 + 6 + c.setSize + 2;
        EXPECT_EQ(Evaluate(c.expression), "error: [string \"case\"]:1: pattern too complex: more than " +
                                              std::to_string(PatternStepLimit(10, patternLength)) + " steps")
            << c.expression;
    }
    EXPECT_EQ(Evaluate("string.rep('a', 10):find('a*%f[%z][' .. string.rep('x', 1000) .. 'a]')"), "nil");
}

// Idioms that read their subject a bounded number of times run on megabytes as in the stock
// library, within one run's budget (the time limit is put out of the way: only the budget decides
// here, however slow the build): a trim and a replacement on 4 MiB, and a pattern of one plain
// character on 5 MB, which is found by a scan.
TEST_F(StringPatternTest, LinearIdiomsOnMegabytesGiveTheStockResults)
{
    Core::SetScriptRunLimits(Core::kScriptRunBudget, 1e9);
    const PatternCase cases[] = {
        {"#(' ' .. string.rep('ab c', 2^20) .. '  '):match('^%s*(.-)%s*$')", "4194304"},
        {"select(2, string.rep('ab', 2^21):gsub('a', 'b'))", "2097152"},
        {"string.rep('ab', 2^21):gsub('a', 'b') == string.rep('bb', 2^21)", "true"},
        {"string.match(string.rep('a', 5000000) .. 'b', 'b'), string.find(string.rep('a', 5000000) .. 'b', 'b')",
         "\"b\" 5000001 5000001"},
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(Evaluate(c.expression), c.result) << c.expression;
}

// Each of these backtracks, or rescans, for minutes in the stock library (the first: 27 seconds;
// the second never ends). Here the step limit of the call ends each with a script error in the
// calling line, and the script goes on.
TEST_F(StringPatternTest, APatternPastTheStepBudgetIsAScriptErrorAndTheScriptGoesOn)
{
    struct Case {
        const char* expression;
        const char* location;
        unsigned long subjectSize;
        unsigned long patternLength;
    };
    const Case cases[] = {
        {"string.rep('a', 16):find(string.rep('a*', 16) .. 'b')", "[string \"case\"]:1: ", 16, 33},
        {"string.rep('a', 25):find(string.rep('a*', 25) .. 'b')", "[string \"case\"]:1: ", 25, 51},
        {"string.match(string.rep('a', 16), string.rep('a*', 16) .. 'b')", "[string \"case\"]:1: ", 16, 33},
        {"('x' .. string.rep('a', 25)):gsub(string.rep('a?', 25) .. string.rep('a', 25), '')", "[string \"case\"]:1: ",
         26, 75},
        {"collect(string.rep('a', 16):gmatch(string.rep('a-', 16) .. 'b'))", "[string \"harness\"]:24: ", 16, 33},
        {"string.rep('(', 100000):gsub('%b()', '')", "[string \"case\"]:1: ", 100000, 4},
        {"(string.rep('ab', 100000) .. 'c'):match('(.*)%1$')", "[string \"case\"]:1: ", 200001, 7},
    };
    for (const Case& c : cases) {
        const std::string tooComplex =
            "pattern too complex: more than " + std::to_string(PatternStepLimit(c.subjectSize, c.patternLength)) + " steps";
        EXPECT_EQ(Evaluate(c.expression), "error: " + (c.location + tooComplex)) << c.expression;
    }

    // A budget for each call: a scan of a long string fits in one.
    EXPECT_EQ(Evaluate("string.find('abc', 'b')"), "2 2");
    EXPECT_EQ(Evaluate("select(2, string.rep('ab', 500000):gsub('b', 'c'))"), "500000");
    EXPECT_EQ(Evaluate("#string.rep('a', 1000000):match('^(a*)$')"), "1000000");
}

// "gfind", Lua 5.0's name of gmatch that the library keeps, is the engine's gmatch: the same
// results and messages, a pattern of too many repetition items refused before it is matched, and
// one that backtracks for more than a minute in the stock function (30 'a's against twelve "(.-)"
// and a 'b'; the run's bounds cannot end it, for the count hook does not run inside C) ends in its
// one call at the call's step limit. The cases the stock function fails come first and stop the
// test, so that it never waits on the stock function's backtracking.
TEST_F(StringPatternTest, GfindIsTheBoundedGmatchUnderItsOldName)
{
    const PatternCase cases[] = {
        {"collect(string.gfind('k1=v1, k2=v2', '(%w+)=(%w+)'))", "\"[\\34k1\\34 \\34v1\\34 | \\34k2\\34 \\34v2\\34]\""},
        {"collect(('abc'):gfind('()'))", "\"[1 | 2 | 3 | 4]\""},
        {"string.gfind('x')", "error: [string \"case\"]:1: bad argument #2 to 'gfind' (string expected, got no value)"},
        {"string.gfind('', string.rep('a?', 1001))",
         "error: [string \"case\"]:1: pattern too complex: more than 1000 repetition items"},
    };
    for (const PatternCase& c : cases)
        ASSERT_EQ(Evaluate(c.expression), c.result) << c.expression;

    // Twelve "(.-)" and a 'b': 49 pattern characters.
    EXPECT_EQ(Evaluate("(function() for a in string.gfind(string.rep('a', 30), string.rep('(.-)', 12) .. 'b') do end "
                       "end)()"),
              "error: [string \"case\"]:1: pattern too complex: more than " + std::to_string(PatternStepLimit(30, 49)) +
                  " steps");
}

} // namespace
