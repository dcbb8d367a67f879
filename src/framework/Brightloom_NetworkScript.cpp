// The "KelNet" script table of the network facade.
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Network.h"

#include <lua.hpp>

namespace Brightloom {

namespace {

// Leaves exactly one value on the stack in both cases, so a caller can return this result directly
// as its count of Lua results.
int PushPlayerOrNil(lua_State* state, KelPlayer* player)
{
    if (player)
        player->PushToScript(state);
    else
        lua_pushnil(state);
    return 1;
}

} // namespace

int KelNet::ScriptAddBaseNetObject(lua_State* state)
{
    // Returning 0 here gives the script no result, which an assignment reads as nil; a false comes
    // only from a call that was really made.
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    GameObject* object = Core::CheckScriptObject<GameObject>(state, 1);
    const char* name = Core::CheckScriptString(state, 2);
    return Core::PushScriptBoolean(state, AddBaseNetObject(object, name));
}

int KelNet::ScriptRemoveNetObjectsControlledBy(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    RemoveNetObjectsControlledBy(Core::CheckScriptObject<KelPlayer>(state, 1));
    return 0;
}

int KelNet::ScriptCreateGroup(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    return Core::PushScriptBoolean(state, CreateGroup(Core::CheckScriptObject<KelGroup>(state, 1)));
}

int KelNet::ScriptDestroyGroup(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    return Core::PushScriptBoolean(state, DestroyGroup(Core::CheckScriptObject<KelGroup>(state, 1)));
}

int KelNet::ScriptSendTextMessage(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    // Every check that may raise a script error comes before the text is copied: the error would
    // leave this frame without freeing it.
    const bool reliable = lua_toboolean(state, 1) != 0;
    const char* text = Core::CheckScriptString(state, 2);
    // The length comes from Lua and not from a search for the terminator, so text with zero bytes
    // inside stays whole: "a\0b" is sent as 3 bytes.
    const std::size_t size = lua_objlen(state, 2);
    bool sent = false;
    // The fourth argument selects the group form. With two or three arguments the message takes
    // the general path, and the third is then read as a flag, false when missing.
    if (Core::HasScriptArguments(state, 4)) {
        KelGroup* group = Core::CheckScriptObject<KelGroup>(state, 3);
        // The temporary string is built only after the group check, and lua_toboolean raises no
        // error, so it may share the expression.
        sent = SendTextMessageToGroup(reliable, std::string(text, size), group, lua_toboolean(state, 4) != 0);
    } else {
        sent = SendTextMessage(reliable, std::string(text, size), Core::HasScriptArguments(state, 3) && lua_toboolean(state, 3) != 0);
    }
    return Core::PushScriptBoolean(state, sent);
}

int KelNet::ScriptSendTextMessageToPlayer(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 3))
        return 0;
    // The checks first, as above.
    const bool reliable = lua_toboolean(state, 1) != 0;
    const char* text = Core::CheckScriptString(state, 2);
    const std::size_t size = lua_objlen(state, 2);
    // This check can raise too, so it stands before the std::string made in the return statement.
    KelPlayer* player = Core::CheckScriptObject<KelPlayer>(state, 3);
    const bool notifySelf = Core::HasScriptArguments(state, 4) && lua_toboolean(state, 4) != 0;
    return Core::PushScriptBoolean(state, SendTextMessageToPlayer(reliable, std::string(text, size), player, notifySelf));
}

int KelNet::ScriptSendDataMessage(lua_State* state)
{
    (void)state;
    return 0;
}

int KelNet::ScriptSendDataMessageToPlayer(lua_State* state)
{
    (void)state;
    return 0;
}

int KelNet::ScriptQueryPlayer(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The test is on the value's real type, not on whether it converts to a number: 12 is looked
    // up as an ID, while "12" is looked up as a name.
    KelPlayer* player = lua_type(state, 1) == LUA_TNUMBER ? QueryPlayerByID(Core::CheckScriptInteger(state, 1))
                                                          : FindPlayerByName(Core::CheckScriptString(state, 1));
    return PushPlayerOrNil(state, player);
}

int KelNet::ScriptQueryGroup(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The owner is optional; without a second argument both lookups get a null owner.
    KelPlayer* owner = Core::HasScriptArguments(state, 2) ? Core::ToScriptObject<KelPlayer>(state, 2) : nullptr;
    KelGroup* group = lua_type(state, 1) == LUA_TNUMBER ? FindGroupByID(Core::CheckScriptInteger(state, 1), owner)
                                                        : FindGroupByName(Core::CheckScriptString(state, 1), owner);
    if (group)
        group->PushToScript(state);
    else
        lua_pushnil(state);
    return 1;
}

int KelNet::ScriptGetSessionPlayers(lua_State* state)
{
    // The local vector is a copy with its own counted references, so the loop does not depend on
    // the session's list staying unchanged while objects are pushed.
    const std::vector<Core::Ptr<KelPlayer>> players = m_allPlayers->GetPlayers();
    // An empty session answers nil and not an empty table, so a script must test the result before
    // it iterates.
    if (players.empty()) {
        lua_pushnil(state);
        return 1;
    }
    lua_createtable(state, static_cast<int>(players.size()), 0);
    // Lua arrays start at 1: three players fill the indices 1, 2 and 3.
    int index = 1;
    for (const Core::Ptr<KelPlayer>& player : players) {
        player->PushToScript(state);
        // With the player on top the table sits at -2; lua_rawseti pops the player, so the table
        // is on top again for the next round and for the return.
        lua_rawseti(state, -2, index++);
    }
    return 1;
}

int KelNet::ScriptGetSessionPlayersNumber(lua_State* state)
{
    // Gives a number for an empty session too, where GetSessionPlayers gives nil.
    lua_pushnumber(state, static_cast<double>(m_allPlayers->GetSize()));
    return 1;
}

int KelNet::ScriptGetLocalPlayer(lua_State* state)
{
    return PushPlayerOrNil(state, m_localPlayer.Get());
}

int KelNet::ScriptGetBroadcastTimeOut(lua_State* state)
{
    lua_pushnumber(state, m_broadcastTimeOut);
    return 1;
}

namespace {

// The names on the left are the ones scripts call. The null pair marks the end of the table, so
// new records go before it.
const Core::ScriptMethodRecord<KelNet> kKelNetScriptMethods[] = {
    {"AddBaseNetObject", &KelNet::ScriptAddBaseNetObject},
    {"RemoveNetObjectsControlledBy", &KelNet::ScriptRemoveNetObjectsControlledBy},
    {"CreateGroup", &KelNet::ScriptCreateGroup},
    {"DestroyGroup", &KelNet::ScriptDestroyGroup},
    {"SendTextMessage", &KelNet::ScriptSendTextMessage},
    {"SendTextMessageToPlayer", &KelNet::ScriptSendTextMessageToPlayer},
    {"SendDataMessage", &KelNet::ScriptSendDataMessage},
    {"SendDataMessageToPlayer", &KelNet::ScriptSendDataMessageToPlayer},
    {"QueryPlayer", &KelNet::ScriptQueryPlayer},
    {"QueryGroup", &KelNet::ScriptQueryGroup},
    {"GetSessionPlayers", &KelNet::ScriptGetSessionPlayers},
    {"GetSessionPlayersNumber", &KelNet::ScriptGetSessionPlayersNumber},
    {"GetLocalPlayer", &KelNet::ScriptGetLocalPlayer},
    {"GetBroadcastTimeOut", &KelNet::ScriptGetBroadcastTimeOut},
    {nullptr, nullptr},
};
// Constructed during static initialization, which hands over the method table before main runs.
const Core::ScriptClass<KelNet> s_kelNetScript("KelNet", kKelNetScriptMethods);

} // namespace

} // namespace Brightloom
