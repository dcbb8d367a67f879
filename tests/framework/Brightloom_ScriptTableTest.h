// A running game with one layer and its main script state, for tests that drive the engine's
// classes from scripts as a level script does.
#pragma once

#include "Brightloom_GameTestSupport.h"

#include "core/Core_Object.h"
#include "core/Core_Script.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace GameTest {

// The names of the methods a script finds on values of the class.
inline std::vector<std::string> MethodNames(lua_State* state, const char* className)
{
    std::vector<std::string> names;
    lua_getfield(state, LUA_REGISTRYINDEX, "Core.ScriptMethods");
    lua_getfield(state, -1, className);
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        while (lua_next(state, -2)) {
            if (lua_type(state, -2) == LUA_TSTRING && lua_isfunction(state, -1))
                names.emplace_back(lua_tostring(state, -2));
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 2);
    return names;
}

// Calls method `name` of class `className` with `self` and `arguments` (pushed by the caller
// function) in protected mode; the error message, or "" when it returned.
inline std::string CallMethod(lua_State* state, const char* className, const std::string& name,
                       const std::function<int()>& pushSelfAndArguments)
{
    const int top = lua_gettop(state);
    lua_getfield(state, LUA_REGISTRYINDEX, "Core.ScriptMethods");
    lua_getfield(state, -1, className);
    lua_getfield(state, -1, name.c_str());
    lua_replace(state, top + 1);
    lua_settop(state, top + 1);
    const int count = pushSelfAndArguments();
    std::string error;
    const int status = lua_pcall(state, count, LUA_MULTRET, 0);
    // As the engine's own calls into scripts do: the calls an error ended are over.
    Core::ScriptDetail::EndCallsWithin(state, __builtin_frame_address(0));
    if (status != 0)
        error = lua_isstring(state, -1) ? lua_tostring(state, -1) : "?";
    else if (lua_gettop(state) > top && lua_isboolean(state, top + 1))
        error = lua_toboolean(state, top + 1) ? "<true>" : "<false>";
    lua_settop(state, top);
    return error;
}

class ScriptTableTest : public GameFixture {
protected:
    void StartWithLayer()
    {
        MakeGame(1);
        m_factory->build = [this](Brightloom::Level& level) {
            m_layer = VW_NEW(Test) Brightloom::Layer(0.0f);
            m_layer->SetCollisionProperties(Math::Vector2D(-640.0f, -384.0f), 1280, 768, 100);
            level.AddLayer(m_layer);
        };
        Start();
        m_state = GetMainScriptState();
    }

    void SetGlobal(const char* name, Core::Object* object)
    {
        object->PushToScript(m_state);
        lua_setglobal(m_state, name);
    }

    // `count` sprites that run the script file `name`, each also in the table of the script global
    // "o" (o[1] to o[count]). Objects copy what they manage only while their scripts run.
    std::vector<Core::Ptr<Brightloom::Sprite>> ScriptedSpritesInO(int count, const std::string& name)
    {
        std::vector<Core::Ptr<Brightloom::Sprite>> sprites;
        lua_newtable(m_state);
        for (int i = 1; i <= count; ++i) {
            sprites.emplace_back(VW_NEW(Test) Brightloom::Sprite());
            sprites.back()->SetScript(name);
            sprites.back()->RunScript();
            sprites.back()->PushToScript(m_state);
            lua_rawseti(m_state, -2, i);
        }
        lua_setglobal(m_state, "o");
        return sprites;
    }

    // Runs the chunk; the global "result" as a string.
    std::string Run(const char* chunk)
    {
        const bool failed = luaL_dostring(m_state, chunk) != 0;
        // As the engine's own calls into scripts do: the calls an error ended are over.
        Core::ScriptDetail::EndCallsWithin(m_state, __builtin_frame_address(0));
        if (failed) {
            std::string error = lua_tostring(m_state, -1);
            lua_pop(m_state, 1);
            ADD_FAILURE() << error;
            return "<error>";
        }
        lua_getglobal(m_state, "result");
        std::string result = lua_isstring(m_state, -1) ? lua_tostring(m_state, -1) : "<none>";
        lua_pop(m_state, 1);
        return result;
    }

    // Runs the chunk in protected mode: its error message, or "" when it ran.
    std::string ErrorOf(const std::string& chunk)
    {
        const bool failed = luaL_loadstring(m_state, chunk.c_str()) != 0 || lua_pcall(m_state, 0, 0, 0) != 0;
        Core::ScriptDetail::EndCallsWithin(m_state, __builtin_frame_address(0));
        if (failed) {
            std::string error = lua_isstring(m_state, -1) ? lua_tostring(m_state, -1) : "?";
            lua_pop(m_state, 1);
            return error;
        }
        return "";
    }

    Brightloom::Layer* m_layer = nullptr;
    lua_State* m_state = nullptr;
};

// Tests that write script files of their own.
class ScriptFileTest : public ScriptTableTest {
protected:
    void TearDown() override
    {
        std::error_code ignored;
        for (const std::filesystem::path& path : m_files)
            std::filesystem::remove(path, ignored);
        ScriptTableTest::TearDown();
    }

    // Writes a script file into the game's script folder; its name as scripts give it.
    std::string WriteScript(const std::string& stem, const std::string& text)
    {
        const std::filesystem::path folder =
            std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts";
        std::filesystem::create_directories(folder);
        const std::string name = stem + "_" + std::to_string(::getpid()) + ".lua";
        m_files.push_back(folder / name);
        std::ofstream(m_files.back()) << text;
        return name;
    }

    std::vector<std::filesystem::path> m_files;
};

} // namespace GameTest
