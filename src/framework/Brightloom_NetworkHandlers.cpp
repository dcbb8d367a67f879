// How the facade takes the engine's events: received messages by kind, with the sender and
// channel checks of the facade's banner, and the closing of sockets and connections.
#include "framework/Brightloom_Network.h"

#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"

#include "core/Core_Error.h"
#include "framework/Lua_ScriptEngine.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Brightloom {

namespace {

bool OnChannel(NetChannel channel, bool reliable)
{
    switch (channel) {
    case NetChannel::Reliable:
        return reliable;
    case NetChannel::Fast:
        return !reliable;
    case NetChannel::Either:
        return true;
    default:
        return false;
    }
}

bool SameHost(const Network::NetAddress& a, const Network::NetAddress& b)
{
    return a.address.sin_addr.s_addr == b.address.sin_addr.s_addr;
}

// The reason on the log when memory runs out while a peer's message is taken. By the time it is
// written, what the message had made is freed with the handler's stack.
constexpr const char* kMemoryRanOut = "memory ran out while its message was taken";

// Writes a report on the log where memory allows: what memory running out costs goes on without it.
template <typename Report>
void ReportUnlessMemoryRunsOut(Report report)
{
    try {
        report();
    } catch (const std::bad_alloc&) {
    }
}

// The peer's address as the log shows it.
std::string AddressText(Network::NetAddress address)
{
    address.SetHostTextFromAddress();
    return std::string(address.hostText.c_str()) + ":" + std::to_string(address.GetPort());
}

} // namespace

// --- engine events -------------------------------------------------------------------------------

KelNet* KelNet::OwnerOf(const Network::NetEvent* event)
{
    // A session being made beside the running one, or undone, is nobody's yet: what it reports (its
    // listener closing as it is undone) never acts on the running session.
    KelNet* network = GetCurrent();
    return network && event && network->m_session && event->session == network->m_session ? network : nullptr;
}

bool KelNet::ServerEventHandler(Network::NetEvent* event)
{
    KelNet* network = OwnerOf(event);
    if (!network)
        return true;
    BusyScope busy(*network);
    switch (event->kind) {
    case Network::DataReceived:
        if (!event->data || event->payloadLength < 0)
            break;
        // Memory that runs out while a player's message is taken costs that player its place,
        // never the program.
        try {
            // A connection that is no player yet has no share, but the seam's ledger takes its request.
            std::optional<Core::ChargeAllocations> seam;
            if (s_peerLedger)
                seam.emplace(s_peerLedger);
            network->HandleServerMessage(*event);
        } catch (const std::bad_alloc&) {
            network->LeavePlayerOutOfMemory(*event);
        }
        break;
    case Network::SocketClosed:
        if (event->key == kServerTcpKey && network->m_localPlayer)
            network->OnPlayerLeft(network->m_localPlayer.Get());
        break;
    case Network::ConnectionClosed: {
        std::erase_if(network->m_joinRequests,
            [event](const Network::NetAddress& address) { return address.SamePortAndHost(event->address); });
        KelPlayer* player = network->m_allPlayers->FindPlayerByAddress(event->address);
        if (player && !player->IsLocal())
            network->OnPlayerLeft(player);
        break;
    }
    default:
        break;
    }
    return true;
}

bool KelNet::ClientEventHandler(Network::NetEvent* event)
{
    KelNet* network = OwnerOf(event);
    if (!network)
        return true;
    BusyScope busy(*network);
    switch (event->kind) {
    case Network::DataReceived:
        if (!event->data || event->payloadLength < 0)
            break;
        // Memory that runs out while a message is taken ends the session with the host, never
        // the program; a message before the join (an announcement, the reply) is dropped.
        try {
            const Core::ChargeAllocations share(PeerLedger(&network->HostShare()));
            network->HandleClientMessage(*event);
        } catch (const std::bad_alloc&) {
            if (network->m_joined)
                network->LeaveHost(kMemoryRanOut);
            else
                ReportUnlessMemoryRunsOut([event] {
                    Core::ReportRefusal("a message from " + AddressText(event->address),
                        "memory ran out while it was taken; it is dropped");
                });
        }
        break;
    case Network::SocketClosed:
        if (event->key != kClientTcpKey)
            break;
        if (network->m_ownTcpCloses > 0)
            --network->m_ownTcpCloses;
        else if (network->m_localPlayer && network->m_joined)
            network->OnPlayerLeft(network->m_localPlayer.Get());
        break;
    default:
        break;
    }
    return true;
}

// --- server --------------------------------------------------------------------------------------

void KelNet::HandleServerMessage(const Network::NetEvent& event)
{
    if (!m_isServer || !m_started || !m_localPlayer)
        return;
    const bool reliable = event.key == kServerTcpKey;
    if (!reliable && event.key != kServerUdpKey)
        return;
    // Everything but a join request comes from a joined player, known by the address the engine saw.
    KelPlayer* sender = m_allPlayers->FindPlayerByAddress(event.address);
    if (reliable && (!sender || sender->IsLocal())) {
        // A connection that is no player yet says nothing but its first join request, and stays
        // only when that is taken.
        if (event.messageKind != JoinRequest || !HandleJoinRequest(event))
            m_session->CloseConnection(kServerTcpKey, event.address, true);
        return;
    }
    if (!OnChannel(ServerChannelOf(event.messageKind), reliable) || event.messageKind == JoinRequest)
        return;
    if (!sender || sender->IsLocal())
        return;
    Core::Ptr<KelPlayer> keep(sender);
    // What the player's message makes the host allocate is charged to the player's share.
    const Core::ChargeAllocations share(PeerLedger(&ShareOf(*sender)));
    const std::uint8_t* payload = event.payload;
    const int length = event.payloadLength;
    std::int32_t id = 0;
    switch (event.messageKind) {
    case GroupCreated:
        HandleServerGroupCreated(sender, event);
        break;
    case GroupDestroyed:
        HandleServerGroupDestroyed(sender, event);
        break;
    case ObjectDestroyed:
        HandleServerObjectDestroyed(sender, event);
        break;
    case TextMessage:
    case DataMessage:
        HandleServerText(sender, event);
        break;
    case KeyboardState:
    case MouseState:
        HandleServerInput(sender, event);
        break;
    case SnapshotRequest:
        if (ReadOneInt(payload, length, id) && id == sender->GetID())
            SendSnapshot(sender);
        break;
    case PingReply:
        if (ReadOneInt(payload, length, id) && id == sender->GetID())
            StorePingTime(id);
        break;
    default:
        break;
    }
}

KelNet::SharePool& KelNet::PeerShares()
{
    // Kept for the process: blocks charged to a share may be freed at any time until it ends.
    static auto* pool = [] {
        const Core::ChargeAllocations engineOwn(nullptr);
        return new SharePool();
    }();
    return *pool;
}

KelNet::PeerShare& KelNet::TakeShare(std::size_t parts)
{
    // A share that charges are being made to now (the handling of a message under way) stays.
    const Core::AllocationLedger* charging = Core::GetAllocationChargeTarget();
    const Core::ChargeAllocations engineOwn(nullptr);
    SharePool& pool = PeerShares();
    PeerShare* share = nullptr;
    for (PeerShare** link = &pool.retired; *link;) {
        PeerShare* spare = *link;
        if (!spare->IsEmpty() || spare == charging) {
            link = &spare->nextRetired;
            continue;
        }
        *link = spare->nextRetired;
        spare->nextRetired = nullptr;
        if (share) {
            delete spare;
            --pool.existing;
        } else {
            share = spare;
        }
    }
    if (!share) {
        share = new PeerShare();
        ++pool.existing;
    }
    share->parts = parts;
    share->stateHeld = 0;
    return *share;
}

void KelNet::RetireShare(PeerShare* share) noexcept
{
    if (!share)
        return;
    SharePool& pool = PeerShares();
    share->nextRetired = pool.retired;
    pool.retired = share;
}

std::size_t KelNet::CountPeerShares()
{
    return PeerShares().existing;
}

KelNet::PeerShare& KelNet::HostShare()
{
    if (!m_hostShare)
        m_hostShare = &TakeShare(1);
    return *m_hostShare;
}

void KelNet::RetireHostShare() noexcept
{
    RetireShare(std::exchange(m_hostShare, nullptr));
}

KelNet::PeerShare& KelNet::ShareOf(const KelPlayer& player)
{
    const Core::ChargeAllocations engineOwn(nullptr);
    auto found = m_playerShares.find(&player);
    if (found == m_playerShares.end()) {
        PeerShare& share = TakeShare(1);
        try {
            found = m_playerShares.emplace(&player, &share).first;
        } catch (...) {
            RetireShare(&share);
            throw;
        }
    }
    PeerShare& share = *found->second;
    share.parts = static_cast<std::size_t>(std::clamp(m_maximumPlayers, 1, static_cast<int>(kMaxPlayers)));
    return share;
}

void KelNet::ForgetPlayerShare(const KelPlayer& player)
{
    const auto found = m_playerShares.find(&player);
    if (found == m_playerShares.end())
        return;
    RetireShare(found->second);
    m_playerShares.erase(found);
}

void KelNet::ForgetPlayerShares()
{
    for (const auto& [player, share] : m_playerShares)
        RetireShare(share);
    m_playerShares.clear();
}

bool KelNet::PeerShare::Admits(std::size_t bytes) const
{
    const std::size_t share = GetScriptMemoryLimit() / 2 / std::max<std::size_t>(parts, 1);
    const std::size_t charged = GetCharged() + stateHeld;
    return charged <= share && bytes <= share - charged;
}

void KelNet::LeavePlayerOutOfMemory(const Network::NetEvent& event)
{
    KelPlayer* sender = m_allPlayers->FindPlayerByAddress(event.address);
    const bool player = sender && !sender->IsLocal();
    ReportUnlessMemoryRunsOut([&] {
        Core::ReportRefusal((player ? "player \"" + sender->GetName() + "\" at " : std::string("the connection at "))
                + AddressText(event.address),
            std::string(kMemoryRanOut) + "; it leaves the session");
    });
    if (player)
        OnPlayerLeft(sender);
    if (m_session)
        m_session->CloseConnection(kServerTcpKey, event.address, true);
}

Network::FirstMessageVerdict KelNet::ScreenJoinRequest(void* context, const Network::NetEvent& message,
    Network::MessageBlock& answer)
{
    const auto* screen = static_cast<const JoinScreen*>(context);
    std::string password;
    PlayerRecord record;
    if (message.messageKind != JoinRequest || !ReadJoinRequest(message.payload, message.payloadLength, password, record))
        return Network::FirstMessageVerdict::Refuse;
    // A full session answers -1 before any password is looked at: the facade does that.
    if (!screen->room || !screen->hasPassword || password == screen->password)
        return Network::FirstMessageVerdict::Deliver;
    const std::int32_t code = -2;
    answer = Network::MakeMessage(JoinReply, &code, 4);
    return Network::FirstMessageVerdict::Answer;
}

bool KelNet::HandleJoinRequest(const Network::NetEvent& event)
{
    // One request per connection.
    for (const Network::NetAddress& asked : m_joinRequests)
        if (asked.SamePortAndHost(event.address))
            return false;
    std::string password;
    PlayerRecord record;
    if (!ReadJoinRequest(event.payload, event.payloadLength, password, record))
        return false;
    m_joinRequests.push_back(event.address);

    const auto reply = [this, &event](std::int32_t code) {
        SendRaw(kServerTcpKey, JoinReply, &code, 4, event.address);
    };
    if (m_allPlayers->GetSize() >= static_cast<std::size_t>(std::max(m_maximumPlayers, 0))
        || m_allPlayers->GetSize() >= kMaxPlayers) {
        reply(-1);
        return false;
    }
    if (m_session->HasPassword() && password != std::string(m_session->GetPassword())) {
        reply(-2);
        return false;
    }
    // The player is where its connection is, whatever its record claims, and never the host.
    Core::Ptr<KelPlayer> player(VW_NEW(Brightloom_Network) KelPlayer(record.name, false, false, event.address));
    player->SetID(TakePlayerId());
    if (m_allPlayers->FindPlayerByID(player->GetID())) {
        reply(-3);
        return false;
    }
    // From here the engine counts the connection among the joined ones. One that went before its
    // request was taken (the peer hung up) is nobody to ask about, answer or announce.
    if (!m_session->AdmitConnection(kServerTcpKey, event.address))
        return false;
    if (!Notify(VW_NEW(Brightloom_Network) NetPlayerMessage(JoinRequested, player.Get()))) {
        reply(-4);
        return false;
    }
    reply(player->GetID());
    SendPlayerList(player.Get());
    OnPlayerJoined(player.Get());
    return true;
}

void KelNet::HandleServerGroupCreated(KelPlayer* sender, const Network::NetEvent& event)
{
    GroupFields fields;
    if (!ReadGroupCreated(event.payload, event.payloadLength, fields) || fields.ownerId != sender->GetID())
        return;
    // "All_Players" is the server's own; a group id is the owner's to use once.
    if (fields.groupId == kAllPlayersGroupId)
        return;
    std::size_t owned = 0;
    for (const Core::Ptr<KelGroup>& group : m_groups) {
        if (group->GetOwner() == sender) {
            ++owned;
            if (group->GetID() == fields.groupId)
                return;
        }
    }
    if (owned >= kMaxGroupsPerPlayer)
        return;
    Core::Ptr<KelGroup> group(VW_NEW(Brightloom_Network) KelGroup(fields.name, sender));
    group->SetID(fields.groupId);
    group->SetAnnouncerID(sender->GetID());
    for (std::int32_t id : fields.memberIds)
        if (KelPlayer* member = m_allPlayers->FindPlayerByID(id))
            group->AddPlayer(member);
    CreateGroup(group.Get());
}

void KelNet::HandleServerGroupDestroyed(KelPlayer* sender, const Network::NetEvent& event)
{
    std::int32_t owner = 0, id = 0;
    if (!ReadTwoInts(event.payload, event.payloadLength, owner, id) || owner != sender->GetID())
        return;
    // Only a group the sender owns: never "All_Players" or another player's.
    for (const Core::Ptr<KelGroup>& group : m_groups)
        if (group->GetID() == id && group->GetOwner() == sender) {
            DestroyGroup(group.Get());
            return;
        }
}

void KelNet::HandleServerObjectDestroyed(KelPlayer* sender, const Network::NetEvent& event)
{
    std::int32_t owner = 0, number = 0;
    if (!ReadTwoInts(event.payload, event.payloadLength, owner, number) || owner != sender->GetID())
        return;
    GameObject* object = FindNetObject(owner, number);
    if (!object)
        return;
    Core::Ptr<GameObject> keep(object);
    if (Layer* layer = object->GetLayer()) {
        // The room the layer's queue keeps is the layer's, not the player's: it outlives the player.
        const Core::ChargeAllocations layerOwn(nullptr);
        layer->QueueGameObjectRemoval(object);
    }
    DropReplica(object);
    SendToGroup(ObjectDestroyed, event.payload, event.payloadLength, nullptr, true);
}

void KelNet::HandleServerText(KelPlayer* sender, const Network::NetEvent& event)
{
    std::int32_t target = 0;
    std::string text;
    DataFields data;
    if (event.messageKind == TextMessage) {
        TextFields fields;
        if (!ReadText(event.payload, event.payloadLength, fields) || fields.senderId != sender->GetID())
            return;
        target = fields.targetId;
        text = fields.text;
    } else {
        if (!ReadData(event.payload, event.payloadLength, data) || data.senderId != sender->GetID())
            return;
        target = data.groupId;
    }
    KelGroup* group = FindGroupByID(target, sender);
    if (!group)
        return;
    Core::Ptr<KelGroup> keep(group);
    SendToGroup(event.messageKind, event.payload, event.payloadLength, group, true);
    if (!m_callback || !group->HasPlayerID(m_localPlayer.Get()))
        return;
    if (event.messageKind == TextMessage)
        Notify(VW_NEW(Brightloom_Network) NetTextMessage(text, sender));
    else
        Notify(VW_NEW(Brightloom_Network) NetDataMessage(DataArrived, data.value, data.byteCount, data.bytes, sender));
}

void KelNet::HandleServerInput(KelPlayer* sender, const Network::NetEvent& event)
{
    std::int32_t id = 0;
    const std::uint8_t* state = nullptr;
    int size = 0;
    if (!ReadInputState(event.payload, event.payloadLength, id, state, size) || id != sender->GetID())
        return;
    if (event.messageKind == KeyboardState) {
        if (Core::Ptr<Input::Keyboard> keyboard = sender->GetKeyboard())
            keyboard->ReadNetworkState(state, size);
    } else if (Core::Ptr<Input::Mouse> mouse = sender->GetMouse()) {
        mouse->ReadNetworkState(state, size);
    }
}

// --- client --------------------------------------------------------------------------------------

void KelNet::HandleClientMessage(const Network::NetEvent& event)
{
    if (m_isServer)
        return;
    const NetChannel channel = ClientChannelOf(event.messageKind);
    if (event.key == kAnnouncementKey) {
        if (channel == NetChannel::Announcement)
            HandleAnnouncement(event);
        return;
    }
    const bool reliable = event.key == kClientTcpKey;
    if (!reliable && event.key != kClientUdpKey)
        return;
    if (!OnChannel(channel, reliable) || !m_localPlayer)
        return;
    // Key 3 is connected to the host alone; on key 5 only the host's address counts.
    if (!reliable && (!m_joined || !event.address.SamePortAndHost(m_hostAddress)))
        return;
    if (event.messageKind == JoinReply) {
        HandleJoinReply(event);
        return;
    }
    if (!m_joined)
        return;
    switch (event.messageKind) {
    case PlayerJoined:
    case PlayerLeft:
        HandleClientPlayerRecord(event);
        break;
    case ObjectCreated:
        HandleObjectCreated(event);
        break;
    case ObjectDestroyed:
        HandleClientObjectDestroyed(event);
        break;
    case ObjectUpdate:
        HandleObjectUpdate(event);
        break;
    case Snapshot:
        HandleSnapshot(event);
        break;
    case TextMessage:
        HandleClientText(event);
        break;
    case DataMessage:
        HandleClientData(event);
        break;
    case LevelName:
        HandleLevelName(event);
        break;
    case PingRequest: {
        std::int32_t id = 0;
        if (ReadOneInt(event.payload, event.payloadLength, id))
            SendPingReply();
        break;
    }
    default:
        break;
    }
}

void KelNet::HandleAnnouncement(const Network::NetEvent& event)
{
    if (m_joined)
        return;
    AnnouncementFields fields;
    if (!ReadAnnouncement(event.payload, event.payloadLength, fields))
        return;
    // A machine announces only itself.
    if (!SameHost(fields.hostAddress, event.address))
        return;
    KelBroadcast announcement;
    announcement.hostName = fields.sessionName;
    announcement.networkId = fields.networkId;
    announcement.hostAddress = fields.hostAddress;
    announcement.maximumPlayers = fields.maximumPlayers;
    announcement.players = fields.players;
    announcement.passwordProtected = fields.passwordProtected;
    StoreAnnouncement(announcement);
}

void KelNet::HandleJoinReply(const Network::NetEvent& event)
{
    std::int32_t code = 0;
    if (!m_awaitingJoinReply || m_joined || !ReadOneInt(event.payload, event.payloadLength, code))
        return;
    Notify(VW_NEW(Brightloom_Network) NetDataMessage(JoinAnswered, 0, 0, event.payload, nullptr));
    if (code < 1 || !m_localPlayer)
        return;
    m_joined = true;
    m_session->StopListeningForBroadcasts(false);
    m_listening = false;
    m_broadcasts.clear();
    m_allPlayers->RemovePlayer(m_localPlayer->GetID());
    m_localPlayer->SetID(code);
    m_allPlayers->AddPlayer(m_localPlayer.Get());
}

void KelNet::HandleClientPlayerRecord(const Network::NetEvent& event)
{
    PayloadReader reader(event.payload, event.payloadLength);
    PlayerRecord record;
    if (!ReadPlayerRecord(reader, record) || reader.GetLeft() != 0 || record.id < 1)
        return;
    if (event.messageKind == PlayerJoined) {
        if (m_allPlayers->FindPlayerByID(record.id) || m_allPlayers->GetSize() >= kMaxPlayers)
            return;
        Core::Ptr<KelPlayer> player(VW_NEW(Brightloom_Network) KelPlayer());
        player->ReadRecord(record);
        OnPlayerJoined(player.Get());
        return;
    }
    // The member that left, as this machine knows it; the local player leaves by its connection.
    KelPlayer* member = m_allPlayers->FindPlayerByID(record.id);
    if (member && !member->IsLocal())
        OnPlayerLeft(member);
}

void KelNet::HandleClientText(const Network::NetEvent& event)
{
    TextFields fields;
    if (!ReadText(event.payload, event.payloadLength, fields))
        return;
    KelPlayer* sender = m_allPlayers->FindPlayerByID(fields.senderId);
    if (!sender || sender->IsLocal() || !m_callback)
        return;
    Notify(VW_NEW(Brightloom_Network) NetTextMessage(fields.text, sender));
}

void KelNet::HandleClientData(const Network::NetEvent& event)
{
    DataFields fields;
    if (!ReadData(event.payload, event.payloadLength, fields))
        return;
    KelPlayer* sender = m_allPlayers->FindPlayerByID(fields.senderId);
    if (!sender || sender->IsLocal() || !m_callback)
        return;
    Notify(VW_NEW(Brightloom_Network) NetDataMessage(DataArrived, fields.value, fields.byteCount, fields.bytes, sender));
}

void KelNet::HandleLevelName(const Network::NetEvent& event)
{
    std::string name;
    if (!ReadLevelName(event.payload, event.payloadLength, name))
        return;
    Game* game = Game::GetInstance();
    Level* level = game ? game->GetCurrentLevel() : nullptr;
    if (!level)
        return;
    if (name != level->GetName()) {
        // The game asks for the new level's objects once it has started there. A name it has no
        // level of changes nothing, and the request waits for the next name it can build.
        game->GoToLevel(name);
        if (game->IsLevelChangePending())
            m_snapshotRequested = true;
        return;
    }
    // Joined on the host's level: no level change follows, so ask for its objects now, once.
    if (!m_snapshotRequested && !game->IsLevelChangePending()) {
        m_snapshotRequested = true;
        SendSnapshotRequest();
    }
}

bool KelNet::SendSnapshotRequest()
{
    if (m_isServer || !m_joined || !m_localPlayer)
        return false;
    m_snapshotRequested = true;
    const std::int32_t id = m_localPlayer->GetID();
    if (!SendToGroup(SnapshotRequest, &id, 4, nullptr, true))
        return false;
    ++m_snapshotsAsked;
    return true;
}

} // namespace Brightloom
