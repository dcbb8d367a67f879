// The framework's network facade: the one object through which the game, its levels and its
// objects see the network. The game owns exactly one (not counted), steps it once per frame and
// destroys it at shut-down.
//
// The facade runs at most one session of the socket engine per process, as the server (hosting:
// TCP listener key 2, UDP key 4, the announcement broadcast) or as a client (announcement listener
// key 1; once joined, TCP key 3 to the host and UDP key 5). Without a session every question has
// its quiet answer: not a network game, not the server, no local player, nothing to shut down,
// nothing sent. Everything runs on the main thread: the engine's events are polled once per frame
// and the handlers, notifications and game hooks run inside that poll.
//
// Peers are not trusted. Every message goes through a bounded reader and is dropped whole when it
// is short, ragged or oversized; each kind is taken only in the role and on the channel it belongs
// to. The server knows a player by its connection (the address the engine reports, never the
// address a record claims); a player's UDP socket shares its TCP socket's address and port, so the
// same address identifies it on both channels. A connection becomes a player only through its
// first message, a JoinRequest that is taken; any other first message, a refused request or a
// message after it closes the connection, and one that has not asked within kJoinTimeoutMs is
// closed by the engine, which also keeps connections that have not asked to kMaxJoiningConnections
// (and kMaxJoiningConnectionsPerAddress from one address; fewer when the process may open few
// descriptors) apart from the players. The engine reads
// nothing of a connection but its first message (at most kMaxJoinRequestBytes) until the request
// is taken, and on its own thread closes those whose first message is no join request and answers
// a wrong password while the session has room, so neither waits for a busy frame nor holds a place
// a real join needs. A connection whose
// request has arrived is never pushed out by newcomers, and a player is announced (to the game and
// to the others) only once its request is taken and its connection is still there. Every later
// message must come from a joined player's address and name
// that player in its id fields. A client takes messages only from its host (announcements aside),
// and an announcement must name the address it came from; so a host announces, and listens at, the
// address of its interface that reaches the broadcast destination, whatever its host name resolves
// to. Peers can neither end another player's objects or groups nor make a machine create a class
// it has no prototype for. Memory that runs out while a message is taken (std::bad_alloc) ends a
// client's session with its host, and costs a server's player its place, the reason on the log;
// the program goes on. A message that memory refuses part way changes nothing else: what can fail is
// made before anything changes, and the end of a session and a player's leave never fail (see
// NotifyInTeardown).
//
// The game's notifications may end the session (NetworkShutdown), and start or host another (the
// game's NetworkStart and HostNetworkGame, through RunWhenIdle): the work then waits until the
// facade's operation under way (a tick, a join, hosting or the notification itself) is over, since
// the engine cannot stop a session from inside its own events and the operation still uses it. Such
// work runs in the order it was asked for, as it would have run at once from outside.
//
// Settings (environment, read when a session starts): VW_NETWORK_HOST, the address the session
// uses as this machine's (else the host-name lookup), and VW_NETWORK_BROADCAST, the destination of
// the announcements (else the one derived from the host address). The address announced is the
// one of the interface that reaches that destination; with the usual settings, the same.
#pragma once

#include "core/Core_Memory.h"
#include "core/Core_ScriptLife.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_NetworkMessages.h"
#include "framework/Brightloom_NetworkPlayers.h"
#include "network/Network_Address.h"
#include "network/Network_Manager.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct lua_State;

namespace Brightloom {

class GameObject;
class NetworkFile;

class KelNet {
public:
    static constexpr const char* kHostSetting = "VW_NETWORK_HOST";
    static constexpr const char* kBroadcastSetting = "VW_NETWORK_BROADCAST";
    // Socket keys.
    static constexpr int kAnnouncementKey = 1;
    static constexpr int kServerTcpKey = 2;
    static constexpr int kClientTcpKey = 3;
    static constexpr int kServerUdpKey = 4;
    static constexpr int kClientUdpKey = 5;
    static constexpr std::int32_t kAllPlayersGroupId = 1;
    // Caps against peers.
    static constexpr std::size_t kMaxAnnouncements = 64;
    static constexpr std::size_t kMaxGroups = 1024;
    static constexpr std::size_t kMaxGroupsPerPlayer = 32;
    static constexpr std::size_t kMaxPlayers = 256;
    // Connections that have not asked to join at most, in all and from one address, and how long
    // one may take to ask, in ms. Silent connections from many addresses make room for each other, so
    // under a flood of R connections a second a join has about kMaxJoiningConnections / R seconds to
    // send its request (0.9 s at 280 a second); one whose request has arrived is safe. A connection
    // whose request has begun to arrive but not ended ranks with the silent ones.
    static constexpr int kMaxJoiningConnections = 256;
    static constexpr int kMaxJoiningConnectionsPerAddress = 8;
    static constexpr int kJoinTimeoutMs = 5000;
    // Hosting sizes both caps (the joining one and the engine's cap on connections that joined or
    // asked) from the descriptors the process may open, raising its soft limit toward the hard one
    // where allowed: it keeps kDescriptorReserve of them for the rest of the game, and one in
    // kDescriptorHeadroom of the others for connections on their way out; of what is left, half at
    // most, and no more than the caps above, for connections that have not asked. With the usual
    // limit of 1,024 the caps are whole; at 128, about 40 of each.
    static constexpr int kDescriptorReserve = 16;
    static constexpr int kDescriptorHeadroom = 8;

    // Starts the socket engine's manager and makes "All_Players"; no session runs.
    KelNet();
    virtual ~KelNet();
    KelNet(const KelNet&) = delete;
    KelNet& operator=(const KelNet&) = delete;

    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    // The per-frame tick; nothing happens while no session runs.
    virtual void Update(float dt);

    // Sessions.
    bool Start(bool isHost, NetMessageCallback callback, const std::string& sessionName, const std::string& password,
        int timeBudget, int idleLimit, int sendsPerSecond, int announcementPort, int hostPort);
    // Ends the running session and starts a client listening for announcements of the network id in
    // its place, as NetworkShutdown and Start would; what can fail is made before the running
    // session ends, so a start that fails (memory running out included) leaves it as it was.
    bool StartListeningInPlace(NetMessageCallback callback, const std::string& networkId, int timeBudget,
        int idleLimit, int sendsPerSecond, int announcementPort, int hostPort);
    bool BeginHosting(const std::string& playerName, int maximumPlayers, int broadcastKind, float broadcastInterval);
    // What a hosted session is: its name and password, the local player's name, the players it
    // takes and how it announces itself.
    struct HostSettings {
        std::string sessionName;
        std::string password;
        std::string playerName;
        int maximumPlayers = 0;
        int broadcastKind = 0;
        float broadcastInterval = 0.0f;
    };
    // Ends the running session and hosts one in its place, as NetworkShutdown, Start and
    // BeginHosting would; the new session hosts, announces itself and has its local player before
    // the running one ends, so memory that runs out leaves that one as it was.
    bool StartHostingInPlace(NetMessageCallback callback, const HostSettings& settings, int timeBudget, int idleLimit,
        int sendsPerSecond, int announcementPort, int hostPort);
    bool JoinNetworkGame(const std::string& playerName, const Network::NetAddress& hostAddress,
        const std::string& password);
    // Ends the running session (from inside a notification, once the operation under way is over);
    // false when none ran.
    bool NetworkShutdown();
    // True inside an operation of the facade or a delivery of its session's events, where the session
    // cannot end.
    bool IsBusy() const;
    // Runs the work now or, when busy, once the outermost operation is over, after the work asked
    // for before it.
    void RunWhenIdle(std::function<void()> work);
    // A local player exists and, on the server, its session has started, on a client, its join
    // was accepted.
    bool IsNetworkGame() const;
    bool IsServer() const { return m_isServer; }
    bool IsStarted() const { return m_started; }
    bool IsJoined() const { return m_joined; }
    bool HasSession() const { return m_session != nullptr; }
    // The facade whose session runs, or null.
    static KelNet* GetCurrent();
    // The process-wide player id counter; the first id handed out is 1.
    static std::int32_t TakePlayerId();
    // The process-wide object number counter; the first number handed out is 1.
    static std::int32_t TakeObjectNumber();
    // Clears the keyboards of the session's remote players; called once per frame before Update.
    void ResetPlayerKeyboards(float dt = 0.0f);
    bool OpenBroadcastListener();

    // Sending. A server's send to a group never fails for memory: a player whose connection cannot
    // keep a reliable message loses the connection, and the others are sent it.
    bool SendToGroup(std::int32_t kind, const void* data, int size, KelGroup* group, bool reliable);
    bool SendToPlayer(std::int32_t kind, const void* data, int size, KelPlayer* player, bool reliable);

    // Players entering and leaving.
    bool OnPlayerJoined(KelPlayer* player);
    bool OnPlayerLeft(KelPlayer* player);
    KelPlayer* QueryPlayerByID(std::int32_t id) const;
    KelPlayer* FindPlayerByName(const std::string& name) const;

    // Groups and text.
    bool CreateGroup(KelGroup* group);
    bool DestroyGroup(KelGroup* group);
    // The owner defaults (null) to the local player; groups without an owner match any.
    KelGroup* FindGroupByID(std::int32_t id, KelPlayer* owner = nullptr) const;
    KelGroup* FindGroupByName(const std::string& name, KelPlayer* owner = nullptr) const;
    bool SendTextMessage(bool reliable, const std::string& text, bool notifySelf);
    bool SendTextMessageToGroup(bool reliable, const std::string& text, KelGroup* group, bool notifySelf);
    bool SendTextMessageToPlayer(bool reliable, const std::string& text, KelPlayer* player, bool notifySelf);

    // Announcements.
    void StoreAnnouncement(const KelBroadcast& announcement);
    void AgeAnnouncements(float dt);

    // Replication. A client holds at most kMaxReplicas replicas, their names (object and script) at
    // most kMaxReplicaNameBytes each: the server sends every replicated object in a datagram of its
    // own each send interval, which no host keeps up beyond a few thousand objects, and the names
    // are as long as any name the framework sends. A host that passes a bound is left (the session
    // ends as when the host goes), the reason on the program's log; an update naming a replica past
    // the bound is dropped. A client applies a snapshot only in answer to a request of its own.
    static constexpr std::size_t kMaxReplicas = 4096;
    bool AddNetObject(GameObject* object, std::int32_t layerIndex, KelPlayer* owner);
    bool RemoveNetObject(GameObject* object);
    void RemoveAllNetObjects();
    // Forgets the replicated objects without touching their layers: a level change ends them
    // with their level, and neither side may keep objects whose layer is gone.
    void ForgetReplicatedObjects();
    void RemoveNetObjectsControlledBy(KelPlayer* player);
    bool AddBaseNetObject(GameObject* object, const std::string& name);
    GameObject* FindBaseNetObject(const std::string& name) const;
    void ClearBaseNetObjects();
    bool AddReplicatedObject(GameObject* object);
    bool RemoveReplicatedObject(GameObject* object);
    GameObject* FindNetObject(std::int32_t owner, std::int32_t number) const;
    void SendSnapshot(KelPlayer* player);
    // A client's request for the objects of its new level (after each level change).
    bool SendSnapshotRequest();

    // The session's event callbacks. Only the events of the facade's own session count: those of a
    // session being made beside it or undone reach no handler.
    static bool ServerEventHandler(Network::NetEvent* event);
    static bool ClientEventHandler(Network::NetEvent* event);
    // Test seam: while set (null: not), a ledger that takes the place of every peer's share for the
    // whole of the handling of its messages, a connection's join request on a server included.
    static void SetPeerLedger(Core::AllocationLedger* ledger) { s_peerLedger = ledger; }
    // Test seam: the peers' shares that exist, those of peers connected and those of peers gone
    // that something is still charged to.
    static std::size_t CountPeerShares();

    KelPlayer* GetLocalPlayer() const { return m_localPlayer.Get(); }
    KelGroup* GetAllPlayers() const { return m_allPlayers.Get(); }
    const std::vector<Core::Ptr<KelGroup>>& GetGroups() const { return m_groups; }
    const std::string& GetNetworkID() const { return m_networkId; }
    void SetNetworkID(const std::string& networkId) { m_networkId = networkId; }
    const std::list<KelBroadcast>& GetBroadcasts() const { return m_broadcasts; }
    const Network::NetAddress& GetHostAddress() const { return m_hostAddress; }
    const std::vector<Core::Ptr<GameObject>>& GetReplicatedObjects() const { return m_replicatedObjects; }
    const std::vector<Core::Ptr<GameObject>>& GetPrototypeObjects() const { return m_prototypeObjects; }
    int GetMeasuredSendsPerSecond() const { return m_measuredSendsPerSecond; }
    float GetBroadcastTimeOut() const { return m_broadcastTimeOut; }
    bool IsManagerStarted() const { return m_managerStarted; }
    Network::Kel_Network_Manager& GetManager() { return m_manager; }
    Network::Kel_Session* GetSession() const { return m_session; }

    // Script entries of the "KelNet" table.
    int ScriptAddBaseNetObject(lua_State* state);
    int ScriptRemoveNetObjectsControlledBy(lua_State* state);
    int ScriptCreateGroup(lua_State* state);
    int ScriptDestroyGroup(lua_State* state);
    int ScriptSendTextMessage(lua_State* state);
    int ScriptSendTextMessageToPlayer(lua_State* state);
    int ScriptSendDataMessage(lua_State* state);
    int ScriptSendDataMessageToPlayer(lua_State* state);
    int ScriptQueryPlayer(lua_State* state);
    int ScriptQueryGroup(lua_State* state);
    int ScriptGetSessionPlayers(lua_State* state);
    int ScriptGetSessionPlayersNumber(lua_State* state);
    int ScriptGetLocalPlayer(lua_State* state);
    int ScriptGetBroadcastTimeOut(lua_State* state);

private:
    KelGroup* FindGroup(const std::function<bool(const KelGroup&)>& matches, KelPlayer* owner) const;

    // Marks an operation of the facade under way; work asked for meanwhile runs as the outermost
    // one ends.
    class BusyScope {
    public:
        explicit BusyScope(KelNet& network);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        KelNet& m_network;
    };

    // The connection caps hosting sets, from the descriptors the process may still open.
    struct ConnectionCaps {
        int connections = 0; // accepted connections at once, those on their way out included
        int joining = 0;
        int settled = 0;
    };
    static ConnectionCaps FitConnectionCaps(int freeDescriptors);
    // Client: a session of the manager listening for announcements on the port, not yet the
    // facade's; null when it cannot start (nothing is left behind, memory running out included).
    Network::Kel_Session* OpenListeningSession(const std::string& sessionName, int announcementPort);
    void DestroyUnusedSession(Network::Kel_Session* session) noexcept;
    // Ends the running session, once the one to take its place is made.
    void EndRunningSession();
    // Makes the session (a server's, or a client's listening one) the facade's.
    void AdoptSession(Network::Kel_Session* session, bool isServer, NetMessageCallback callback, int timeBudget,
        int idleLimit, int sendsPerSecond, int announcementPort, int hostPort) noexcept;
    void SetSendRate(int sendsPerSecond) noexcept;
    // Where the session's announcements go: the setting, else the destination of the kind from the
    // session's host address.
    static Network::NetAddress GetBroadcastDestination(const Network::Kel_Session& session, int broadcastKind,
        int announcementPort);
    // Notifications to the game; the result of the callback (true without one).
    bool Notify(NetMessage* message);
    bool NotifySession(int kind);
    bool NotifyPlayer(int kind, KelPlayer* player);
    void DropLocalPlayer();
    // The player has left: it is a member of no registered group, and marked so that no group
    // takes it again and nothing is sent to it.
    void LeaveEveryGroup(KelPlayer& player) noexcept;
    // The session ends: every player of it leaves every registered group (the groups stay).
    void EmptyEveryGroup() noexcept;
    // Server: the groups a player announced with its GroupCreated (`player`; null: every player's)
    // go with it, as it leaves or the session ends; groups the game made stay, whatever their owner.
    void DropGroupsAnnouncedBy(const KelPlayer* player) noexcept;
    // The end of a session and what it notifies; neither fails (see NotifyInTeardown).
    void EndSessionOf(KelPlayer* player);
    void NotifyInTeardown(int kind, KelPlayer* player);
    // The notifications of a session's end, made as the session becomes a game so that its end
    // tells the game whatever memory does: SessionEnded, and PlayerExited of the local player.
    struct EndNotices {
        Core::Ptr<NetMessage> ended;
        Core::Ptr<NetMessage> localExited;
        void Make(const Network::NetAddress& hostAddress, KelPlayer* localPlayer);
    };
    EndNotices m_endNotices;
    // The PlayerExited of each player in the session, made as it entered.
    std::unordered_map<const KelPlayer*, Core::Ptr<NetMessage>> m_exitNotices;
    // Client without a join: its replicas leave their levels and it listens for announcements, where
    // the end of its session could not do that for memory.
    void FinishEndedSession();
    void DropReplicasOfEndedSession();
    void SendPings();
    void StorePingTime(std::int32_t playerId);
    void SendPingReply();
    void RefreshAnnouncement();
    // A full announcement list lets one entry go for the newcomer, or none (false): a session of
    // the game's own network id takes the place of another game's; otherwise the machine holding
    // the most entries of the newcomer's rank gives up its oldest, while it holds at least two more
    // than the newcomer's machine. So no stranger's announcements keep the game's sessions out.
    bool MakeRoomFor(const KelBroadcast& newcomer);
    std::vector<std::uint8_t> BuildCurrentAnnouncement(std::int32_t players) const;
    std::vector<std::uint8_t> BuildAnnouncementOf(const Network::Kel_Session* session,
        const Network::NetAddress& hostAddress, int maximumPlayers, std::int32_t players) const;
    void SendPlayerList(KelPlayer* player);
    // A text of the local player's to the player, or else to the group, naming the target id; the
    // game hears it too with notifySelf once it went.
    bool SendText(bool reliable, const std::string& text, std::int32_t target, KelGroup* group, KelPlayer* player,
        bool notifySelf);
    void SendObjectUpdates();
    void SendLevelName();
    void SendInput();
    bool SendRaw(int key, std::int32_t kind, const void* data, int size, const Network::NetAddress& to);
    // Server: sends to one remote player; never fails for memory (see SendToGroup).
    bool SendToMember(std::int32_t kind, const void* data, int size, const KelPlayer& member, bool reliable);

    // Message handling (Brightloom_NetworkHandlers.cpp).
    // The facade whose session the event is of, or null.
    static KelNet* OwnerOf(const Network::NetEvent* event);
    void HandleServerMessage(const Network::NetEvent& event);
    void HandleClientMessage(const Network::NetEvent& event);
    // True when the connection became a player; otherwise it was answered (or not) and must go.
    bool HandleJoinRequest(const Network::NetEvent& event);
    void HandleServerGroupCreated(KelPlayer* sender, const Network::NetEvent& event);
    void HandleServerGroupDestroyed(KelPlayer* sender, const Network::NetEvent& event);
    void HandleServerObjectDestroyed(KelPlayer* sender, const Network::NetEvent& event);
    void HandleServerText(KelPlayer* sender, const Network::NetEvent& event);
    void HandleServerInput(KelPlayer* sender, const Network::NetEvent& event);
    void HandleAnnouncement(const Network::NetEvent& event);
    void HandleJoinReply(const Network::NetEvent& event);
    void HandleClientPlayerRecord(const Network::NetEvent& event);
    void HandleClientText(const Network::NetEvent& event);
    void HandleClientData(const Network::NetEvent& event);
    void HandleLevelName(const Network::NetEvent& event);

    // Replication on the client (Brightloom_NetworkReplication.cpp).
    // Reads one entry (layer index, prototype name, object data) and queues the replica. The object
    // number is read ahead of the data: a replica already held, or one past kMaxReplicas, is decided
    // before the prototype is copied. Taken: the replica was made. Held: a replica of the number is
    // held already; nothing was made and the object data is left unread, so nothing after it can be
    // read. Ended: the entry cannot be read (no prototype or layer of it here, or bytes that do not
    // make an object), so nothing after it can be and the message ends. Refused: the replica passes
    // a bound; `error` says which.
    enum class EntryResult { Taken, Held, Ended, Refused };
    EntryResult CreateObjectFromEntry(NetworkFile& file, std::string& error);
    void HandleObjectCreated(const Network::NetEvent& event);
    void HandleSnapshot(const Network::NetEvent& event);
    void HandleObjectUpdate(const Network::NetEvent& event);
    void HandleClientObjectDestroyed(const Network::NetEvent& event);
    // The live replicated object of the number, whatever its owner, or null.
    GameObject* FindReplicaByNumber(std::int32_t number) const;
    // Takes the object out of the replicated objects and their index.
    void DropReplica(GameObject* object);
    // Takes the object out of the replicas' index and counts only; allocates nothing.
    void ForgetReplicaEntries(GameObject* object);
    // Notes that the replica's text, if it is a text, now holds `bytes` (kMaxReplicaTextBytesInAll).
    void CountReplicaText(const GameObject* object, std::size_t bytes);
    // Client: ends the session with a host that passed a bound, or whose message memory ran out
    // for, saying why on the log.
    void LeaveHost(std::string_view why);
    // Server: memory ran out while the event's message was taken: its sender leaves the session
    // (a connection that is no player yet is closed), the reason on the log.
    void LeavePlayerOutOfMemory(const Network::NetEvent& event);

    // What a host's messages make a client allocate (replicas and all they copy along), charged to
    // a share of the script memory of the session with that host: at most half the limit, so that a
    // hostile host fills its share and never the room the game's own scripts need while it is joined.
    // A message that would pass it ends the session with the host (memory ran out).
    // The script state a host's replicas take (their scripts' threads and chunks) counts in the
    // share too, held by each replica while the client keeps it. Each session with a host takes a
    // fresh share: what the game kept of a past host's messages stays charged to that session's
    // share, never to a later host's.
    // A server gives each player a share of its own in the same way while the player is connected:
    // half the limit split among the players the session takes (`parts`), so that the messages of
    // the players connected together take no more than half and one player's never takes another's.
    // A player's message that would pass it costs that player its place (LeavePlayerOutOfMemory).
    // What the game keeps of a peer's messages after the peer has gone (a chat log) stays charged to
    // the peer's share, which lives as long as anything is charged to it: the game's to bound. The
    // engine keeps nothing of its own charged to a peer gone, and frees a share of a peer gone once it
    // is empty (or gives it to a newcomer).
    class PeerShare final : public Core::AllocationLedger {
    public:
        bool Admits(std::size_t bytes) const override;
        // Nothing is charged to it and no replica's state counts in it.
        bool IsEmpty() const { return GetCharged() == 0 && stateHeld == 0; }
        std::size_t stateHeld = 0;
        std::size_t parts = 1;
        // The next retired share (SharePool).
        PeerShare* nextRetired = nullptr;
    };
    // The peers' shares that exist: those handed out (players connected, a client's session with
    // its host) and, retired, those of peers gone that something is still charged to. The retired
    // ones are linked through the shares themselves, so that a share goes back allocating nothing.
    struct SharePool {
        PeerShare* retired = nullptr;
        std::size_t existing = 0;
    };
    static SharePool& PeerShares();
    // A fresh share of `parts`: an empty share of a peer gone, or a new one; the other empty shares of
    // peers gone are freed.
    static PeerShare& TakeShare(std::size_t parts);
    // Hands back the share of a peer that has gone; it lives on while anything is charged to it.
    // Allocates nothing.
    static void RetireShare(PeerShare* share) noexcept;
    // Client: the share of the session with the host (one is taken when there is none), and its end.
    PeerShare& HostShare();
    void RetireHostShare() noexcept;
    PeerShare* m_hostShare = nullptr;
    // The ledger a peer's message is charged to: the share given, or the test seam's ledger.
    static Core::AllocationLedger* PeerLedger(Core::AllocationLedger* share)
    {
        return s_peerLedger ? s_peerLedger : share;
    }
    static inline Core::AllocationLedger* s_peerLedger = nullptr;
    // The state each replica's scripts took, and the share it counts in.
    struct ReplicaState {
        PeerShare* share = nullptr;
        std::size_t bytes = 0;
    };
    std::unordered_map<const GameObject*, ReplicaState> m_replicaStateBytes;
    static void GiveBackState(const ReplicaState& state);
    PeerShare& ShareOf(const KelPlayer& player);
    void ForgetPlayerShare(const KelPlayer& player);
    void ForgetPlayerShares();
    std::unordered_map<const KelPlayer*, PeerShare*> m_playerShares;

    Network::Kel_Network_Manager m_manager;
    Network::Kel_Session* m_session = nullptr;
    NetMessageCallback m_callback = nullptr;
    int m_idleLimit = 0;
    int m_timeBudget = 0;
    bool m_managerStarted = false;
    bool m_isServer = false;
    bool m_started = false;
    bool m_joined = false;
    // Client: the announcement listener is open.
    bool m_listening = false;
    std::uint16_t m_announcementPort = 0;
    std::uint16_t m_hostPort = 0;
    int m_broadcastKind = 0;
    float m_broadcastInterval = 0.0f;
    int m_maximumPlayers = 0;
    int m_sendsPerSecond = 1;
    int m_measuredSendsPerSecond = 1;
    int m_sendsThisSecond = 0;
    float m_sendInterval = 0.0f;
    float m_sendAccumulator = 0.0f;
    float m_secondAccumulator = 0.0f;
    std::list<KelBroadcast> m_broadcasts;
    float m_broadcastTimeOut = 0.5f;
    Core::Ptr<KelGroup> m_allPlayers;
    std::vector<Core::Ptr<KelGroup>> m_groups;
    Core::Ptr<KelPlayer> m_localPlayer;
    Network::NetAddress m_hostAddress;
    std::vector<Core::Ptr<GameObject>> m_replicatedObjects;
    // The replicated objects that have a network identity, by object number (unique in a session),
    // kept in step with m_replicatedObjects.
    std::unordered_map<std::int32_t, GameObject*> m_replicasByNumber;
    // The bytes of the replicated texts as last taken, by replica and in all.
    std::unordered_map<const GameObject*, std::size_t> m_replicaTextBytes;
    std::size_t m_replicaTextBytesInAll = 0;
    // Client: snapshots asked for and not yet come.
    int m_snapshotsAsked = 0;
    std::vector<Core::Ptr<GameObject>> m_prototypeObjects;
    std::string m_networkId;
    struct PingEntry {
        std::int32_t playerId;
        double sendTime;
    };
    std::vector<PingEntry> m_pingTable;
    // Server: connections (by peer address) that have sent their JoinRequest.
    std::vector<Network::NetAddress> m_joinRequests;
    // Server: what the session thread needs to take a connection's first message itself
    // (ScreenJoinRequest); set before the session can call it, the room whenever "All_Players" or
    // the session's state changes (PublishRoom).
    struct JoinScreen {
        std::string password;
        bool hasPassword = false;
        std::atomic<bool> room{false};
    };
    // The screen of the hosted session (another takes its place with a session hosted in place).
    std::unique_ptr<JoinScreen> m_joinScreen = std::make_unique<JoinScreen>();
    // Server: a session of the manager that screens join requests with the screen, not yet the
    // facade's; null when it cannot be made (nothing is left behind, memory running out included).
    Network::Kel_Session* OpenServerSession(const std::string& sessionName, const std::string& password,
        JoinScreen& screen);
    // Hosting a session: what the caller sets, then all that can fail (the session listening,
    // announcing itself, the local player and the game's notifications), then taking it on, which
    // allocates nothing.
    struct PreparedHosting {
        PreparedHosting(int players, int kind, float interval, std::uint16_t announcement, std::uint16_t host)
            : maximumPlayers(players), broadcastKind(kind), broadcastInterval(interval), announcementPort(announcement),
              hostPort(host)
        {
        }
        int maximumPlayers;
        int broadcastKind;
        float broadcastInterval;
        std::uint16_t announcementPort;
        std::uint16_t hostPort;
        Network::NetAddress hostAddress;
        Core::Ptr<KelPlayer> localPlayer;
        Core::Ptr<NetMessage> hosted;
        Core::Ptr<NetMessage> entered;
        EndNotices ending;
    };
    // False, or memory running out, leaves the session as it was (not hosting).
    bool PrepareHosting(Network::Kel_Session& session, const std::string& playerName, PreparedHosting& hosting);
    // The facade's session is the one prepared; room for the local player is kept in "All_Players".
    void TakeOnHosting(PreparedHosting& hosting) noexcept;
    // The game's notifications are the game's: memory that runs out in its hook costs the game that
    // notification and never the step that notifies.
    void NotifyPrepared(NetMessage* message) noexcept;
    // Session thread: refuses a first message that is no well-formed join request and answers a
    // wrong password while there is room, as HandleJoinRequest would; hands every other to the facade.
    static Network::FirstMessageVerdict ScreenJoinRequest(void* context, const Network::NetEvent& message,
        Network::MessageBlock& answer);
    void PublishRoom();
    // Client: inside JoinNetworkGame's wait for the reply (the only time a JoinReply counts).
    bool m_awaitingJoinReply = false;
    // Client: asked for the objects of the host's level since joining.
    bool m_snapshotRequested = false;
    // Client: closings of key 3 that the facade asked for itself and whose SocketClosed has not
    // come yet. Only a closing nobody asked for (the host went) ends a session: the closing of a
    // failed join's socket arrives after the key is open again for the next join.
    int m_ownTcpCloses = 0;
    void CloseClientSockets();
    // The local player and the sockets of a join that did not go through go.
    void AbandonJoin();
    bool TryJoin(const std::string& playerName, const Network::NetAddress& hostAddress, const std::string& password);
    // Operations of the facade under way (BusyScope), and the work waiting for them, oldest first.
    // One loop runs that work; what a hook asks for meanwhile joins the end of the line.
    int m_busy = 0;
    std::deque<std::function<void()>> m_deferred;
    bool m_runningDeferred = false;
    void RunDeferredWork();
public:
    // The life of this network's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

} // namespace Brightloom
