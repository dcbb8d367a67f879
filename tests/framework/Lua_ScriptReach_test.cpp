// What a script can reach of C: every C function reachable from the script state the game gives its
// level scripts and object scripts passes the engine's boundary (core/Core_ScriptBoundary.h: the
// engine's own functions, each bounded by the work it charges) or is one of the few functions of
// liblua listed below, whose cost is bounded by their input. A function the engine hands to
// scripts later, or a library function it leaves in place, fails here until it is one or the other.
#include "Brightloom_ScriptTableTest.h"

#include "core/Core_ScriptBoundary.h"
#include "framework/Brightloom_Sprite.h"

#include <lua.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace GameTest;

namespace ScriptReach {
namespace {

// liblua's functions that scripts may reach as they are, by where the stock libraries put them:
// each does a fixed amount of work, or work in proportion to its arguments (their count, or one
// table or string it is given), and calls nothing but what the script gave it, which runs under
// the run's bounds. "ipairs" and "pairs" stand for the iterators they return as well.
const char* const kBoundedLibraryFunctions[] = {
    // Checks, errors and protected calls: the call's own work is fixed.
    "assert", "error", "pcall", "xpcall",
    // Values, metatables, environments and raw access: one value, or one table grown by one key.
    "getmetatable", "setmetatable", "getfenv", "setfenv", "rawequal", "rawget", "rawset", "type", "tostring",
    // The walk of a table, a step per call; select by its arguments; the collector's count.
    "ipairs", "pairs", "next", "select", "gcinfo",
    // A coroutine's own state, and a yield back to the resume that the engine's bounds watch.
    "coroutine.running", "coroutine.status", "coroutine.yield",
    // Strings: the length, and one byte per argument.
    "string.len", "string.char",
    // table.getn finds a border by bisection; table.setn only raises its error.
    "table.getn", "table.setn",
    // math: one number each, min and max over their arguments.
    "math.abs", "math.acos", "math.asin", "math.atan", "math.atan2", "math.ceil", "math.cos", "math.cosh",
    "math.deg", "math.exp", "math.floor", "math.fmod", "math.frexp", "math.ldexp", "math.log", "math.log10",
    "math.max", "math.min", "math.modf", "math.pow", "math.rad", "math.random", "math.randomseed", "math.sin",
    "math.sinh", "math.sqrt", "math.tan", "math.tanh",
};

// The function at `path` ("name" or "library.name") of a state with the stock libraries open.
lua_CFunction StockFunction(lua_State* stock, const std::string& path)
{
    const std::size_t dot = path.find('.');
    lua_getglobal(stock, dot == std::string::npos ? path.c_str() : path.substr(0, dot).c_str());
    if (dot != std::string::npos) {
        lua_getfield(stock, -1, path.substr(dot + 1).c_str());
        lua_remove(stock, -2);
    }
    const lua_CFunction function = lua_tocfunction(stock, -1);
    lua_pop(stock, 1);
    return function;
}

// The listed functions, by address, and the iterators of "ipairs" and "pairs" (their first
// upvalue in the stock library).
std::set<lua_CFunction> BoundedLibraryFunctions()
{
    std::set<lua_CFunction> functions;
    lua_State* stock = luaL_newstate();
    luaL_openlibs(stock);
    for (const char* path : kBoundedLibraryFunctions) {
        const lua_CFunction function = StockFunction(stock, path);
        EXPECT_NE(function, nullptr) << path << " is no function of the stock library";
        functions.insert(function);
    }
    for (const char* name : {"ipairs", "pairs"}) {
        lua_getglobal(stock, name);
        if (lua_getupvalue(stock, -1, 1)) {
            if (lua_iscfunction(stock, -1))
                functions.insert(lua_tocfunction(stock, -1));
            lua_pop(stock, 1);
        }
        lua_pop(stock, 1);
    }
    lua_close(stock);
    return functions;
}

// Walks every value reachable from the values it is given, raw (no metamethod runs): the keys and
// values of tables, the metatables and environments of tables, userdata and functions, the
// upvalues of functions, and the globals and stack of threads. Each C function found is kept with
// the first path that reached it.
class ReachWalk {
public:
    explicit ReachWalk(lua_State* state) : m_state(state) {}

    // Walks the value on top of the stack, which it pops.
    void Walk(const std::string& path)
    {
        lua_State* L = m_state;
        ASSERT_TRUE(lua_checkstack(L, 8)) << path;
        const int type = lua_type(L, -1);
        if (type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TTHREAD) {
            if (!m_seen.insert(lua_topointer(L, -1)).second) {
                lua_pop(L, 1);
                return;
            }
        }
        switch (type) {
        case LUA_TTABLE:
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                const std::string key = KeyText(-2);
                Walk(path + "." + key);
                lua_pushvalue(L, -1);
                Walk(path + "[key " + key + "]");
            }
            break;
        case LUA_TFUNCTION:
            if (lua_iscfunction(L, -1))
                m_functions.emplace(lua_tocfunction(L, -1), path);
            for (int i = 1; lua_getupvalue(L, -1, i); ++i)
                Walk(path + "<upvalue " + std::to_string(i) + ">");
            lua_getfenv(L, -1);
            Walk(path + "<environment>");
            break;
        case LUA_TUSERDATA:
            lua_getfenv(L, -1);
            Walk(path + "<environment>");
            break;
        case LUA_TTHREAD: {
            lua_State* thread = lua_tothread(L, -1);
            if (thread == L) {
                // The walk's own stack: its globals only.
                lua_pushvalue(L, LUA_GLOBALSINDEX);
                Walk(path + "<globals>");
            } else if (lua_checkstack(thread, 2)) {
                lua_pushvalue(thread, LUA_GLOBALSINDEX);
                lua_xmove(thread, L, 1);
                Walk(path + "<globals>");
                for (int i = 1; i <= lua_gettop(thread); ++i) {
                    lua_pushvalue(thread, i);
                    lua_xmove(thread, L, 1);
                    Walk(path + "<stack " + std::to_string(i) + ">");
                }
            }
            break;
        }
        default:
            break;
        }
        if (lua_getmetatable(L, -1))
            Walk(path + "<metatable>");
        lua_pop(L, 1);
    }

    // Walks what a script running on `thread` can reach, and what the engine keeps for scripts:
    // its globals, its stack, the registry, and the metatables every value of a type shares.
    void WalkScript(lua_State* thread, const std::string& name)
    {
        lua_pushvalue(thread, LUA_GLOBALSINDEX);
        lua_xmove(thread, m_state, 1);
        Walk(name + " globals");
        lua_pushvalue(m_state, LUA_REGISTRYINDEX);
        Walk("registry");
        lua_pushnil(m_state);
        Walk("nil");
        lua_pushboolean(m_state, 1);
        Walk("a boolean");
        lua_pushnumber(m_state, 1);
        Walk("a number");
        lua_pushliteral(m_state, "");
        Walk("a string");
        lua_pushlightuserdata(m_state, this);
        Walk("a light userdata");
        lua_pushthread(thread);
        lua_xmove(thread, m_state, 1);
        Walk(name + " thread");
    }

    const std::multimap<lua_CFunction, std::string>& GetFunctions() const { return m_functions; }

private:
    // A table key as a path shows it.
    std::string KeyText(int index) const
    {
        switch (lua_type(m_state, index)) {
        case LUA_TSTRING:
            return lua_tostring(m_state, index) ? std::string(lua_tostring(m_state, index)) : "";
        case LUA_TNUMBER:
            return "#" + std::to_string(lua_tonumber(m_state, index));
        default:
            return std::string("(") + luaL_typename(m_state, index) + ")";
        }
    }

    lua_State* m_state;
    std::set<const void*> m_seen;
    std::multimap<lua_CFunction, std::string> m_functions;
};

constexpr const char* kLevelScript = "function Update(dt) counted = (counted or 0) + 1 end\n";
constexpr const char* kObjectScript = "function Update(dt) moved = true end\n";

// The game's level script and an object's script, each walked: every C function found passes the
// boundary or is listed above. (On the stock string table's "gfind", liblua's own matcher, which
// no bound reaches inside its call, this fails.)
TEST_F(ScriptFileTest, EveryCFunctionAScriptReachesPassesTheBoundaryOrIsListedAsBounded)
{
    const std::string levelScript = WriteScript("vw_reach_level", kLevelScript);
    const std::string objectScript = WriteScript("vw_reach_object", kObjectScript);
    MakeGame(1);
    Core::Ptr<Brightloom::Sprite> object(VW_NEW(Test) Brightloom::Sprite());
    Brightloom::Level* level = nullptr;
    m_factory->build = [&](Brightloom::Level& built) {
        m_layer = VW_NEW(Test) Brightloom::Layer(0.0f);
        built.AddLayer(m_layer);
        built.SetScriptName(levelScript);
        built.LoadScript();
        object->SetScript(objectScript);
        object->RunScript();
        m_layer->AddGameObject(object.Get());
        level = &built;
    };
    Start();
    Pass();
    ASSERT_NE(level, nullptr);
    const auto* levelLua = static_cast<LuaScript*>(level->GetScript());
    const auto* objectLua = static_cast<LuaScript*>(object->GetScript());
    ASSERT_TRUE(levelLua && !levelLua->IsNotLoaded());
    ASSERT_TRUE(objectLua && !objectLua->IsNotLoaded());

    const std::set<lua_CFunction> listed = BoundedLibraryFunctions();
    for (const auto& [script, name] : {std::pair{levelLua, "the level script's"}, std::pair{objectLua, "the object script's"}}) {
        SCOPED_TRACE(name);
        lua_State* main = GetMainScriptState();
        const int top = lua_gettop(main);
        ReachWalk walk(main);
        walk.WalkScript(script->GetThread(), name);
        lua_settop(main, top);
        std::size_t guarded = 0;
        std::set<lua_CFunction> reported;
        for (const auto& [function, path] : walk.GetFunctions()) {
            if (Core::IsGuardedScriptFunction(function)) {
                ++guarded;
                continue;
            }
            if (listed.count(function) == 0 && reported.insert(function).second)
                ADD_FAILURE() << path << ": a C function that passes no boundary and is not listed as bounded";
        }
        // The walk reached the engine's functions: the library's, the classes' methods.
        EXPECT_GT(guarded, 100u);
    }
}

} // namespace
} // namespace ScriptReach
