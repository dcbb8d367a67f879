// The small records of a network session: the players taking part, named groups of players (the
// facade's "All_Players" holds everyone) and the session announcements heard on the local network.
#pragma once

#include "core/Core_Object.h"
#include "network/Network_Address.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace Core {
class File;
}

namespace Input {
class Keyboard;
class Mouse;
}

namespace Brightloom {

// The wire record of one player: int32 id, host byte, the 16-byte IPv4 socket address, the name
// with its terminator.
struct PlayerRecord {
    std::int32_t id = 0;
    bool host = false;
    Network::NetAddress address;
    std::string name;

    static constexpr int kFixedBytes = 21;
    // Appends the record to bytes.
    void Write(std::vector<std::uint8_t>& bytes) const;
    // Writes the record of the fields at `out`, which holds kFixedBytes + name.size() + 1 bytes at
    // least; allocates nothing.
    static void WriteFields(std::uint8_t* out, std::int32_t id, bool host, const Network::NetAddress& address,
        std::string_view name);
};

class KelPlayer : public Core::Object {
public:
    static const char ScriptClassName[];

    KelPlayer() = default;
    KelPlayer(const std::string& name, bool isLocal, bool isHost, const Network::NetAddress& address);
    ~KelPlayer() override;

    const char* GetClassName() const override { return "Brightloom::KelPlayer"; }
    std::size_t GetSize() const override { return sizeof(KelPlayer); }
    const char* GetScriptClassName() const override { return ScriptClassName; }

    // The keyboard that drives the player: the game's own for the local host player, else the
    // network-fed one the server gave it (null on a client).
    Core::Ptr<Input::Keyboard> GetKeyboard() const;
    Core::Ptr<Input::Mouse> GetMouse() const;
    void SetRemoteDevices(Core::Ptr<Input::Keyboard> keyboard, Core::Ptr<Input::Mouse> mouse);

    PlayerRecord WriteRecord() const;
    // The record at `out` (kFixedBytes + maximumName + 1 bytes at least), the name cut at
    // maximumName bytes, allocating nothing; the bytes written.
    std::size_t WriteRecordTo(std::uint8_t* out, std::size_t maximumName) const;
    void ReadRecord(const PlayerRecord& record);

    const std::string& GetName() const { return m_name; }
    std::int32_t GetID() const { return m_id; }
    void SetID(std::int32_t id) { m_id = id; }
    bool IsLocal() const { return m_isLocal; }
    bool IsHost() const { return m_isHost; }
    const Network::NetAddress& GetAddress() const { return m_address; }
    void SetAddress(const Network::NetAddress& address) { m_address = address; }
    bool HasSnapshot() const { return m_snapshotReceived; }
    void SetSnapshotReceived(bool received) { m_snapshotReceived = received; }
    double GetPingTime() const { return m_pingTime; }
    void SetPingTime(double milliseconds) { m_pingTime = milliseconds; }
    // The player has left its session (or the session ended): it is in no group again and nothing
    // goes to its address, whoever still holds it.
    bool HasLeft() const { return m_left; }
    void MarkLeft() { m_left = true; }

    int ScriptGetName(lua_State* state);
    int ScriptIsLocal(lua_State* state);
    int ScriptIsHost(lua_State* state);
    int ScriptGetID(lua_State* state);
    int ScriptGetPingTime(lua_State* state);

private:
    Core::Ptr<Input::Keyboard> m_keyboard;
    Core::Ptr<Input::Mouse> m_mouse;
    std::string m_name;
    std::int32_t m_id = 0;
    bool m_isLocal = false;
    bool m_isHost = false;
    Network::NetAddress m_address;
    bool m_snapshotReceived = false;
    double m_pingTime = 0.0;
    bool m_left = false;
};

class KelGroup : public Core::Object {
public:
    static const char ScriptClassName[];

    KelGroup(const std::string& name, KelPlayer* owner);
    ~KelGroup() override;

    const char* GetClassName() const override { return "Brightloom::KelGroup"; }
    // The number of members.
    std::size_t GetSize() const override { return m_members.size(); }
    const char* GetScriptClassName() const override { return ScriptClassName; }

    // False for null, for a player that has left its session and for an id already among the
    // members; members stay sorted by id.
    bool AddPlayer(KelPlayer* player);
    // Room for `count` members in all, so that adding players up to that many allocates nothing.
    void ReserveRoom(std::size_t count) { m_members.reserve(count); }
    // The first member with that id / name.
    bool RemovePlayer(std::int32_t id);
    bool RemovePlayer(const std::string& name);
    // Takes out that player itself; allocates nothing.
    void RemoveMember(const KelPlayer* player) noexcept;
    void RemoveAll();
    KelPlayer* FindPlayerByID(std::int32_t id) const;
    KelPlayer* FindPlayerByName(const std::string& name) const;
    KelPlayer* FindPlayerByAddress(const Network::NetAddress& address) const;
    bool HasPlayerID(const KelPlayer* player) const;
    // A copy, so that the caller may send while the list changes.
    std::vector<Core::Ptr<KelPlayer>> GetPlayers() const { return m_members; }
    // The members themselves, for a walk that changes no group and may allocate nothing.
    const std::vector<Core::Ptr<KelPlayer>>& GetMembers() const { return m_members; }
    void SortPlayers();

    const std::string& GetName() const { return m_name; }
    std::int32_t GetID() const { return m_id; }
    void SetID(std::int32_t id) { m_id = id; }
    KelPlayer* GetOwner() const { return m_owner.Get(); }
    void SetOwner(KelPlayer* owner) { m_owner = owner; }
    // Server: the id of the player whose GroupCreated made the group (0: the game made it). Such a
    // group goes with that player; one the game made stays, whatever its owner.
    std::int32_t GetAnnouncerID() const { return m_announcerId; }
    void SetAnnouncerID(std::int32_t id) { m_announcerId = id; }

    // The process-wide group id counter; the first group made gets 1.
    static std::int32_t TakeGroupId();

    int ScriptGetName(lua_State* state);
    int ScriptGetID(lua_State* state);
    int ScriptGetOwner(lua_State* state);
    int ScriptAddPlayer(lua_State* state);
    int ScriptRemovePlayer(lua_State* state);
    int ScriptQueryPlayer(lua_State* state);
    int ScriptGetSize(lua_State* state);

private:
    std::string m_name;
    std::int32_t m_id = 0;
    Core::Ptr<KelPlayer> m_owner;
    std::vector<Core::Ptr<KelPlayer>> m_members;
    std::int32_t m_announcerId = 0;
};

// A session announcement heard on the local network, kept by value.
struct KelBroadcast {
    std::string hostName;  // the session name
    std::string networkId; // the game name of the announcing session
    Network::NetAddress hostAddress;
    std::int32_t maximumPlayers = 0;
    std::int32_t players = 0;
    float age = 0.0f; // seconds since it was last heard
    bool passwordProtected = false;

    virtual ~KelBroadcast() = default;
    virtual void* GetScript() { return nullptr; }
    // Pushes a copy owned by the script.
    virtual void PushToScript(lua_State* state) { PushCopyToScript(state); }
    int PushCopyToScript(lua_State* state) const;

    const std::string& GetNetworkID() const { return networkId; }
    const std::string& GetHostName() const { return hostName; }
    Network::NetAddress GetAddress() const { return hostAddress; }
};

// What a script holds of an announcement: a plain copy that the collector frees with its value.
// Names longer than the copy holds are cut (announcements never carry such names: the reader
// refuses them).
struct KelBroadcastScriptCopy {
    static constexpr std::size_t kTextBytes = 256;
    char hostName[kTextBytes];
    char networkId[kTextBytes];
    sockaddr_in address;
    std::int32_t maximumPlayers;
    std::int32_t players;
    bool passwordProtected;

    static KelBroadcastScriptCopy From(const KelBroadcast& announcement);
    Network::NetAddress GetAddress() const;
};

} // namespace Brightloom
