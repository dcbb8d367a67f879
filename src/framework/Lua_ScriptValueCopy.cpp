// Copying values from one script state to another: the values a script hands another script's
// function, and its results back.
#include "framework/Lua_ScriptEngine.h"

#include "core/Core_Script.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

#include <cstring>

// --- copying values between states -------------------------------------------------------------

namespace {

// Pushes the copy of the table at `index` of the source; false when it is skipped.
bool CopyValueTable(lua_State* source, int index, lua_State* target)
{
    lua_pushliteral(source, "className");
    lua_rawget(source, index);
    const char* className = lua_type(source, -1) == LUA_TSTRING ? lua_tostring(source, -1) : "";
    bool copied = true;
    if (std::strcmp(className, "Point2D") == 0) {
        Math::PushScriptPoint(target, Math::ReadScriptPointRaw(source, index));
    } else if (std::strcmp(className, "Vector2D") == 0) {
        Math::PushScriptVector(target, Math::ReadScriptPointRaw(source, index));
    } else if (std::strcmp(className, "Color") == 0) {
        Math::PushScriptColor(target, Math::ReadScriptColorRaw(source, index));
    } else {
        copied = false;
    }
    lua_pop(source, 1);
    return copied;
}

bool SameMainState(lua_State* a, lua_State* b)
{
    return lua_topointer(a, LUA_REGISTRYINDEX) == lua_topointer(b, LUA_REGISTRYINDEX);
}

} // namespace

int CopyScriptValues(lua_State* source, lua_State* target, int skip, int last)
{
    const int count = lua_gettop(source);
    int first = 1, end = 0; // the range first..end
    if (skip != 0) {
        first = std::max(skip + 2, 1);
        end = count;
    } else if (last != 0 && last < count) {
        first = count - last + 1;
        end = count;
    } else {
        end = std::min(last, count);
    }
    if (end < first)
        return 0;
    // Room for every value and the scratch of a value table; refuse what cannot fit.
    if (!lua_checkstack(target, end - first + 8) || !lua_checkstack(source, 4))
        return 0;

    int pushed = 0;
    for (int index = first; index <= end; ++index) {
        switch (lua_type(source, index)) {
        case LUA_TNIL:
            lua_pushnil(target);
            break;
        case LUA_TBOOLEAN:
            lua_pushboolean(target, lua_toboolean(source, index));
            break;
        case LUA_TLIGHTUSERDATA:
            lua_pushlightuserdata(target, lua_touserdata(source, index));
            break;
        case LUA_TNUMBER:
            lua_pushnumber(target, lua_tonumber(source, index));
            break;
        case LUA_TSTRING: {
            std::size_t size = 0;
            const char* text = lua_tolstring(source, index, &size);
            lua_pushlstring(target, text, size);
            break;
        }
        case LUA_TTABLE:
            if (!CopyValueTable(source, index, target))
                continue;
            break;
        case LUA_TUSERDATA:
            if (SameMainState(source, target)) {
                // The same value: an object owned by the script stays alive as long as either
                // side holds it.
                if (!Core::IsScriptObjectValue(source, index))
                    continue;
                lua_pushvalue(source, index);
                lua_xmove(source, target, 1);
            } else if (!Core::CopyScriptObject(source, index, target)) {
                continue; // no object, or one owned by the source state's collector
            }
            break;
        default:
            continue;
        }
        ++pushed;
    }
    return pushed;
}
