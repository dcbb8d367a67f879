// The framework's network facade: the one object through which the game, its levels and its
// objects see the network. The game owns exactly one (not counted), steps it once per frame and
// destroys it at shut-down.
//
// The facade runs at most one session of the socket engine at a time. Without a session every
// question has its quiet answer: not a network game, not the server, no local player, nothing to
// shut down, nothing sent, no announcements heard.
#pragma once

#include "network/Network_Address.h"
#include "network/Network_Manager.h"

#include <cstdint>
#include <list>
#include <string>

struct lua_State;

namespace Brightloom {

class GameObject;
class KelGroup;
class KelPlayer;

// A session announcement heard on the local network, kept by value.
struct KelBroadcast {
    std::string hostName;   // the session name
    std::string networkId;  // the game name of the announcing session
    Network::NetAddress hostAddress;
    std::int32_t maximumPlayers = 0;
    std::int32_t players = 0;
    float age = 0.0f;       // seconds since it was last heard
    bool passwordProtected = false;

    const std::string& GetNetworkID() const { return networkId; }
    Network::NetAddress GetAddress() const { return hostAddress; }
};

class KelNet {
public:
    // Starts the socket engine's manager; no session runs.
    KelNet();
    virtual ~KelNet();
    KelNet(const KelNet&) = delete;
    KelNet& operator=(const KelNet&) = delete;

    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    // The per-frame tick; nothing happens while no session runs.
    virtual void Update(float dt);

    // Ends the running session; false when none ran.
    bool NetworkShutdown();
    // A local player exists and, on the server, its session has started, on a client, its join
    // was accepted.
    bool IsNetworkGame() const;
    bool IsServer() const { return m_isServer; }
    // Clears the keyboards of the session's remote players; called once per frame before Update.
    void ResetPlayerKeyboards(float dt);
    // Sends a typed message to a group (null: all players) or, from a client, to the server;
    // false without a session to send in.
    bool SendToGroup(std::int32_t kind, const void* data, int size, KelGroup* group, bool reliable);
    // Forgets the registered prototype objects.
    void ClearBaseNetObjects();
    // Replicates an object of the layer with that index for the owner (null: the server); false
    // without a session that serves it.
    bool AddNetObject(GameObject* object, std::int32_t layerIndex, KelPlayer* owner);
    // Ends an object's replication; false without a session that serves it.
    bool RemoveNetObject(GameObject* object);
    // The registered prototype of that name; null without a session.
    GameObject* FindBaseNetObject(const std::string& name) const;

    KelPlayer* GetLocalPlayer() const { return m_localPlayer; }
    const std::string& GetNetworkID() const { return m_networkId; }
    const std::list<KelBroadcast>& GetBroadcasts() const { return m_broadcasts; }
    bool IsManagerStarted() const { return m_managerStarted; }
    Network::Kel_Network_Manager& GetManager() { return m_manager; }

private:
    Network::Kel_Network_Manager m_manager;
    Network::Kel_Session* m_session = nullptr;
    bool m_managerStarted = false;
    bool m_isServer = false;
    bool m_started = false;
    bool m_joined = false;
    std::list<KelBroadcast> m_broadcasts;
    KelPlayer* m_localPlayer = nullptr;
    std::string m_networkId;
};

} // namespace Brightloom
