// The engine's forms of the library functions that can do bulk work in one call
// (framework/Lua_ScriptLibrary.h): each gives what the stock Lua 5.1 function gives, results and
// error messages alike, side by side with the stock library of a plain state, and charges its work
// to the script's run budget.
#include "framework/Lua_ScriptLibrary.h"

#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "framework/Lua_ScriptEngine.h"

#include "Lua_ShowHarness.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>

namespace {

// Evaluate(expression) gives what the expression returns as text (strings quoted, with bytes
// outside printable ASCII, quotes and backslashes as \ddd), or "error: " and the message, and sets
// the global "spent" to the steps of the run budget the evaluation took (0 where nothing charges).
const std::string kLibraryHarness = std::string(TestSupport::kShowFunctions) + R"lua(function Evaluate(expression)
  local chunk = assert(loadstring('return show(' .. expression .. ')', 'case'))
  local left = WorkLeft()
  local ok, result = pcall(chunk)
  spent = left - WorkLeft()
  if ok then
    return result
  end
  return 'error: ' .. tostring(result)
end
)lua";

struct LibraryCase {
    const char* expression;
    // The least the evaluation must charge: the bytes made or read, the values moved or compared.
    long steps;
};

// clang-format off
const LibraryCase kLibraryCases[] = {
    // string.sub, upper, lower, reverse and rep: by the bytes they make.
    {"('abc'):sub(2), ('abc'):sub(-2, -1), ('abc'):sub(0), ('abc'):sub(3, 1), ('abc'):sub(2, 100)", 0},
    {"string.sub('hello', -100, 2), string.sub('hello', 2.7), string.sub(12345, 2, 3)", 0},
    {"string.sub('x')", 0},
    {"string.sub()", 0},
    {"string.sub(string.rep('ab', 2^19), 2) == string.rep('ba', 2^19 - 1) .. 'b'", 2 * (1 << 20) / kScriptBytesPerStep},
    {"('aBc\\0Z!'):upper(), ('aBc\\0Z!'):lower(), ('abc\\0d'):reverse(), string.char(200, 65, 228):lower()", 0},
    {"string.upper(12), string.lower(), ('x'):reverse(), (''):upper()", 0},
    {"#string.rep('aB', 2^19):upper(), #string.rep('aB', 2^19):lower(), #string.rep('aB', 2^19):reverse()",
     4 * (1 << 20) / kScriptBytesPerStep},
    {"string.rep('ab', 3), string.rep('x', 0), string.rep('x', -1), string.rep('', 5), string.rep(12, 2)", 0},
    // string.dump: by the bytes it makes, at least 16 for each "a=1 " (two instructions and their lines).
    {"string.dump(print)", 0},
    {"string.dump()", 0},
    {"(function() local f, n = loadstring(string.rep('a=1 ', 2500)), 0 "
     "for i = 1, 100 do n = n + #string.dump(f) end return n end)()", 100 * 2500 * 16 / kScriptBytesPerStep},
    // xpcall: the handler is the library's go-between, whatever the error and the handler.
    {"xpcall(function() return 1, 2 end, print)", 0},
    {"xpcall(function() error('boom', 0) end, function(e) return 'handled ' .. e, 'not this' end)", 0},
    {"xpcall(function() error({}) end, function(e) return type(e) end)", 0},
    {"xpcall(function() error('x') end, function(e) error('again') end)", 0},
    {"xpcall(function() error('x') end, 42)", 0},
    {"xpcall(function() end)", 0},
    {"xpcall(nil, function(e) return 'handled ' .. e end)", 0},
    // string.byte: a step for each value.
    {"('abc'):byte(-1), ('abc'):byte(10), ('abc'):byte(0, 2)", 0},
    {"string.byte('abc', 1, 2^40), string.byte(''), string.byte('abc', 3, 1)", 0},
    {"string.byte()", 0},
    {"select('#', string.rep('a', 5000):byte(1, -1))", 5000},
    // string.format: by the bytes it makes.
    {"string.format('%5.2s|%q|%s', 'abc', 'a\\0b\\r\\n\"\\\\', 12)", 0},
    {"string.format('%d %x %u %o %X %c|', 1e300, -1, -1, -1, 2^64, 300)", 0},
    {"string.format('%d %u %x', 0/0, 0/0, -2^63), string.format('%d', -1e300), string.format('%u', 2^63 + 4096)", 0},
    {"string.format('%-5d|%+5.1f|% d|%#x|%05d|%.3e|%g|%i|%G|%E', 3, 2.25, 4, 255, -3, 12345.678, 1e20, 7.9, 1e-10, 2)", 0},
    {"string.format('%c', 0), string.format('%5c|', 65), string.format('a%%b%s', 'c'), string.format('%s %s', 1, 2.5)", 0},
    {"string.format('%10.3s|%-10s|%.20s', 'abcdef', 'ab', string.rep('x', 200)), string.format('a\\0%d', 5)", 0},
    {"string.format('%q', 1/3), string.format('%s', 1e100), string.format('%5.1s', 'xyz')", 0},
    {"string.format('%')", 0},
    {"string.format('%', 1)", 0},
    {"string.format('%y', 1)", 0},
    {"string.format('%------d', 1)", 0},
    {"string.format('%100d', 1)", 0},
    {"string.format('%5.100f', 1)", 0},
    {"string.format('%d')", 0},
    {"string.format('%d', 'x')", 0},
    {"string.format()", 0},
    {"string.format('%s', {})", 0},
    {"string.format('%s', string.rep('x', 2^20)) == string.rep('x', 2^20)", (1 << 20) / kScriptBytesPerStep},
    {"#string.format('%q', string.rep('\\n', 2^19))", (1 << 19) / kScriptBytesPerStep},
    // table.concat: by the values and bytes it joins.
    {"table.concat({1, 2, 3}, ', ', 2), table.concat({}, 'x'), table.concat({1, 2}, '-', 3, 2)", 0},
    {"table.concat({'a', 'b'}, 3), table.concat({1.5, 'x'})", 0},
    {"table.concat({1, {}, 3})", 0},
    {"table.concat({1, 2, 3}, nil, 1, 5)", 0},
    {"table.concat('x')", 0},
    {"(function() local t = {} for i = 1, 20000 do t[i] = 'ab' end return #table.concat(t, ',') end)()", 20000},
    // table.insert and remove: by the values they move.
    {"(function() local t = {1, 2, 3} table.insert(t, 1, 0) table.insert(t, 'z') return unpack(t) end)()", 0},
    {"(function() local t = {1, 2, 3} table.insert(t, 7, 'x') return #t, t[7], t[4] end)()", 0},
    {"table.insert({}, 1, 2, 3)", 0},
    {"table.insert({})", 0},
    {"table.insert(nil, 1)", 0},
    {"table.insert({}, 'x', 1)", 0},
    {"(function() local t = {1, 2, 3} return table.remove(t, 7), table.remove(t, 0), table.remove({}), #t end)()", 0},
    {"(function() local t = {1, 2, 3} return table.remove(t, 1), t[1], #t, table.remove(t), #t end)()", 0},
    {"table.remove()", 0},
    {"(function() local t = {} for i = 1, 10000 do t[i] = i end table.insert(t, 1, 0) "
     "return table.remove(t, 1), #t end)()", 20000},
    // table.sort: by its comparisons, in the same order as the library's, equal keys included.
    {"(function() local t = {5, 3, 9, 1, 7, 2, 8} table.sort(t) return table.concat(t, ' ') end)()", 0},
    {"(function() local t = {5, 3, 9, 1, 7} table.sort(t, function(a, b) return a > b end) "
     "return table.concat(t, ' ') end)()", 0},
    {"(function() local t = {} for i = 1, 300 do t[i] = {k = (i * 7919) % 13, id = i} end "
     "table.sort(t, function(a, b) return a.k < b.k end) "
     "local ids = {} for i = 1, 300 do ids[i] = t[i].id end return table.concat(ids, ',') end)()", 2000},
    {"(function() local t = {} for i = 1, 2000 do t[i] = (i * 7919) % 1009 end table.sort(t) "
     "return t[1], t[1000], t[2000] end)()", 2000 * 10},
    {"(function() local t = {'b', 'a', 'c'} table.sort(t) return unpack(t) end)(), table.sort({})", 0},
    {"table.sort({3, 1, 'x'})", 0},
    {"table.sort({3, 1, 2}, 5)", 0},
    {"table.sort({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, function(a, b) return true end)", 0},
    // unpack: a step for each value; collectgarbage: by the memory a collection walks.
    {"unpack({1, 2, 3}, 2), unpack({1, 2}, 3, 2), unpack({}, 1, 3)", 0},
    {"unpack({1, 2, 3}, -1, 1)", 0},
    {"unpack({1, 2}, 1, 1e8)", 0},
    {"unpack()", 0},
    {"select('#', unpack({}, 1, 5000))", 5000},
    {"collectgarbage('count') > 0, type(collectgarbage('step')), collectgarbage(), collectgarbage('collect')", 1000},
    {"collectgarbage('setpause', 200), collectgarbage('setstepmul', 200), collectgarbage('stop'), "
     "collectgarbage('restart')", 0},
    {"collectgarbage('x')", 0},
    // tonumber: by the bytes of a string it reads.
    {"tonumber(' 0x10 '), tonumber('10', 2), tonumber('z', 36), tonumber(' 12 ', 16), tonumber(12, 16), "
     "tonumber('1e2'), tonumber(''), tonumber('12a'), tonumber('9', 8), tonumber({}), tonumber(nil)", 0},
    {"tonumber('1', 99)", 0},
    {"tonumber()", 0},
    {"(function() local s = string.rep('0', 2^20) .. '7' return tonumber(s), tonumber(s), tonumber(s, 8) end)(), "
     "tonumber(string.rep('1', 2^16), 2)", 4 * (1 << 20) / kScriptBytesPerStep},
    // table.maxn, foreach and foreachi: by the keys they walk and the calls they make.
    {"table.maxn({1, 2, [10] = 3, [2.5] = 4, x = 5}), table.maxn({}), table.maxn({[-3] = 1, [-1.5] = 2})", 0},
    {"table.maxn()", 0},
    {"(function() local t = {} for i = 1, 5000 do t[i + 0.5] = i end return table.maxn(t) end)()",
     5000 * kScriptStepsPerKey},
    {"(function() local s = {} table.foreach({4, 5, 6}, function(k, v) s[#s + 1] = k .. '=' .. v end) "
     "return table.concat(s, ','), table.foreach({a = 1}, function(k, v) return k .. v end) end)()", 0},
    {"table.foreachi({4, 5, 6}, function(i, v) if v == 5 then return i, 'more' end end), "
     "table.foreachi({}, print), table.foreach({}, print)", 0},
    {"table.foreach({}, 1)", 0},
    {"table.foreachi(1)", 0},
    {"(function() local t, n = {}, 0 for i = 1, 3000 do t[i] = i end "
     "table.foreachi(t, function() n = n + 1 end) table.foreach(t, function() n = n + 1 end) return n end)()",
     6000 * kScriptStepsPerKey},
    // coroutine: create by the state it makes, resume by the instructions the coroutine runs.
    {"coroutine.resume(coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c * 2 end), 1, 2)",
     kScriptStepsPerCoroutine},
    {"(function() local co = coroutine.create(function(a) local b = coroutine.yield(a) error('x' .. b) end) "
     "local r1, r2 = {coroutine.resume(co, 1)}, {coroutine.resume(co, 2)} "
     "return show(unpack(r1)), show(unpack(r2)), show(coroutine.resume(co)), coroutine.status(co) end)()", 0},
    {"(function() local f = coroutine.wrap(function(x) coroutine.yield(x + 1) return 'done' end) "
     "return f(1), f(), pcall(f) end)()", 0},
    {"(function() local f = coroutine.wrap(function() error('inside') end) return pcall(f) end)(), "
     "select('#', pcall(coroutine.wrap(function() error({}) end)))", 0},
    {"(function() local a, b a = coroutine.create(function() return coroutine.resume(b) end) "
     "b = coroutine.create(function() return coroutine.resume(a) end) "
     "return coroutine.resume(a) end)(), "
     "(function() local a a = coroutine.create(function() return coroutine.resume(a) end) "
     "return coroutine.resume(a) end)()", 0},
    {"coroutine.create(print)", 0},
    {"coroutine.resume(1)", 0},
    {"coroutine.wrap()", 0},
    {"(function() local co = coroutine.create(function() for i = 1, 300 do end end) "
     "return coroutine.resume(co) end)()", 600},
    // loadstring: by the bytes it compiles.
    {"type(loadstring(string.rep(' ', 10000)))", 10000 * kScriptStepsPerCompiledByte},
};
// clang-format on

int NoWorkLeft(lua_State* state)
{
    lua_pushnumber(state, 0);
    return 1;
}

int WorkLeftOfTheRun(lua_State* state)
{
    lua_pushnumber(state, static_cast<lua_Number>(Core::GetScriptWorkLeft()));
    return 1;
}

class ScriptLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        script = CreateScript();
        lua_register(GetMainScriptState(), "WorkLeft", &WorkLeftOfTheRun);
        std::string error;
        ASSERT_TRUE(script->LoadText(kLibraryHarness.data(), kLibraryHarness.size(), "harness", error)) << error;
        stock = luaL_newstate();
        luaL_openlibs(stock);
        lua_register(stock, "WorkLeft", &NoWorkLeft);
        ASSERT_EQ(luaL_loadbuffer(stock, kLibraryHarness.data(), kLibraryHarness.size(), "harness"), 0);
        ASSERT_EQ(lua_pcall(stock, 0, 0, 0), 0);
    }

    void TearDown() override
    {
        lua_close(stock);
        Core::ResetProcessState();
    }

    // What the harness makes of the expression in the engine, called as the engine calls scripts;
    // `spent` gets the steps charged.
    std::string EvaluateInEngine(const std::string& expression, long& spent)
    {
        lua_State* thread = script->GetThread();
        lua_getglobal(thread, "Evaluate");
        lua_pushlstring(thread, expression.data(), expression.size());
        const bool called = CallScriptProtected(thread, 1, 1) == 0;
        std::string result = lua_isstring(thread, -1) ? lua_tostring(thread, -1) : "(not a string)";
        lua_pop(thread, 1);
        lua_getglobal(thread, "spent");
        spent = static_cast<long>(lua_tonumber(thread, -1));
        lua_pop(thread, 1);
        return called ? result : "the call failed: " + result;
    }

    // The same in the plain state with the stock library.
    std::string EvaluateInStock(const std::string& expression)
    {
        lua_getglobal(stock, "Evaluate");
        lua_pushlstring(stock, expression.data(), expression.size());
        const bool called = lua_pcall(stock, 1, 1, 0) == 0;
        std::string result = lua_isstring(stock, -1) ? lua_tostring(stock, -1) : "(not a string)";
        lua_pop(stock, 1);
        return called ? result : "the call failed: " + result;
    }

    LuaScript* script = nullptr;
    lua_State* stock = nullptr;
};

TEST_F(ScriptLibraryTest, EachFunctionGivesTheStockResultsAndChargesItsWork)
{
    for (const LibraryCase& c : kLibraryCases) {
        SCOPED_TRACE(c.expression);
        long spent = 0;
        const std::string ours = EvaluateInEngine(c.expression, spent);
        EXPECT_EQ(ours, EvaluateInStock(c.expression));
        EXPECT_GE(spent, c.steps);
    }
}

// The functions that move or compare values one by one end a run like any loop: a sort that the
// library would take minutes over, a long insertion at the front, stop at the budget.
TEST_F(ScriptLibraryTest, LongTableWorkEndsAtTheRunBudget)
{
    Core::SetScriptRunLimits(3000000, 1e9);
    const std::string ranOut = "script ran too long: more than 3000000 steps in one call";
    const char* const expressions[] = {
        "(function() local t = {} for i = 1, 200000 do t[i] = i end table.sort(t, function(a, b) return a < b end) end)()",
        "(function() local t = {} for i = 1, 200000 do t[i] = (i * 7919) % 100003 end table.sort(t) end)()",
        "(function() local t = {} for i = 1, 100000 do t[i] = i end "
        "for i = 1, 100 do table.insert(t, 1, i) end end)()",
        "(function() local t = {} for i = 1, 100000 do t[i] = i end "
        "for i = 1, 100 do table.remove(t, 1) end end)()",
    };
    for (const char* expression : expressions) {
        long spent = 0;
        const std::string result = EvaluateInEngine(expression, spent);
        // (The harness cannot catch it: the run stays spent.)
        ASSERT_GT(result.size(), ranOut.size()) << expression;
        EXPECT_EQ(result.substr(result.size() - ranOut.size()), ranOut) << expression << ": " << result;
    }
}

} // namespace
