#include "framework/Brightloom_Network.h"

#include "app/Engine_RenderingApplication.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "network/Network_Frame.h"

#include <algorithm>
#include <array>
#include <arpa/inet.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace Brightloom {

namespace {

KelNet* g_currentNetwork = nullptr;
std::int32_t g_playerIdCounter = 0;
std::int32_t g_objectNumberCounter = 0;

[[maybe_unused]] const bool g_networkCountersReset = Core::RegisterStateReset([] {
    g_playerIdCounter = 0;
    g_objectNumberCounter = 0;
});

// The session's idea of this machine: the configured address, else the host-name lookup.
bool LookUpConfiguredHost(Core::String& hostName, in_addr& address)
{
    const char* configured = std::getenv(KelNet::kHostSetting);
    if (!configured || inet_pton(AF_INET, configured, &address) != 1)
        return false;
    hostName = configured;
    return true;
}

void ApplyHostSetting()
{
    const char* configured = std::getenv(KelNet::kHostSetting);
    in_addr address{};
    const bool valid = configured && inet_pton(AF_INET, configured, &address) == 1;
    Network::Kel_Session::SetHostLookup(valid ? &LookUpConfiguredHost : nullptr);
}

} // namespace

KelNet::KelNet()
{
    m_managerStarted = m_manager.StartUp();
    m_allPlayers = VW_NEW(Brightloom_Network) KelGroup("All_Players", nullptr);
    // Peers name "All_Players" by id 1 whatever the counter gave it (only the process's first
    // facade takes 1 from it).
    m_allPlayers->SetID(kAllPlayersGroupId);
    // The table has room for all it may hold, so that no player's group makes it grow.
    m_groups.reserve(kMaxGroups);
    m_groups.push_back(m_allPlayers);
}

KelNet::~KelNet()
{
    // Work a hook asked for goes unrun with the facade, whatever the closing events below ask.
    m_deferred.clear();
    m_runningDeferred = true;
    // The closing events of the sessions still reach this facade's handlers.
    if (m_session && !g_currentNetwork)
        g_currentNetwork = this;
    m_manager.DestroyAllSessions();
    m_session = nullptr;
    m_prototypeObjects.clear();
    ForgetReplicatedObjects();
    m_groups.clear();
    if (g_currentNetwork == this)
        g_currentNetwork = nullptr;
    if (m_allPlayers)
        m_allPlayers->RemoveAll();
    ForgetPlayerShares();
    RetireHostShare();
    m_allPlayers.Reset();
    m_localPlayer.Reset();
}

std::int32_t KelNet::TakePlayerId()
{
    return ++g_playerIdCounter;
}

std::int32_t KelNet::TakeObjectNumber()
{
    return ++g_objectNumberCounter;
}

KelNet* KelNet::GetCurrent()
{
    return g_currentNetwork;
}

void KelNet::PushToScript(lua_State* state)
{
    Core::PushScriptObject(state, this, "KelNet");
}

// --- notifications -------------------------------------------------------------------------------

KelNet::BusyScope::BusyScope(KelNet& network) : m_network(network)
{
    ++network.m_busy;
}

KelNet::BusyScope::~BusyScope()
{
    if (--m_network.m_busy == 0)
        m_network.RunDeferredWork();
}

bool KelNet::IsBusy() const
{
    return m_busy > 0 || (m_session && Network::IsDeliveringFor(m_session));
}

void KelNet::RunWhenIdle(std::function<void()> work)
{
    if (!work)
        return;
    if (IsBusy())
        m_deferred.push_back(std::move(work));
    else
        work();
}

void KelNet::RunDeferredWork()
{
    // The outermost operation of a delivery that is still going on leaves the work to the one
    // around that delivery.
    if (m_runningDeferred || IsBusy())
        return;
    m_runningDeferred = true;
    while (!m_deferred.empty()) {
        const std::function<void()> work = std::move(m_deferred.front());
        m_deferred.pop_front();
        work();
    }
    m_runningDeferred = false;
}

bool KelNet::Notify(NetMessage* message)
{
    Core::Ptr<NetMessage> keep(message);
    BusyScope busy(*this);
    return m_callback ? m_callback(message) : true;
}

bool KelNet::NotifySession(int kind)
{
    return Notify(VW_NEW(Brightloom_Network) NetSessionMessage(kind, m_hostAddress));
}

bool KelNet::NotifyPlayer(int kind, KelPlayer* player)
{
    Core::Ptr<KelPlayer> keep(player);
    return Notify(VW_NEW(Brightloom_Network) NetPlayerMessage(kind, player));
}

// --- sessions ------------------------------------------------------------------------------------

bool KelNet::Start(bool isHost, NetMessageCallback callback, const std::string& sessionName,
    const std::string& password, int timeBudget, int idleLimit, int sendsPerSecond, int announcementPort, int hostPort)
{
    if (g_currentNetwork)
        return false;
    g_currentNetwork = this;
    ApplyHostSetting();
    Network::Kel_Session* session = nullptr;
    try {
        session = isHost ? OpenServerSession(sessionName, password, *m_joinScreen)
                         : OpenListeningSession(sessionName, announcementPort);
    } catch (...) {
        g_currentNetwork = nullptr;
        throw;
    }
    if (!session) {
        g_currentNetwork = nullptr;
        return false;
    }
    AdoptSession(session, isHost, callback, timeBudget, idleLimit, sendsPerSecond, announcementPort, hostPort);
    return true;
}

Network::Kel_Session* KelNet::OpenServerSession(const std::string& sessionName, const std::string& password,
    JoinScreen& screen)
{
    Network::Kel_Session* session = m_manager.CreateSession(sessionName.c_str(), password.c_str(), !password.empty(),
        &KelNet::ServerEventHandler, 0, false, 0, 0, 1);
    if (!session)
        return nullptr;
    try {
        // A connection joins when its join request is taken, not by whatever it sends first; once
        // the request has arrived it waits for the frame that takes it, and silent connections never
        // push it out.
        session->SetAdmissionByOwner(true, JoinRequest, kMaxJoinRequestBytes);
        const ConnectionCaps caps = FitConnectionCaps(Network::FreeDescriptors(
            kDescriptorReserve + (kMaxJoiningConnections + Network::Kel_Session::kMaximumConnections) * 9 / 8));
        session->SetConnectionLimits(caps.joining, kJoinTimeoutMs, kMaxJoiningConnectionsPerAddress);
        session->SetDescriptorBudget(caps.connections, caps.settled);
        screen.password = password;
        screen.hasPassword = session->HasPassword();
        screen.room = false;
        session->SetRequestScreen(&KelNet::ScreenJoinRequest, &screen);
    } catch (...) {
        DestroyUnusedSession(session);
        throw;
    }
    return session;
}

Network::Kel_Session* KelNet::OpenListeningSession(const std::string& sessionName, int announcementPort)
{
    Network::Kel_Session* session =
        m_manager.CreateSession(sessionName.c_str(), "", false, &KelNet::ClientEventHandler, 0, false, 0, 0, 1);
    if (!session)
        return nullptr;
    bool listening = false;
    try {
        listening = session->ListenForBroadcasts(announcementPort);
    } catch (...) {
        DestroyUnusedSession(session);
        throw;
    }
    if (listening)
        return session;
    DestroyUnusedSession(session);
    return nullptr;
}

void KelNet::DestroyUnusedSession(Network::Kel_Session* session) noexcept
{
    const Core::ChargeAllocations engineOwn(nullptr);
    try {
        m_manager.DestroySession(session);
    } catch (const std::bad_alloc&) {
    }
}

void KelNet::AdoptSession(Network::Kel_Session* session, bool isServer, NetMessageCallback callback, int timeBudget,
    int idleLimit, int sendsPerSecond, int announcementPort, int hostPort) noexcept
{
    m_session = session;
    m_announcementPort = static_cast<std::uint16_t>(announcementPort);
    m_callback = callback;
    m_hostPort = static_cast<std::uint16_t>(hostPort);
    m_listening = !isServer;
    m_timeBudget = timeBudget;
    m_isServer = isServer;
    m_idleLimit = idleLimit;
    SetSendRate(sendsPerSecond);
}

void KelNet::SetSendRate(int sendsPerSecond) noexcept
{
    m_sendsPerSecond = sendsPerSecond > 0 ? sendsPerSecond : 1;
    m_sendInterval = 1.0f / static_cast<float>(m_sendsPerSecond);
    m_sendAccumulator = 0.0f;
}

bool KelNet::StartListeningInPlace(NetMessageCallback callback, const std::string& networkId, int timeBudget,
    int idleLimit, int sendsPerSecond, int announcementPort, int hostPort)
{
    // What can fail is made first, beside the running session, which memory running out leaves as
    // it was.
    std::string id = networkId;
    ApplyHostSetting();
    Network::Kel_Session* session = OpenListeningSession("", announcementPort);
    if (!session)
        return false;
    EndRunningSession();
    // The game's hooks started another session as this one ended: theirs stays.
    if (g_currentNetwork) {
        DestroyUnusedSession(session);
        return false;
    }
    g_currentNetwork = this;
    AdoptSession(session, false, callback, timeBudget, idleLimit, sendsPerSecond, announcementPort, hostPort);
    m_networkId.swap(id);
    return true;
}

void KelNet::EndRunningSession()
{
    // All the new session needs is made: the end of the running one is the engine's own, charged to
    // no call, so that memory a script's call runs short of cannot stop it half way.
    const Core::ChargeAllocations engineOwn(nullptr);
    NetworkShutdown();
}

bool KelNet::StartHostingInPlace(NetMessageCallback callback, const HostSettings& settings, int timeBudget,
    int idleLimit, int sendsPerSecond, int announcementPort, int hostPort)
{
    // What can fail is made first, beside the running session, which memory running out leaves as
    // it was; the running session's screen serves it until it ends.
    ApplyHostSetting();
    auto screen = std::make_unique<JoinScreen>();
    Network::Kel_Session* session = OpenServerSession(settings.sessionName, settings.password, *screen);
    if (!session)
        return false;
    PreparedHosting hosting{settings.maximumPlayers, settings.broadcastKind, settings.broadcastInterval,
        static_cast<std::uint16_t>(announcementPort), static_cast<std::uint16_t>(hostPort)};
    bool hosted = false;
    try {
        hosted = PrepareHosting(*session, settings.playerName, hosting);
    } catch (...) {
        DestroyUnusedSession(session);
        throw;
    }
    if (hosted)
        EndRunningSession();
    // The game's hooks started another session as the running one ended: theirs stays.
    if (!hosted || g_currentNetwork) {
        DestroyUnusedSession(session);
        return false;
    }
    g_currentNetwork = this;
    AdoptSession(session, true, callback, timeBudget, idleLimit, sendsPerSecond, announcementPort, hostPort);
    m_joinScreen.swap(screen);
    BusyScope busy(*this);
    TakeOnHosting(hosting);
    return true;
}

KelNet::ConnectionCaps KelNet::FitConnectionCaps(int freeDescriptors)
{
    ConnectionCaps caps;
    caps.connections = std::max(freeDescriptors - kDescriptorReserve, 2);
    const int staying = caps.connections - std::max(caps.connections / kDescriptorHeadroom, 1);
    caps.joining = std::clamp(staying / 2, 1, kMaxJoiningConnections);
    caps.settled = std::clamp(staying - caps.joining, 1, Network::Kel_Session::kMaximumConnections);
    return caps;
}

std::vector<std::uint8_t> KelNet::BuildCurrentAnnouncement(std::int32_t players) const
{
    return BuildAnnouncementOf(m_session, m_hostAddress, m_maximumPlayers, players);
}

std::vector<std::uint8_t> KelNet::BuildAnnouncementOf(const Network::Kel_Session* session,
    const Network::NetAddress& hostAddress, int maximumPlayers, std::int32_t players) const
{
    AnnouncementFields fields;
    fields.hostAddress = hostAddress;
    fields.maximumPlayers = maximumPlayers;
    fields.players = players;
    fields.passwordProtected = session && session->HasPassword();
    fields.sessionName = session ? std::string(session->GetName()) : std::string();
    fields.networkId = m_networkId;
    return BuildAnnouncement(fields);
}

Network::NetAddress KelNet::GetBroadcastDestination(const Network::Kel_Session& session, int broadcastKind,
    int announcementPort)
{
    if (const char* destination = std::getenv(kBroadcastSetting); destination && *destination)
        return Network::NetAddress(destination, announcementPort);
    return Network::MakeBroadcastDestination(session.GetHostAddress(), broadcastKind, announcementPort);
}

bool KelNet::BeginHosting(const std::string& playerName, int maximumPlayers, int broadcastKind, float broadcastInterval)
{
    if (g_currentNetwork != this || !m_session || !m_isServer || m_started)
        return false;
    BusyScope busy(*this);
    PreparedHosting hosting{maximumPlayers, broadcastKind, broadcastInterval, m_announcementPort, m_hostPort};
    if (!PrepareHosting(*m_session, playerName, hosting))
        return false;
    TakeOnHosting(hosting);
    return true;
}

bool KelNet::PrepareHosting(Network::Kel_Session& session, const std::string& playerName, PreparedHosting& hosting)
{
    // Clients take an announcement only from the address it names, so the host is where its
    // announcements leave from: at the interface that reaches their destination, whatever the host
    // name resolves to (127.0.1.1 on many machines).
    const Network::NetAddress destination =
        GetBroadcastDestination(session, hosting.broadcastKind, hosting.announcementPort);
    Network::NetAddress host = session.GetHostAddress();
    Network::FindSourceAddress(destination, host);
    const Network::NetAddress listening(host.hostText.c_str(), hosting.hostPort);
    if (!session.Host(listening, hosting.maximumPlayers))
        return false;
    bool datagrams = false;
    bool announcing = false;
    const auto undo = [&session, &datagrams, &announcing]() noexcept {
        const Core::ChargeAllocations engineOwn(nullptr);
        try {
            if (announcing)
                session.StopBroadcast();
            if (datagrams)
                session.CloseSocket(kServerUdpKey, false);
            session.StopHosting(true);
        } catch (const std::bad_alloc&) {
        }
    };
    try {
        session.GetLocalAddress(kServerTcpKey, hosting.hostAddress);
        datagrams = session.OpenSocket(kServerUdpKey, Network::SocketDatagram, hosting.hostAddress,
            Network::kWatchRead, Network::kOptionNonBlocking);
        if (datagrams) {
            session.SetBroadcastTarget(destination);
            const std::vector<std::uint8_t> announcement =
                BuildAnnouncementOf(&session, hosting.hostAddress, hosting.maximumPlayers, 1);
            const int interval = static_cast<int>(std::lround(hosting.broadcastInterval * 1000.0f));
            announcing = session.StartBroadcast(hosting.announcementPort, hosting.broadcastKind, interval,
                SessionAnnouncement, announcement.data(), static_cast<int>(announcement.size()), 0);
        }
        if (announcing) {
            hosting.localPlayer = VW_NEW(Brightloom_Network) KelPlayer(playerName, true, true, hosting.hostAddress);
            hosting.localPlayer->SetRemoteDevices(Input::CreateRemoteKeyboard(), Input::CreateRemoteMouse());
            hosting.hosted = VW_NEW(Brightloom_Network) NetSessionMessage(SessionHosted, hosting.hostAddress);
            hosting.entered = VW_NEW(Brightloom_Network) NetPlayerMessage(PlayerEntered, hosting.localPlayer.Get());
            hosting.ending.Make(hosting.hostAddress, hosting.localPlayer.Get());
            m_allPlayers->ReserveRoom(m_allPlayers->GetSize() + 1);
            return true;
        }
    } catch (...) {
        undo();
        throw;
    }
    undo();
    return false;
}

void KelNet::TakeOnHosting(PreparedHosting& hosting) noexcept
{
    m_maximumPlayers = hosting.maximumPlayers;
    m_hostAddress = std::move(hosting.hostAddress);
    m_broadcastInterval = hosting.broadcastInterval;
    m_broadcastKind = hosting.broadcastKind;
    NotifyPrepared(hosting.hosted.Get());
    m_started = true;
    m_joinRequests.clear();
    // The local player is no one else's to hear of: taken in, it is announced to the game alone.
    m_localPlayer = std::move(hosting.localPlayer);
    m_endNotices = std::move(hosting.ending);
    m_localPlayer->SetID(TakePlayerId());
    m_allPlayers->AddPlayer(m_localPlayer.Get());
    PublishRoom();
    NotifyPrepared(hosting.entered.Get());
}

void KelNet::NotifyPrepared(NetMessage* message) noexcept
{
    try {
        Notify(message);
    } catch (const std::bad_alloc&) {
    }
}

void KelNet::DropLocalPlayer()
{
    m_exitNotices.erase(m_localPlayer.Get());
    if (m_localPlayer && m_allPlayers)
        m_allPlayers->RemovePlayer(m_localPlayer->GetID());
    m_localPlayer.Reset();
}

// The join's exchange with the host: false, with everything of it undone, when it does not join.
bool KelNet::TryJoin(const std::string& playerName, const Network::NetAddress& hostAddress, const std::string& password)
{
    if (!m_session->OpenSocket(kClientTcpKey, Network::SocketStream, Network::NetAddress(), 0, 0))
        return false;
    if (!m_session->Connect(kClientTcpKey, hostAddress)) {
        CloseClientSockets();
        return false;
    }
    Network::NetAddress local;
    m_session->GetLocalAddress(kClientTcpKey, local);
    if (!m_session->OpenSocket(kClientUdpKey, Network::SocketDatagram, local, Network::kWatchRead,
            Network::kOptionNonBlocking)) {
        CloseClientSockets();
        return false;
    }
    m_localPlayer = VW_NEW(Brightloom_Network) KelPlayer(playerName, true, false, local);
    m_endNotices.Make(hostAddress, m_localPlayer.Get());
    m_localPlayer->SetID(0);
    m_localPlayer->SetSnapshotReceived(false);
    OnPlayerJoined(m_localPlayer.Get());

    std::vector<std::uint8_t> request(password.c_str(), password.c_str() + std::strlen(password.c_str()));
    request.push_back(0);
    m_localPlayer->WriteRecord().Write(request);
    if (!m_session->Send(kClientTcpKey, JoinRequest, request.data(), static_cast<int>(request.size()), hostAddress)) {
        AbandonJoin();
        return false;
    }
    Network::EventList replies;
    if (!m_session->Receive(kClientTcpKey, replies)) {
        Network::Kel_Session::FreeEventData(replies);
        AbandonJoin();
        return false;
    }
    m_awaitingJoinReply = true;
    Network::Kel_Session::DispatchEvents(replies);
    Network::Kel_Session::FreeEventData(replies);
    m_awaitingJoinReply = false;
    if (!m_joined) {
        AbandonJoin();
        return false;
    }
    return true;
}

bool KelNet::JoinNetworkGame(const std::string& playerName, const Network::NetAddress& hostAddress,
    const std::string& password)
{
    if (g_currentNetwork != this || !m_session || m_isServer || m_joined)
        return false;
    BusyScope busy(*this);
    // A session with a host starts with a share of its own: a past host's leftovers stay with the
    // past session's.
    RetireHostShare();
    HostShare();
    try {
        if (!TryJoin(playerName, hostAddress, password))
            return false;
    } catch (...) {
        // Memory ran out part way: the client is left as it was, listening, or, when the host's
        // answer was taken, the session ends whole as when a host leaves.
        m_awaitingJoinReply = false;
        if (m_joined) {
            m_joined = false;
            CloseClientSockets();
            EndSessionOf(m_localPlayer.Get());
        } else {
            AbandonJoin();
        }
        throw;
    }
    m_session->SetWatchFlags(kClientTcpKey, Network::kWatchRead);
    m_allPlayers->SortPlayers();
    m_hostAddress = hostAddress;
    m_snapshotRequested = false;
    m_snapshotsAsked = 0;
    NotifySession(SessionJoined);
    return true;
}

void KelNet::AbandonJoin()
{
    m_endNotices = EndNotices();
    DropLocalPlayer();
    CloseClientSockets();
}

void KelNet::CloseClientSockets()
{
    if (m_session->CloseSocket(kClientTcpKey, false))
        ++m_ownTcpCloses;
    m_session->CloseSocket(kClientUdpKey, false);
}

bool KelNet::NetworkShutdown()
{
    if (!g_currentNetwork || !m_session)
        return false;
    // The engine refuses to stop a session from inside its own events, and the operation under way
    // still uses the session: it ends as that operation does.
    if (IsBusy()) {
        m_deferred.push_back([this] { NetworkShutdown(); });
        return true;
    }
    // The closing events reach the game, whose hooks may ask for the shutdown again (then nothing is
    // left to end) or for a new session: that work runs once this is over.
    BusyScope busy(*this);
    m_prototypeObjects.clear();
    ForgetReplicatedObjects();
    m_manager.DestroySession(m_session);
    m_session = nullptr;
    // Whatever the closing events left behind goes with the session.
    if (m_localPlayer)
        DropLocalPlayer();
    m_endNotices = EndNotices();
    EmptyEveryGroup();
    DropGroupsAnnouncedBy(nullptr);
    ForgetPlayerShares();
    RetireHostShare();
    m_started = false;
    m_joined = false;
    m_listening = false;
    m_isServer = false;
    m_broadcasts.clear();
    m_pingTable.clear();
    m_joinRequests.clear();
    m_ownTcpCloses = 0;
    g_currentNetwork = nullptr;
    return true;
}

bool KelNet::IsNetworkGame() const
{
    if (!m_localPlayer)
        return false;
    return m_isServer ? m_started : m_joined;
}

bool KelNet::OpenBroadcastListener()
{
    m_listening = m_listening || (m_session && m_session->ListenForBroadcasts(m_announcementPort));
    return m_listening;
}

// --- tick ----------------------------------------------------------------------------------------

void KelNet::Update(float dt)
{
    if (g_currentNetwork != this || !m_session)
        return;
    BusyScope busy(*this);
    m_sendAccumulator += dt;
    m_secondAccumulator += dt;
    AgeAnnouncements(dt);

    const auto takeInterval = [this, dt]() {
        if (m_sendAccumulator < m_sendInterval)
            return false;
        ++m_sendsThisSecond;
        m_sendAccumulator -= m_sendInterval;
        if (m_sendAccumulator > dt)
            m_sendAccumulator = dt;
        return true;
    };

    FinishEndedSession();
    int delivered = 0, remaining = 0;
    if (m_isServer) {
        SendPings();
        if (m_started)
            RefreshAnnouncement();
        m_session->ProcessEvents(m_timeBudget, m_idleLimit, delivered, remaining);
        if (m_session && takeInterval()) {
            SendLevelName();
            SendObjectUpdates();
        }
    } else {
        if (takeInterval())
            SendInput();
        m_session->ProcessEvents(m_timeBudget, m_idleLimit, delivered, remaining);
    }

    if (m_secondAccumulator >= 1.0f) {
        m_measuredSendsPerSecond = m_sendsThisSecond > 0 ? m_sendsThisSecond : 1;
        m_sendsThisSecond = 0;
        m_secondAccumulator -= 1.0f;
        if (m_secondAccumulator > dt)
            m_secondAccumulator = dt;
    }
}

void KelNet::SendPings()
{
    m_pingTable.clear();
    if (!m_localPlayer || !m_started)
        return;
    const std::int32_t id = m_localPlayer->GetID();
    for (const Core::Ptr<KelPlayer>& member : m_allPlayers->GetPlayers()) {
        if (member->IsLocal())
            continue;
        m_pingTable.push_back({member->GetID(), Core::GetTime()});
        SendRaw(kServerUdpKey, PingRequest, &id, 4, member->GetAddress());
    }
}

void KelNet::StorePingTime(std::int32_t playerId)
{
    const double now = Core::GetTime();
    KelPlayer* player = m_allPlayers->FindPlayerByID(playerId);
    if (!player)
        return;
    double sent = now;
    for (const PingEntry& entry : m_pingTable)
        if (entry.playerId == playerId) {
            sent = entry.sendTime;
            break;
        }
    player->SetPingTime(now - sent);
}

void KelNet::SendPingReply()
{
    if (!m_localPlayer || !m_joined)
        return;
    const std::int32_t id = m_localPlayer->GetID();
    SendRaw(kClientUdpKey, PingReply, &id, 4, m_hostAddress);
}

void KelNet::RefreshAnnouncement()
{
    const std::vector<std::uint8_t> announcement =
        BuildCurrentAnnouncement(static_cast<std::int32_t>(m_allPlayers->GetSize()));
    m_session->SetBroadcastData(announcement.data(), static_cast<int>(announcement.size()));
}

void KelNet::SendLevelName()
{
    Game* game = Game::GetInstance();
    Level* level = game ? game->GetCurrentLevel() : nullptr;
    if (!level)
        return;
    const std::string& name = level->GetName();
    std::vector<std::uint8_t> bytes(name.c_str(), name.c_str() + std::strlen(name.c_str()));
    bytes.push_back(0);
    SendToGroup(LevelName, bytes.data(), static_cast<int>(bytes.size()), nullptr, false);
}

void KelNet::SendInput()
{
    if (!m_localPlayer || !m_joined)
        return;
    Engine::RenderingApplication* application = Engine::RenderingApplication::GetInstance();
    if (!application)
        return;
    const std::int32_t id = m_localPlayer->GetID();
    const auto sendState = [this, id](std::int32_t kind, const void* state, int size) {
        std::vector<std::uint8_t> bytes(4 + static_cast<std::size_t>(size));
        std::memcpy(bytes.data(), &id, 4);
        std::memcpy(bytes.data() + 4, state, static_cast<std::size_t>(size));
        SendToGroup(kind, bytes.data(), static_cast<int>(bytes.size()), nullptr, false);
    };
    if (Core::Ptr<Input::Keyboard> keyboard = application->GetKeyboard(); keyboard && keyboard->AnyKey()) {
        const void* state = nullptr;
        int size = 0;
        keyboard->WriteNetworkState(state, size);
        if (state && size > 0)
            sendState(KeyboardState, state, size);
    }
    if (Core::Ptr<Input::Mouse> mouse = application->GetMouse()) {
        const void* state = nullptr;
        int size = 0;
        mouse->WriteNetworkState(state, size);
        if (state && size > 0)
            sendState(MouseState, state, size);
    }
}

void KelNet::ResetPlayerKeyboards(float dt)
{
    (void)dt;
    for (const Core::Ptr<KelPlayer>& member : m_allPlayers->GetPlayers()) {
        if (m_isServer && member->IsLocal())
            continue;
        if (Core::Ptr<Input::Keyboard> keyboard = member->GetKeyboard())
            keyboard->Reset();
    }
}

// --- sending -------------------------------------------------------------------------------------

bool KelNet::SendRaw(int key, std::int32_t kind, const void* data, int size, const Network::NetAddress& to)
{
    return m_session && m_session->Send(key, kind, data, size, to);
}

bool KelNet::SendToGroup(std::int32_t kind, const void* data, int size, KelGroup* group, bool reliable)
{
    if (!m_session)
        return false;
    if (m_isServer) {
        if (!m_started)
            return false;
        KelGroup* target = group ? group : m_allPlayers.Get();
        bool all = true;
        for (const Core::Ptr<KelPlayer>& member : target->GetMembers())
            if (!member->IsLocal() && !member->HasLeft())
                all = SendToMember(kind, data, size, *member, reliable) && all;
        return all;
    }
    if (!m_joined)
        return false;
    return SendRaw(reliable ? kClientTcpKey : kClientUdpKey, kind, data, size, m_hostAddress);
}

bool KelNet::SendToMember(std::int32_t kind, const void* data, int size, const KelPlayer& member, bool reliable)
{
    // A send allocates only for a player whose connection has fallen behind: one that memory cannot
    // keep a reliable message for loses its connection, as the stream cannot go on whole.
    try {
        return SendRaw(reliable ? kServerTcpKey : kServerUdpKey, kind, data, size, member.GetAddress());
    } catch (const std::bad_alloc&) {
        m_session->CloseConnection(kServerTcpKey, member.GetAddress(), true);
        return false;
    }
}

bool KelNet::SendToPlayer(std::int32_t kind, const void* data, int size, KelPlayer* player, bool reliable)
{
    if (!m_session)
        return false;
    if (m_isServer) {
        // Whoever connects from the address of a player gone is not that player.
        if (!player || !m_started || player->HasLeft())
            return false;
        return SendRaw(reliable ? kServerTcpKey : kServerUdpKey, kind, data, size, player->GetAddress());
    }
    if (!m_joined)
        return false;
    return SendRaw(reliable ? kClientTcpKey : kClientUdpKey, kind, data, size, m_hostAddress);
}

// --- players -------------------------------------------------------------------------------------

void KelNet::SendPlayerList(KelPlayer* player)
{
    for (const Core::Ptr<KelPlayer>& member : m_allPlayers->GetPlayers()) {
        std::vector<std::uint8_t> record;
        member->WriteRecord().Write(record);
        SendRaw(kServerTcpKey, PlayerJoined, record.data(), static_cast<int>(record.size()), player->GetAddress());
    }
}

bool KelNet::OnPlayerJoined(KelPlayer* player)
{
    if (g_currentNetwork != this || !player)
        return false;
    Core::Ptr<KelPlayer> keep(player);
    BusyScope busy(*this);
    const bool tell = m_isServer && m_started;
    std::vector<std::uint8_t> record;
    if (tell) {
        player->SetRemoteDevices(Input::CreateRemoteKeyboard(), Input::CreateRemoteMouse());
        player->WriteRecord().Write(record);
    } else if (!m_isServer && player->IsHost()) {
        Network::NetAddress remote;
        if (m_session && m_session->GetRemoteAddress(kClientTcpKey, remote))
            player->SetAddress(remote);
    }
    // Its leave is told whatever memory does then: the notice is made as it comes.
    const auto [notice, added] = m_exitNotices.insert_or_assign(player,
        Core::Ptr<NetMessage>(VW_NEW(Brightloom_Network) NetPlayerMessage(PlayerExited, player)));
    // Taken in before anyone is told, and the telling never fails: no player hears of one the
    // session does not have.
    bool taken = false;
    try {
        taken = m_allPlayers->AddPlayer(player);
    } catch (...) {
        if (added)
            m_exitNotices.erase(notice);
        throw;
    }
    if (!taken) {
        if (added)
            m_exitNotices.erase(notice);
        return false;
    }
    if (tell)
        for (const Core::Ptr<KelPlayer>& member : m_allPlayers->GetMembers())
            if (!member->IsLocal() && member != player)
                SendToMember(PlayerJoined, record.data(), static_cast<int>(record.size()), *member, true);
    PublishRoom();
    NotifyPlayer(PlayerEntered, player);
    return true;
}

void KelNet::PublishRoom()
{
    const std::size_t players = m_allPlayers->GetSize();
    m_joinScreen->room = m_isServer && m_started && players < static_cast<std::size_t>(std::max(m_maximumPlayers, 0))
        && players < kMaxPlayers;
}

void KelNet::EndNotices::Make(const Network::NetAddress& hostAddress, KelPlayer* localPlayer)
{
    ended = VW_NEW(Brightloom_Network) NetSessionMessage(SessionEnded, hostAddress);
    localExited = VW_NEW(Brightloom_Network) NetPlayerMessage(PlayerExited, localPlayer);
}

// A session's end and a player's leave finish whatever memory does: what they do allocates nothing,
// or may fail and is finished later (a client's replicas leaving their levels and its listener, by
// FinishEndedSession), and the game's notifications are the game's: memory that runs out for one,
// or in its hook, costs the game that notification and never the end.
void KelNet::NotifyInTeardown(int kind, KelPlayer* player)
{
    // What was made ahead for this end goes first: no memory is needed to tell it.
    Core::Ptr<NetMessage> ready;
    if (kind == SessionEnded) {
        ready = std::move(m_endNotices.ended);
    } else if (const auto notice = m_exitNotices.find(player); notice != m_exitNotices.end()) {
        ready = std::move(notice->second);
        m_exitNotices.erase(notice);
    } else if (player && player == m_localPlayer.Get()) {
        ready = std::move(m_endNotices.localExited);
    }
    if (ready) {
        NotifyPrepared(ready.Get());
        return;
    }
    try {
        if (player)
            NotifyPlayer(kind, player);
        else
            NotifySession(kind);
    } catch (const std::bad_alloc&) {
    }
}

void KelNet::EndSessionOf(KelPlayer* player)
{
    (void)player;
    const bool client = !m_isServer;
    if (client)
        DropReplicasOfEndedSession();
    NotifyInTeardown(SessionEnded, nullptr);
    EmptyEveryGroup();
    DropGroupsAnnouncedBy(nullptr);
    ForgetPlayerShares();
    if (client)
        RetireHostShare();
    m_localPlayer.Reset();
    m_endNotices = EndNotices();
    if (client)
        FinishEndedSession();
}

// What a client keeps after its session (its levels' queues, its listener) is the engine's own, not
// the host's.
void KelNet::DropReplicasOfEndedSession()
{
    const Core::ChargeAllocations engineOwn(nullptr);
    try {
        RemoveAllNetObjects();
    } catch (const std::bad_alloc&) {
    }
}

void KelNet::FinishEndedSession()
{
    if (m_isServer || m_joined || !m_session)
        return;
    if (!m_replicatedObjects.empty())
        DropReplicasOfEndedSession();
    if (!m_listening) {
        const Core::ChargeAllocations engineOwn(nullptr);
        try {
            OpenBroadcastListener();
        } catch (const std::bad_alloc&) {
        }
    }
}

bool KelNet::OnPlayerLeft(KelPlayer* player)
{
    if (g_currentNetwork != this || !player)
        return false;
    Core::Ptr<KelPlayer> keep(player);
    BusyScope busy(*this);
    const bool local = player->IsLocal();
    const bool host = player->IsHost();
    NotifyInTeardown(PlayerExited, player);
    m_allPlayers->RemovePlayer(player->GetID());
    LeaveEveryGroup(*player);
    if (!local)
        DropGroupsAnnouncedBy(player);
    ForgetPlayerShare(*player);
    if (m_isServer && m_started) {
        std::array<std::uint8_t, PlayerRecord::kFixedBytes + kMaxNameBytes + 1> record;
        const std::size_t size = player->WriteRecordTo(record.data(), kMaxNameBytes);
        SendToGroup(PlayerLeft, record.data(), static_cast<int>(size), nullptr, true);
    }
    if (!m_session)
        return true;
    if (m_joined && (local || host)) {
        m_joined = false;
        CloseClientSockets();
        EndSessionOf(player);
    } else if (m_started && local && host) {
        m_started = false;
        m_session->CloseSocket(kServerTcpKey, false);
        m_session->CloseSocket(kServerUdpKey, false);
        // A session that has ended is no longer announced.
        m_session->StopBroadcast();
        EndSessionOf(player);
        m_session->StopHosting(false);
    }
    PublishRoom();
    return true;
}

// --- announcements -------------------------------------------------------------------------------

void KelNet::StoreAnnouncement(const KelBroadcast& announcement)
{
    // The entry is made first: memory that runs out leaves the list as it was.
    std::list<KelBroadcast> made(1, announcement);
    made.front().age = 0.0f;
    for (auto known = m_broadcasts.begin(); known != m_broadcasts.end(); ++known)
        if (known->hostAddress.SamePortAndHost(announcement.hostAddress)) {
            m_broadcasts.splice(known, made);
            m_broadcasts.erase(known);
            return;
        }
    if (m_broadcasts.size() >= kMaxAnnouncements && !MakeRoomFor(announcement))
        return;
    m_broadcasts.splice(m_broadcasts.end(), made);
}

bool KelNet::MakeRoomFor(const KelBroadcast& newcomer)
{
    const bool ours = newcomer.networkId == m_networkId;
    const auto isOurs = [this](const KelBroadcast& entry) { return entry.networkId == m_networkId; };
    // A session of the game's own goes before every other game's; otherwise the newcomer competes
    // with the entries of its own rank.
    const bool overOthers = ours && std::any_of(m_broadcasts.begin(), m_broadcasts.end(),
        [&isOurs](const KelBroadcast& entry) { return !isOurs(entry); });
    const auto competes = [&](const KelBroadcast& entry) { return overOthers ? !isOurs(entry) : isOurs(entry) == ours; };
    const auto machineOf = [](const KelBroadcast& entry) { return entry.hostAddress.address.sin_addr.s_addr; };
    std::unordered_map<std::uint32_t, int> held;
    std::uint32_t most = 0;
    int mostHeld = 0;
    for (const KelBroadcast& entry : m_broadcasts)
        if (competes(entry))
            if (const int count = ++held[machineOf(entry)]; count > mostHeld) {
                mostHeld = count;
                most = machineOf(entry);
            }
    if (mostHeld == 0)
        return false;
    // Among equals, one machine may not keep another out: it gives up a place only while it holds
    // at least two more than the newcomer's machine, so that places never swap back and forth.
    const auto newcomers = held.find(machineOf(newcomer));
    if (!overOthers && mostHeld < (newcomers == held.end() ? 0 : newcomers->second) + 2)
        return false;
    auto victim = m_broadcasts.end();
    for (auto entry = m_broadcasts.begin(); entry != m_broadcasts.end(); ++entry)
        if (competes(*entry) && machineOf(*entry) == most && (victim == m_broadcasts.end() || entry->age > victim->age))
            victim = entry;
    m_broadcasts.erase(victim);
    return true;
}

void KelNet::AgeAnnouncements(float dt)
{
    for (KelBroadcast& announcement : m_broadcasts)
        announcement.age += dt;
    m_broadcasts.remove_if([this](const KelBroadcast& announcement) { return announcement.age >= m_broadcastTimeOut; });
}

} // namespace Brightloom
