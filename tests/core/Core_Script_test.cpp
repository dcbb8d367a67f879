#include "core/Core_Script.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// A small hierarchy whose script base is not at the start of the derived object, so that a
// method of the base called on a derived userdata only works with the right address conversion.
struct Padding {
    virtual ~Padding() = default;
    double filler[3] = {1, 2, 3};
};

struct ScriptBase {
    int value = 7;
    float speed = 1.5f;
    bool visible = true;

    int GetValue(lua_State* state)
    {
        lua_pushinteger(state, value);
        return 1;
    }
    int SetValue(lua_State* state)
    {
        if (lua_gettop(state) < 1)
            return 0;
        value = Core::CheckScriptInteger(state, 1);
        return 0;
    }
    // Takes another base object and returns the sum of both values.
    int Add(lua_State* state)
    {
        lua_pushinteger(state, value + Core::CheckScriptObject<ScriptBase>(state, 1)->value);
        return 1;
    }
};

struct ScriptDerived : Padding, ScriptBase {
    int extra = 100;
    int GetExtra(lua_State* state)
    {
        lua_pushinteger(state, extra);
        return 1;
    }
};

struct Unrelated {
    int GetNothing(lua_State*) { return 0; }
    // Fails as the pools fail when no memory is left.
    int Allocate(lua_State*) { Core::ThrowBadAllocation(); }
    int Throw(lua_State*) { throw std::out_of_range("no such slot"); }
};

const Core::ScriptMethodRecord<ScriptBase> kBaseMethods[] = {
    {"GetValue", &ScriptBase::GetValue},
    {"SetValue", &ScriptBase::SetValue},
    {"Add", &ScriptBase::Add},
    {nullptr, nullptr},
};
VW_SCRIPT_PROPERTIES_BEGIN
const Core::ScriptPropertyRecord kBaseProperties[] = {
    {"value", &Core::GetIntProperty, &Core::SetIntProperty, offsetof(ScriptBase, value)},
    {"speed", &Core::GetFloatProperty, &Core::SetFloatProperty, offsetof(ScriptBase, speed)},
    {"visible", &Core::GetBoolProperty, &Core::SetBoolProperty, offsetof(ScriptBase, visible)},
    {nullptr, nullptr, nullptr, 0},
};
VW_SCRIPT_PROPERTIES_END
const Core::ScriptMethodRecord<ScriptDerived> kDerivedMethods[] = {
    {"GetExtra", &ScriptDerived::GetExtra},
    {nullptr, nullptr},
};
const Core::ScriptMethodRecord<Unrelated> kUnrelatedMethods[] = {
    {"GetNothing", &Unrelated::GetNothing},
    {"Allocate", &Unrelated::Allocate},
    {"Throw", &Unrelated::Throw},
    {nullptr, nullptr},
};

const Core::ScriptClass<ScriptBase> g_baseClass("TestBase", kBaseMethods, kBaseProperties);
const Core::ScriptClass<ScriptDerived, ScriptBase> g_derivedClass("TestDerived", kDerivedMethods, nullptr, "TestBase");
const Core::ScriptClass<Unrelated> g_unrelatedClass("TestUnrelated", kUnrelatedMethods);

class ScriptBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = luaL_newstate();
        luaL_openlibs(state);
        Core::OpenScriptValueFunctions(state);
        Core::RegisterScriptClasses(state);
    }
    void TearDown() override { lua_close(state); }

    // The life of the test's objects, which live for the whole test.
    Core::ScriptLife life;

    void SetGlobalObject(const char* name, void* address, const char* className)
    {
        Core::PushScriptObject(state, address, className, life);
        lua_setglobal(state, name);
    }

    // Runs the code; returns "" on success, else the error message.
    std::string Run(const char* code)
    {
        if (luaL_dostring(state, code) == 0)
            return "";
        std::string message = lua_tostring(state, -1);
        lua_pop(state, 1);
        return message;
    }

    double GlobalNumber(const char* name)
    {
        lua_getglobal(state, name);
        const double value = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }

    lua_State* state = nullptr;
};

TEST_F(ScriptBindingTest, MethodsRunOnTheHeldObjectIncludingInheritedOnes)
{
    ScriptDerived derived;
    derived.value = 11;
    ScriptBase base;
    SetGlobalObject("d", &derived, "TestDerived");
    SetGlobalObject("b", &base, "TestBase");

    ASSERT_EQ(Run("v = d:GetValue(); e = d:GetExtra(); d:SetValue(5); sum = d:Add(b)"), "");
    EXPECT_EQ(GlobalNumber("v"), 11);
    EXPECT_EQ(GlobalNumber("e"), 100);
    EXPECT_EQ(derived.value, 5);
    EXPECT_EQ(GlobalNumber("sum"), 12);
    // A derived object passed where the base is expected is converted too.
    ASSERT_EQ(Run("sum2 = b:Add(d)"), "");
    EXPECT_EQ(GlobalNumber("sum2"), 12);
}

TEST_F(ScriptBindingTest, WrongObjectsRaiseScriptErrors)
{
    ScriptBase base;
    ScriptDerived derived;
    Unrelated unrelated;
    SetGlobalObject("b", &base, "TestBase");
    SetGlobalObject("d", &derived, "TestDerived");
    SetGlobalObject("u", &unrelated, "TestUnrelated");
    SetGlobalObject("gone", nullptr, "TestBase");

    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"b:Add(u)", "TestBase expected, got TestUnrelated"},
        {"b:Add()", "TestBase expected, got no value"},
        {"b:Add(3)", "TestBase expected, got number"},
        {"b:Add(gone)", "holding no object"},
        {"b:Add(newproxy(true))", "TestBase expected, got userdata"},
        {"b.GetValue(u)", "bad self"},
        {"local f = d.GetExtra; f(b)", "bad self (TestDerived expected, got TestBase)"},
        {"b:SetValue('x')", "number expected, got string"},
        {"b:SetValue(1e12)", "out of integer range"},
        {"b:SetValue(0/0)", "out of integer range"},
        {"u:GetExtra()", "attempt to call method 'GetExtra'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string message = Run(c.code);
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
    EXPECT_EQ(base.value, 7);
}

TEST_F(ScriptBindingTest, ForgedMetatablesAreRefused)
{
    ScriptBase base;
    SetGlobalObject("b", &base, "TestBase");
    // The metatable is hidden, and a proxy with a copied method table is still no object.
    EXPECT_EQ(Run("assert(getmetatable(b) == 'TestBase')"), "");
    const std::string message = Run("local p = newproxy(true); getmetatable(p).__index = function(_, k) return b[k] end; "
                                    "p:GetValue()");
    EXPECT_NE(message.find("bad self"), std::string::npos) << message;
}

TEST_F(ScriptBindingTest, PropertiesReadAndWriteFieldsThroughTheAccessors)
{
    ScriptDerived derived;
    SetGlobalObject("d", &derived, "TestDerived");
    ASSERT_EQ(Run("v0 = d.value; s0 = d.speed; vis0 = d.visible; d.value = 3.9; d.speed = 0.25; d.visible = nil"), "");
    EXPECT_EQ(GlobalNumber("v0"), 7);
    EXPECT_EQ(GlobalNumber("s0"), 1.5);
    EXPECT_EQ(derived.value, 3);
    EXPECT_EQ(derived.speed, 0.25f);
    EXPECT_FALSE(derived.visible);
    EXPECT_EQ(derived.extra, 100);

    EXPECT_NE(Run("d.speed = 'fast'").find("number expected"), std::string::npos);
    EXPECT_NE(Run("d.unknown = 1").find("no writable property 'unknown'"), std::string::npos);
    EXPECT_EQ(Run("assert(d.unknown == nil)"), "");
    EXPECT_EQ(derived.speed, 0.25f);
}

TEST_F(ScriptBindingTest, AnAllocationThatFailsInAMethodEndsTheCallWithAScriptError)
{
    Unrelated unrelated;
    SetGlobalObject("u", &unrelated, "TestUnrelated");
    EXPECT_NE(Run("u:Allocate()").find("Allocate: not enough memory"), std::string::npos);
    EXPECT_NE(Run("u:Throw()").find("Throw: no such slot"), std::string::npos);
    EXPECT_EQ(Run("local ok = pcall(u.Allocate, u) assert(not ok) u:GetNothing()"), "");
}

TEST_F(ScriptBindingTest, ObjectsPushAsUserdataHoldingTheirWholeAddress)
{
    Core::Object object;
    object.PushToScript(state);
    ASSERT_EQ(lua_type(state, -1), LUA_TUSERDATA);
    EXPECT_GE(lua_objlen(state, -1), sizeof(void*));
    const Core::ScriptClassInfo* actual = nullptr;
    EXPECT_EQ(Core::ToAnyScriptObject(state, -1, &actual), &object);
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual->name, "Object");
    EXPECT_EQ(Core::ToScriptObject<Core::Object>(state, -1), &object);
    EXPECT_EQ(Core::ToScriptObject<ScriptBase>(state, -1), nullptr);
    lua_pop(state, 1);
}

TEST_F(ScriptBindingTest, ScriptOwnedCopiesLiveAsLongAsTheScriptHoldsThem)
{
    ScriptBase value;
    value.value = 42;
    Core::PushOwnedScriptObject(state, value, "TestBase");
    lua_setglobal(state, "owned");
    value.value = 0;
    ASSERT_EQ(Run("collectgarbage(); v = owned:GetValue(); owned = nil; collectgarbage()"), "");
    EXPECT_EQ(GlobalNumber("v"), 42);
}

TEST_F(ScriptBindingTest, ValueTablesRoundTrip)
{
    const int top = lua_gettop(state);
    float x = 0, y = 0;
    EXPECT_EQ(Core::PushPoint2D(state, 1.5f, -2.25f), 1);
    EXPECT_EQ(lua_gettop(state), top + 1) << "one value pushed";
    Core::ToPoint2D(state, -1, x, y);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(y, -2.25f);
    lua_getfield(state, -1, "className");
    EXPECT_STREQ(lua_tostring(state, -1), "Point2D");
    lua_pop(state, 2);

    EXPECT_EQ(Core::PushVector2D(state, 3, 4), 1);
    Core::ToVector2D(state, lua_gettop(state), x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    lua_getfield(state, -1, "className");
    EXPECT_STREQ(lua_tostring(state, -1), "Vector2D");
    lua_pop(state, 2);

    float r, g, b, a;
    EXPECT_EQ(Core::PushColor(state, 0.1f, 0.2f, 0.3f, 0.4f), 1);
    Core::ToColor(state, lua_gettop(state), r, g, b, a);
    EXPECT_EQ(r, 0.1f);
    EXPECT_EQ(g, 0.2f);
    EXPECT_EQ(b, 0.3f);
    EXPECT_EQ(a, 0.4f);
    lua_pop(state, 1);

    float width, height;
    EXPECT_EQ(Core::PushSize(state, 640, 480), 1);
    Core::ToSize(state, -1, width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    lua_pop(state, 1);

    const float matrix[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9.5f};
    float back[9] = {};
    EXPECT_EQ(Core::PushMatrix(state, matrix), 1);
    EXPECT_EQ(lua_gettop(state), top + 1) << "one value pushed";
    Core::ToMatrix(state, -1, back);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(back[i], matrix[i]);
    lua_pop(state, 1);

    // Defaults of the script constructors and of non-tables.
    ASSERT_EQ(Run("c = CreateColor(); ca = c.A; cr = c.R; p = CreatePoint(); px = p.X; m = CreateMatrix(); m11 = m.Ma11"), "");
    EXPECT_EQ(GlobalNumber("ca"), 1);
    EXPECT_EQ(GlobalNumber("cr"), 0);
    EXPECT_EQ(GlobalNumber("px"), 0);
    EXPECT_EQ(GlobalNumber("m11"), 1);
    lua_pushnumber(state, 5);
    Core::ToColor(state, lua_gettop(state), r, g, b, a);
    EXPECT_EQ(r + g + b, 0);
    EXPECT_EQ(a, 1);
    Core::ToPoint2D(state, -1, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    lua_pop(state, 1);
    EXPECT_EQ(lua_gettop(state), top);
}

TEST_F(ScriptBindingTest, PushStillMakesATableWhenTheScriptConstructorIsBroken)
{
    ASSERT_EQ(Run("CreatePoint = function() error('broken') end; CreateColor = nil"), "");
    float x, y, r, g, b, a;
    Core::PushPoint2D(state, 2, 3);
    Core::ToPoint2D(state, -1, x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
    lua_getfield(state, -1, "className");
    EXPECT_STREQ(lua_tostring(state, -1), "Point2D");
    lua_pop(state, 2);
    Core::PushColor(state, 1, 1, 1, 0.5f);
    Core::ToColor(state, lua_gettop(state), r, g, b, a);
    EXPECT_EQ(a, 0.5f);
    lua_pop(state, 1);
}

// --- the boundary of C functions given to Lua ---------------------------------------------------

// With no argument, the sum of the numbers among its upvalues; with "memory", fails as an
// allocation fails; with another text, throws that text.
int AddUpvaluesOrThrow(lua_State* state)
{
    if (lua_isstring(state, 1)) {
        const std::string what = lua_tostring(state, 1);
        if (what == "memory")
            Core::ThrowBadAllocation();
        throw std::runtime_error(what);
    }
    lua_Number sum = 0;
    for (int i = 1; lua_type(state, lua_upvalueindex(i)) != LUA_TNONE; ++i)
        sum += lua_isnumber(state, lua_upvalueindex(i)) ? lua_tonumber(state, lua_upvalueindex(i)) : 0;
    lua_pushnumber(state, sum);
    return 1;
}

int ThrowInProtectedCall(lua_State*)
{
    Core::ThrowBadAllocation();
}

void ThrowingHook(lua_State*, lua_Debug*)
{
    Core::ThrowBadAllocation();
}

const char* ThrowingReader(lua_State*, void*, std::size_t*)
{
    Core::ThrowBadAllocation();
}

int ThrowingWriter(lua_State*, const void*, std::size_t, void*)
{
    throw std::length_error("dump too long");
}

// Both forms of a function given to scripts, a protected call, a hook and a chunk reader and
// writer, each failing with a C++ exception: a script error of the call that met it (the writer:
// a failed dump), with the name the script called the function by, and the closures see their own
// upvalues. Five hundred such errors caught in a row leave the state running: each is an error of
// Lua's own, which the pcall around it undoes. (A method's exception other than std::bad_alloc
// crossed Lua's frames before.)
TEST(ScriptBoundaryTest, AnExceptionInAFunctionGivenToLuaIsAScriptErrorOfItsCall)
{
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    lua_pushnumber(state, 1);
    lua_pushnumber(state, 2);
    Core::PushScriptFunction<&AddUpvaluesOrThrow>(state, 2);
    lua_setglobal(state, "fixed");
    lua_pushnumber(state, 3);
    lua_pushstring(state, "not a number");
    lua_pushnumber(state, 5);
    Core::PushScriptFunction(state, &AddUpvaluesOrThrow, 3);
    lua_setglobal(state, "chosen");
    Core::PushScriptFunction(state, &AddUpvaluesOrThrow);
    lua_setglobal(state, "bare");

    const struct {
        const char* code;
        const char* result;
    } cases[] = {
        {"return fixed() + chosen() + bare()", "11"},
        {"return fixed('memory')", "[string \"case\"]:1: fixed: not enough memory"},
        {"return chosen('no such slot')", "[string \"case\"]:1: chosen: no such slot"},
        {"local t = {f = bare} return t.f('memory')", "[string \"case\"]:1: f: not enough memory"},
        {"local f = fixed return (f('memory'))", "[string \"case\"]:1: f: not enough memory"},
        {"for i = 1, 500 do assert(not pcall(fixed, 'memory')) assert(not pcall(chosen, 'x')) end return fixed()",
         "3"},
    };
    for (const auto& c : cases) {
        const bool failed = luaL_loadbuffer(state, c.code, std::strlen(c.code), "case") != 0 ||
                            lua_pcall(state, 0, 1, 0) != 0;
        EXPECT_STREQ(lua_tostring(state, -1), c.result) << c.code << (failed ? " (failed)" : "");
        lua_pop(state, 1);
    }

    EXPECT_NE(Core::CallScriptProtectedFunction<&ThrowInProtectedCall>(state, nullptr), 0);
    EXPECT_STREQ(lua_tostring(state, -1), "not enough memory");
    lua_pop(state, 1);
    EXPECT_EQ(Core::CallScriptProtectedFunction(state, Core::GuardScriptFunction<&AddUpvaluesOrThrow>(), nullptr), 0);

    lua_sethook(state, &Core::GuardedScriptHook<&ThrowingHook>, LUA_MASKCOUNT, 1);
    ASSERT_EQ(luaL_loadstring(state, "local x = 1"), 0);
    EXPECT_NE(lua_pcall(state, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(state, -1), "not enough memory");
    lua_pop(state, 1);
    lua_sethook(state, nullptr, 0, 0);

    EXPECT_NE(lua_load(state, &Core::GuardedChunkReader<&ThrowingReader>, nullptr, "read"), 0);
    EXPECT_STREQ(lua_tostring(state, -1), "not enough memory");
    lua_pop(state, 1);
    ASSERT_EQ(luaL_loadstring(state, "return 1"), 0);
    EXPECT_NE(lua_dump(state, &Core::GuardedChunkWriter<&ThrowingWriter>, nullptr), 0);
    lua_pop(state, 1);
    EXPECT_EQ(lua_gettop(state), 0);
    lua_close(state);
}

// The boundary tells what it guards from what Lua was handed raw: both forms of a function given
// to scripts, whatever their upvalues, and a class's method dispatcher pass it; the same function
// pushed raw does not. (The check of all that scripts reach relies on it.)
TEST(ScriptBoundaryTest, TellsTheFunctionsItGuardsFromRawOnes)
{
    lua_State* state = luaL_newstate();
    auto guarded = [state] {
        const bool passes = Core::IsGuardedScriptFunction(lua_tocfunction(state, -1));
        lua_pop(state, 1);
        return passes;
    };
    Core::PushScriptFunction<&AddUpvaluesOrThrow>(state);
    EXPECT_TRUE(guarded());
    for (int upvalues = 0; upvalues <= Core::kMaxScriptFunctionUpvalues; ++upvalues) {
        for (int i = 0; i < upvalues; ++i)
            lua_pushnumber(state, i);
        Core::PushScriptFunction(state, &AddUpvaluesOrThrow, upvalues);
        EXPECT_TRUE(guarded()) << upvalues;
    }
    Core::RegisterScriptClasses(state);
    lua_getfield(state, LUA_REGISTRYINDEX, "Core.ScriptMethods");
    lua_getfield(state, -1, "TestBase");
    ASSERT_TRUE(lua_istable(state, -1));
    lua_getfield(state, -1, "GetValue");
    ASSERT_TRUE(lua_iscfunction(state, -1));
    EXPECT_TRUE(guarded());
    lua_pop(state, 2);
    lua_pushcfunction(state, &AddUpvaluesOrThrow);
    EXPECT_FALSE(guarded());
    lua_pushcfunction(state, &ThrowInProtectedCall);
    EXPECT_FALSE(guarded());
    lua_close(state);
}

// An exception that leaves an engine call into scripts (thrown by a function given to Lua raw, as
// the engine gives none) leaves no call in progress and no run: the next call starts its own.
// (The call stayed in progress for good before, and every later call spent the same budget.)
TEST(ScriptBoundaryTest, AnEngineCallPutsBackWhatItChangedWhenAnExceptionLeavesIt)
{
    lua_State* state = luaL_newstate();
    lua_pushcfunction(state, &ThrowInProtectedCall);
    EXPECT_THROW(Core::CallScript(state, 0, 0), std::bad_alloc);
    EXPECT_FALSE(Core::IsScriptCallInProgress());
    EXPECT_EQ(Core::GetScriptWorkLeft(), LONG_MAX);
    lua_close(state);
}

} // namespace
