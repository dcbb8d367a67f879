/*
 * Holds the players and groups of a network session, writes players as wire records, and exposes
 * players, groups and session announcements to Lua. A KelGroup keeps its members in ascending id
 * order, restored by each AddPlayer, and its lookups are linear searches by id, name or address.
 * The script methods are thin wrappers over the same C++ methods, reached through the method
 * tables. Announcements reach scripts as fixed-size copies, detached from the KelBroadcast they
 * were made from.
 */
#include "framework/Brightloom_NetworkPlayers.h"

#include "app/Engine_RenderingApplication.h"
#include "core/Core_Bytes.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <lua.hpp>

namespace Brightloom {

namespace {

// Shared by all groups in the process and atomic, so concurrent constructions get different ids.
// It holds the last id given out.
std::atomic<std::int32_t> g_groupIdCounter{0};
// The variable exists for its initializer, which registers the reset during static initialization.
// After a reset the next group gets id 1 again.
[[maybe_unused]] const bool g_groupIdReset = Core::RegisterStateReset([] { g_groupIdCounter = 0; });

// Cuts the text to kTextBytes - 1 bytes so that the terminator fits. The cut counts bytes, so it
// can fall inside a multi-byte character.
void CopyText(char (&target)[KelBroadcastScriptCopy::kTextBytes], const std::string& text)
{
    const std::size_t count = std::min(text.size(), KelBroadcastScriptCopy::kTextBytes - 1);
    std::memcpy(target, text.data(), count);
    target[count] = '\0';
}

} // namespace

// --- player record -------------------------------------------------------------------------------

void PlayerRecord::Write(std::vector<std::uint8_t>& bytes) const
{
    // The old size is kept as an offset, not a pointer, because resize may move the buffer. A
    // player named "Bob" adds 21 + 3 + 1 = 25 bytes after what is already there.
    const std::size_t at = bytes.size();
    bytes.resize(at + kFixedBytes + name.size() + 1);
    WriteFields(bytes.data() + at, id, host, address, name);
}

// Fills a buffer the caller has sized: out needs kFixedBytes + name.size() + 1 bytes, and nothing
// here checks that. The id takes bytes 0 to 3, the host flag byte 4, the address bytes 5 to 20,
// and the name starts at 21. ReadPlayerRecord expects the same order.
void PlayerRecord::WriteFields(std::uint8_t* out, std::int32_t id, bool host, const Network::NetAddress& address,
    std::string_view name)
{
    Core::StoreLittleEndian32(id, out);
    out[4] = host ? 1 : 0;
    sockaddr_in wire{};
    wire.sin_family = AF_INET;
    wire.sin_port = address.address.sin_port;
    wire.sin_addr = address.address.sin_addr;
    // Stops the build if the address size and kFixedBytes drift apart, since the name's offset
    // depends on both.
    static_assert(5 + sizeof(wire) == kFixedBytes);
    std::memcpy(out + 5, &wire, sizeof(wire));
    std::memcpy(out + kFixedBytes, name.data(), name.size());
    out[kFixedBytes + name.size()] = 0;
}

// --- player --------------------------------------------------------------------------------------

const char KelPlayer::ScriptClassName[] = "KelPlayer";

KelPlayer::KelPlayer(const std::string& name, bool isLocal, bool isHost, const Network::NetAddress& address)
    : m_name(name), m_isLocal(isLocal), m_isHost(isHost), m_address(address)
{
}

KelPlayer::~KelPlayer() = default;

// The local host uses the application's own keyboard, and gets an empty pointer while there is no
// application. Any other player, including a local one who is not the host, gets the device stored
// by SetRemoteDevices.
Core::Ptr<Input::Keyboard> KelPlayer::GetKeyboard() const
{
    if (m_isLocal && m_isHost) {
        Engine::RenderingApplication* application = Engine::RenderingApplication::GetInstance();
        return application ? application->GetKeyboard() : Core::Ptr<Input::Keyboard>();
    }
    return m_keyboard;
}

Core::Ptr<Input::Mouse> KelPlayer::GetMouse() const
{
    // Same choice as in GetKeyboard; keep the two conditions in step, or a player could end up
    // with devices from different sources.
    if (m_isLocal && m_isHost) {
        Engine::RenderingApplication* application = Engine::RenderingApplication::GetInstance();
        return application ? application->GetMouse() : Core::Ptr<Input::Mouse>();
    }
    return m_mouse;
}

// Replaces both devices at once. For a local host the stored pair has no effect, because the
// getters go to the application first.
void KelPlayer::SetRemoteDevices(Core::Ptr<Input::Keyboard> keyboard, Core::Ptr<Input::Mouse> mouse)
{
    m_keyboard = std::move(keyboard);
    m_mouse = std::move(mouse);
}

PlayerRecord KelPlayer::WriteRecord() const
{
    PlayerRecord record;
    record.id = m_id;
    record.host = m_isHost;
    record.address = m_address;
    record.name = m_name;
    return record;
}

// Writes the record straight into the caller's memory and returns the bytes used. out must have
// room for kFixedBytes + maximumName + 1 bytes. A 300-byte name with a maximum of 255 is cut and
// gives 21 + 255 + 1 = 277.
std::size_t KelPlayer::WriteRecordTo(std::uint8_t* out, std::size_t maximumName) const
{
    const std::string_view name(m_name.data(), std::min(m_name.size(), maximumName));
    PlayerRecord::WriteFields(out, m_id, m_isHost, m_address, name);
    return PlayerRecord::kFixedBytes + name.size() + 1;
}

// Takes over the identity in the record but leaves m_isLocal, the devices and the ping time alone.
// The id may change, and groups already holding this player are not re-sorted by this, so their
// order can go stale until SortPlayers runs.
void KelPlayer::ReadRecord(const PlayerRecord& record)
{
    m_id = record.id;
    m_isHost = record.host;
    m_address = record.address;
    m_address.SetHostTextFromAddress();
    m_name = record.name;
}

int KelPlayer::ScriptGetName(lua_State* state)
{
    lua_pushlstring(state, m_name.data(), m_name.size());
    return 1;
}

int KelPlayer::ScriptIsLocal(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_isLocal);
}

int KelPlayer::ScriptIsHost(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_isHost);
}

int KelPlayer::ScriptGetID(lua_State* state)
{
    lua_pushnumber(state, m_id);
    return 1;
}

int KelPlayer::ScriptGetPingTime(lua_State* state)
{
    lua_pushnumber(state, m_pingTime);
    return 1;
}

// The null pair ends the table, so new methods go above it.
const Core::ScriptMethodRecord<KelPlayer> kKelPlayerScriptMethods[] = {
    {"GetName", &KelPlayer::ScriptGetName},
    {"IsLocal", &KelPlayer::ScriptIsLocal},
    {"IsHost", &KelPlayer::ScriptIsHost},
    {"GetID", &KelPlayer::ScriptGetID},
    {"GetPingTime", &KelPlayer::ScriptGetPingTime},
    {nullptr, nullptr},
};
static const Core::ScriptClass<KelPlayer> s_kelPlayerScript(KelPlayer::ScriptClassName, kKelPlayerScriptMethods);

// --- group ---------------------------------------------------------------------------------------

const char KelGroup::ScriptClassName[] = "KelGroup";

std::int32_t KelGroup::TakeGroupId()
{
    // Increments before returning, so the first id is 1 and 0 is not given out at the start.
    return ++g_groupIdCounter;
}

// Takes a new id for each group constructed. Naming an owner does not make that player a member;
// that takes a separate AddPlayer.
KelGroup::KelGroup(const std::string& name, KelPlayer* owner) : m_name(name), m_id(TakeGroupId()), m_owner(owner)
{
}

KelGroup::~KelGroup() = default;

// Orders members by ascending id; adding 2 to members 1 and 4 gives 1, 2, 4. Equal ids would keep
// their relative order.
void KelGroup::SortPlayers()
{
    std::stable_sort(m_members.begin(), m_members.end(),
        [](const Core::Ptr<KelPlayer>& a, const Core::Ptr<KelPlayer>& b) { return a->GetID() < b->GetID(); });
}

bool KelGroup::AddPlayer(KelPlayer* player)
{
    // Refuses null, a player who has left, and an id already present, even if it belongs to
    // another KelPlayer object. The null test must stay first because the others use the pointer.
    if (!player || player->HasLeft() || FindPlayerByID(player->GetID()))
        return false;
    m_members.emplace_back(player);
    SortPlayers();
    return true;
}

bool KelGroup::RemovePlayer(std::int32_t id)
{
    const auto found = std::find_if(m_members.begin(), m_members.end(),
        [id](const Core::Ptr<KelPlayer>& member) { return member->GetID() == id; });
    if (found == m_members.end())
        return false;
    // Erasing keeps the remaining members in order, so no sort is needed.
    m_members.erase(found);
    return true;
}

// Names need not be unique in a group. Just the first match goes, which in sorted order is the one
// with the lowest id.
bool KelGroup::RemovePlayer(const std::string& name)
{
    const auto found = std::find_if(m_members.begin(), m_members.end(),
        [&name](const Core::Ptr<KelPlayer>& member) { return member->GetName() == name; });
    if (found == m_members.end())
        return false;
    m_members.erase(found);
    return true;
}

// Matches the object itself, not its id, so another object with the same id stays. A player who is
// not a member is ignored.
void KelGroup::RemoveMember(const KelPlayer* player) noexcept
{
    std::erase_if(m_members, [player](const Core::Ptr<KelPlayer>& member) { return member.Get() == player; });
}

// Empties the member list; name, id and owner stay, so the group can be filled again.
void KelGroup::RemoveAll()
{
    m_members.clear();
}

// Returns a plain pointer to an object the group holds; a caller that keeps it past the member's
// removal needs its own reference.
KelPlayer* KelGroup::FindPlayerByID(std::int32_t id) const
{
    for (const Core::Ptr<KelPlayer>& member : m_members)
        if (member->GetID() == id)
            return member.Get();
    return nullptr;
}

KelPlayer* KelGroup::FindPlayerByName(const std::string& name) const
{
    for (const Core::Ptr<KelPlayer>& member : m_members)
        if (member->GetName() == name)
            return member.Get();
    return nullptr;
}

// Port and host must both match, which tells apart players who share a host address.
KelPlayer* KelGroup::FindPlayerByAddress(const Network::NetAddress& address) const
{
    for (const Core::Ptr<KelPlayer>& member : m_members)
        if (member->GetAddress().SamePortAndHost(address))
            return member.Get();
    return nullptr;
}

// Asks whether the id is present, not this very object: a different KelPlayer with the same id
// also gives true.
bool KelGroup::HasPlayerID(const KelPlayer* player) const
{
    return player && FindPlayerByID(player->GetID()) != nullptr;
}

int KelGroup::ScriptGetName(lua_State* state)
{
    lua_pushlstring(state, m_name.data(), m_name.size());
    return 1;
}

int KelGroup::ScriptGetID(lua_State* state)
{
    lua_pushnumber(state, m_id);
    return 1;
}

int KelGroup::ScriptGetOwner(lua_State* state)
{
    // Scripts get nil for a group without an owner, so the call still returns one value.
    if (!m_owner) {
        lua_pushnil(state);
        return 1;
    }
    m_owner->PushToScript(state);
    return 1;
}

int KelGroup::ScriptAddPlayer(lua_State* state)
{
    KelPlayer* player = Core::HasScriptArguments(state) ? Core::ToScriptObject<KelPlayer>(state, 1) : nullptr;
    // A missing or unusable argument returns no value at all, whereas a player that AddPlayer
    // refuses returns false.
    if (!player)
        return 0;
    return Core::PushScriptBoolean(state, AddPlayer(player));
}

int KelGroup::ScriptRemovePlayer(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    bool removed = false;
    // Tests the actual Lua type, because lua_isnumber would also accept numeric strings. Here 7
    // removes by id and "7" removes the player of that name.
    if (lua_type(state, 1) == LUA_TNUMBER)
        removed = RemovePlayer(Core::CheckScriptInteger(state, 1));
    else
        removed = RemovePlayer(std::string(Core::CheckScriptString(state, 1)));
    return Core::PushScriptBoolean(state, removed);
}

int KelGroup::ScriptQueryPlayer(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    KelPlayer* player = nullptr;
    // Chooses between id and name as ScriptRemovePlayer does. An unknown player gives nil, a call
    // without arguments gives nothing.
    if (lua_type(state, 1) == LUA_TNUMBER)
        player = FindPlayerByID(Core::CheckScriptInteger(state, 1));
    else
        player = FindPlayerByName(Core::CheckScriptString(state, 1));
    if (!player) {
        lua_pushnil(state);
        return 1;
    }
    player->PushToScript(state);
    return 1;
}

int KelGroup::ScriptGetSize(lua_State* state)
{
    lua_pushnumber(state, static_cast<double>(m_members.size()));
    return 1;
}

const Core::ScriptMethodRecord<KelGroup> kKelGroupScriptMethods[] = {
    {"GetName", &KelGroup::ScriptGetName},
    {"GetID", &KelGroup::ScriptGetID},
    {"GetOwner", &KelGroup::ScriptGetOwner},
    {"AddPlayer", &KelGroup::ScriptAddPlayer},
    {"RemovePlayer", &KelGroup::ScriptRemovePlayer},
    {"QueryPlayer", &KelGroup::ScriptQueryPlayer},
    {"GetSize", &KelGroup::ScriptGetSize},
    {nullptr, nullptr},
};
static const Core::ScriptClass<KelGroup> s_kelGroupScript(KelGroup::ScriptClassName, kKelGroupScriptMethods);

// --- announcement --------------------------------------------------------------------------------

KelBroadcastScriptCopy KelBroadcastScriptCopy::From(const KelBroadcast& announcement)
{
    KelBroadcastScriptCopy copy{};
    CopyText(copy.hostName, announcement.hostName);
    CopyText(copy.networkId, announcement.networkId);
    copy.address = announcement.hostAddress.address;
    copy.maximumPlayers = announcement.maximumPlayers;
    copy.players = announcement.players;
    copy.passwordProtected = announcement.passwordProtected;
    return copy;
}

Network::NetAddress KelBroadcastScriptCopy::GetAddress() const
{
    Network::NetAddress result;
    result.address = address;
    // The copy carries no host text, so it is derived again from the numeric address on each call.
    result.SetHostTextFromAddress();
    return result;
}

int KelBroadcast::PushCopyToScript(lua_State* state) const
{
    // The class name matches the one given to s_kelBroadcastScript below; change both together so
    // that the pushed copy finds its methods.
    return Core::PushOwnedScriptObject(state, KelBroadcastScriptCopy::From(*this), "KelBroadcast");
}

namespace {

int BroadcastGetNetworkID(KelBroadcastScriptCopy& self, lua_State* state)
{
    // lua_pushstring reads up to a zero byte, which CopyText guarantees within the array.
    lua_pushstring(state, self.networkId);
    return 1;
}

int BroadcastGetHostName(KelBroadcastScriptCopy& self, lua_State* state)
{
    lua_pushstring(state, self.hostName);
    return 1;
}

int BroadcastGetSessionMaxPlayers(KelBroadcastScriptCopy& self, lua_State* state)
{
    lua_pushnumber(state, self.maximumPlayers);
    return 1;
}

int BroadcastGetSessionPlayersNumber(KelBroadcastScriptCopy& self, lua_State* state)
{
    lua_pushnumber(state, self.players);
    return 1;
}

int BroadcastIsPasswordProtected(KelBroadcastScriptCopy& self, lua_State* state)
{
    return Core::PushScriptBoolean(state, self.passwordProtected);
}

// These are free functions that receive the copy as self, unlike the member functions in the
// player and group tables. The null pair again ends the list.
const Core::ScriptFunctionRecord<KelBroadcastScriptCopy> kKelBroadcastScriptMethods[] = {
    {"GetNetworkID", &BroadcastGetNetworkID},
    {"GetHostName", &BroadcastGetHostName},
    {"GetSessionMaxPlayers", &BroadcastGetSessionMaxPlayers},
    {"GetSessionPlayersNumber", &BroadcastGetSessionPlayersNumber},
    {"IsPasswordProtected", &BroadcastIsPasswordProtected},
    {nullptr, nullptr},
};
const Core::ScriptClass<KelBroadcastScriptCopy> s_kelBroadcastScript("KelBroadcast", kKelBroadcastScriptMethods);

} // namespace

} // namespace Brightloom
