// The client's handlers over arbitrary messages from its host, on either channel, and over
// arbitrary announcements. The first byte of the input picks the message kind, the second the
// channel (announcement listener, TCP, UDP); the rest is the payload.
//
// The client is a game's, as the tests' joined client is: one level ("zero") of one layer with a
// camera that sees it, and the prototypes "Ball" (a game object) and "Label" (a text), joined as
// player 2 to a stand-in host on loopback that answers joins and drains what the client sends. So
// creations, snapshots and updates reach the replica handlers and their name and text bounds.
// Every input starts from the same state: the client has asked for and taken the host's snapshot
// of ball 1 and label 2 (texts "ball" and "label"); an input that is a snapshot is asked for too.
// One frame of the game (on the real clock) follows each input, so the replicas are taken into the
// layer and laid out.
//
// VW_FUZZ_WRITE_SEEDS=<folder> writes the seeds of creations, snapshots and updates that the
// game's own objects save (how those files of the corpus were made) before the first input.
#include "Brightloom_FuzzGame.h"
#include "framework/Brightloom_NetworkTestSupport.h"

#include "core/Core_System.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_NetworkData.h"
#include "framework/Brightloom_NetworkFile.h"
#include "framework/Brightloom_Text.h"
#include "framework/Brightloom_Viewport.h"
#include "network/Network_Frame.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>

namespace {

constexpr std::int32_t kHostId = 1;
constexpr std::int32_t kClientId = 2;
// A small window of the screen's proportions: the frames draw little, the label at the origin is
// still in view.
constexpr int kWidth = 160, kHeight = 96;

class ClientFactory : public Brightloom::LevelFactory {
public:
    unsigned int GetLevelsCount() override { return 1; }
    Brightloom::Level* CreateLevel(unsigned int) override
    {
        auto* level = VW_NEW(fuzz) Brightloom::Level();
        level->SetName("zero");
        auto* layer = VW_NEW(fuzz) Brightloom::Layer(0.0f);
        level->AddLayer(layer);
        auto* camera = VW_NEW(fuzz) Brightloom::Camera(45.0f);
        camera->SetZOrder(927.0f);
        layer->AddGameObject(camera);
        auto* viewport = VW_NEW(fuzz) Brightloom::Viewport(0, 0, kWidth, kHeight);
        viewport->SetCamera(camera);
        level->AddViewport(viewport);
        return level;
    }
    void Reset() override {}
    bool GetLevelIndex(const std::string& name, unsigned int& index) override
    {
        index = 0;
        return name == "zero";
    }
};

// Accepts the client's connections on loopback, answers each join as the host of player 2 and
// reads (and drops) whatever the client sends, such as its snapshot requests.
class StandInHost {
public:
    StandInHost()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any = NetTest::Loopback(0);
        bind(m_listener, reinterpret_cast<const sockaddr*>(&any), sizeof(any));
        listen(m_listener, 4);
        address.address = NetTest::LocalOf(m_listener);
        m_thread = std::thread([this] { Run(); });
    }
    ~StandInHost()
    {
        m_stop = true;
        m_thread.join();
        if (m_connection >= 0)
            close(m_connection);
        close(m_listener);
    }
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    Network::NetAddress address;

private:
    void Run()
    {
        bool answered = false;
        while (!m_stop) {
            pollfd entries[2] = {{m_listener, POLLIN, 0}, {m_connection, POLLIN, 0}};
            if (poll(entries, m_connection >= 0 ? 2 : 1, 50) <= 0)
                continue;
            if (entries[0].revents & POLLIN) {
                // A new join: the connection before it is over.
                if (m_connection >= 0)
                    close(m_connection);
                m_connection = accept(m_listener, nullptr, nullptr);
                answered = false;
                continue;
            }
            if (m_connection < 0 || !(entries[1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            std::uint8_t buffer[4096];
            if (recv(m_connection, buffer, sizeof(buffer), 0) <= 0) {
                close(m_connection);
                m_connection = -1;
                continue;
            }
            if (answered)
                continue;
            // The first bytes are the join request.
            answered = true;
            NetTest::Bytes reply;
            NetTest::PutInt(reply, kClientId);
            NetTest::Bytes message = NetTest::Framed(Brightloom::JoinReply, reply);
            const NetTest::Bytes record =
                NetTest::Framed(Brightloom::PlayerJoined, NetTest::PlayerRecordBytes(kHostId, true, address.address, "host"));
            message.insert(message.end(), record.begin(), record.end());
            send(m_connection, message.data(), message.size(), MSG_NOSIGNAL);
        }
    }

    int m_listener = -1;
    int m_connection = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A snapshot entry or ObjectCreated payload of the object (layer 0), as the host writes it.
NetTest::Bytes EntryOf(Brightloom::GameObject& object, const char* prototype, std::int32_t number)
{
    object.SetNetworkIdentity(VW_NEW(fuzz) Brightloom::NetObjectID(kHostId, number));
    Brightloom::NetworkFile file;
    file.WriteInt32(0);
    Brightloom::WriteNetworkString(file, prototype);
    object.NetworkSave(file);
    return NetTest::Bytes(file.GetData(), file.GetData() + file.GetDataSize());
}

NetTest::Bytes LabelEntry(std::int32_t number, const std::string& text)
{
    Core::Ptr<Brightloom::Text> label(static_cast<Brightloom::Text*>(Brightloom::Text::Create()));
    label->SetText(text);
    return EntryOf(*label, "Label", number);
}

NetTest::Bytes BallEntry(std::int32_t number)
{
    Core::Ptr<Brightloom::GameObject> ball(VW_NEW(fuzz) Brightloom::GameObject());
    ball->SetName("ball");
    return EntryOf(*ball, "Ball", number);
}

NetTest::Bytes SnapshotOf(const std::vector<NetTest::Bytes>& entries)
{
    NetTest::Bytes payload;
    NetTest::PutInt(payload, static_cast<std::int32_t>(entries.size()));
    for (const NetTest::Bytes& entry : entries)
        payload.insert(payload.end(), entry.begin(), entry.end());
    return payload;
}

// An ObjectUpdate payload of the object as the host sends it.
NetTest::Bytes UpdateOf(Brightloom::GameObject& object, std::int32_t number)
{
    Brightloom::NetworkFile file;
    file.WriteInt32(1);
    file.WriteInt32(kHostId);
    file.WriteInt32(number);
    object.NetworkSyncSend(file);
    return NetTest::Bytes(file.GetData(), file.GetData() + file.GetDataSize());
}

struct Client {
    // The stand-in host answers from a thread of its own: Core is started, as in the program, so
    // every allocation takes the memory lock.
    Core::System system;
    Brightloom::Game* game = nullptr;
    Brightloom::KelNet* network = nullptr;
    Core::Ptr<Brightloom::GameObject> ball;
    Core::Ptr<Brightloom::Text> label;
    StandInHost host;
    NetTest::Bytes snapshot;

    Client()
    {
        setenv(Brightloom::KelNet::kHostSetting, "127.0.0.1", 1);
        setenv(Brightloom::KelNet::kBroadcastSetting, "127.0.0.1", 1);
        // One rasterizer thread: the frames are small, and the fuzzer may run many jobs at once.
        setenv("LP_NUM_THREADS", "0", 0);
        FuzzGame::PrepareForGame();
        // The session's event polling measures its time budget on the program's clock: a clock
        // that stands still would keep a frame's network step waiting for ever.
        Core::SetClockSource(nullptr);
        Engine::ApplicationSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.verticalSync = false;
        game = VW_NEW(fuzz) Brightloom::Game(Core::Ptr<Brightloom::LevelFactory>(VW_NEW(fuzz) ClientFactory()), settings, 0);
        game->AddReference();
        game->Update();
        FuzzGame::Pass(*game);
        network = game->GetNetworkEngine();
        ball = VW_NEW(fuzz) Brightloom::GameObject();
        label = static_cast<Brightloom::Text*>(Brightloom::Text::Create());
        snapshot = SnapshotOf({BallEntry(1), LabelEntry(2, "label")});
        if (!Join())
            std::abort();
    }
    ~Client()
    {
        ball.Reset();
        label.Reset();
        FuzzGame::EndGame(game);
    }

    bool Join()
    {
        if (!game->NetworkStart("xyz"))
            return false;
        if (!network->FindBaseNetObject("Ball"))
            network->AddBaseNetObject(ball.Get(), "Ball");
        if (!network->FindBaseNetObject("Label"))
            network->AddBaseNetObject(label.Get(), "Label");
        network->GetSession()->SetReceiveWait(NetTest::kPatienceMs);
        return network->JoinNetworkGame("guest", host.address, "") && network->IsNetworkGame();
    }

    void Deliver(std::int32_t kind, int key, const void* payload, int length)
    {
        Network::NetEvent event(Network::DataReceived, network->GetSession(), key, nullptr, network->GetHostAddress());
        event.SetData(Network::MakeMessage(kind, payload, length));
        Brightloom::KelNet::ClientEventHandler(&event);
    }

    // Joined (again, when the last input ended the session), with the host's snapshot taken.
    void Restore()
    {
        if (!network->IsNetworkGame() && !Join())
            std::abort();
        network->SendSnapshotRequest();
        Deliver(Brightloom::Snapshot, Brightloom::KelNet::kClientTcpKey, snapshot.data(), static_cast<int>(snapshot.size()));
        if (!network->GetLocalPlayer() || !network->GetLocalPlayer()->HasSnapshot()
            || network->GetReplicatedObjects().size() != 2)
            std::abort();
    }

    // The seeds of the corpus that reach the replica handlers: [kind, channel, payload...].
    void WriteSeeds(const std::filesystem::path& folder) const
    {
        const auto write = [&](const char* name, std::int32_t kind, int channel, const NetTest::Bytes& payload) {
            std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
            const char head[2] = {static_cast<char>(kind), static_cast<char>(channel)};
            out.write(head, 2);
            out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        };
        constexpr int kTcp = 1, kUdp = 2;
        write("snapshot_labels", Brightloom::Snapshot, kTcp,
            SnapshotOf({BallEntry(1), LabelEntry(2, "shown"), LabelEntry(3, std::string(40, 'x'))}));
        write("object_created_label", Brightloom::ObjectCreated, kTcp, LabelEntry(5, "a new label"));
        write("object_created_ball", Brightloom::ObjectCreated, kTcp, BallEntry(6));
        Core::Ptr<Brightloom::Text> text(static_cast<Brightloom::Text*>(Brightloom::Text::Create()));
        text->SetText("updated text");
        write("object_update_label", Brightloom::ObjectUpdate, kUdp, UpdateOf(*text, 2));
        Core::Ptr<Brightloom::GameObject> moved(VW_NEW(fuzz) Brightloom::GameObject());
        moved->SetPositionXY(3.0f, 4.0f);
        write("object_update_ball", Brightloom::ObjectUpdate, kUdp, UpdateOf(*moved, 1));
    }
};

Client* g_client = nullptr;

Client& TheClient()
{
    if (g_client)
        return *g_client;
    g_client = new Client();
    std::atexit([] {
        delete g_client;
        g_client = nullptr;
    });
    if (const char* folder = std::getenv("VW_FUZZ_WRITE_SEEDS"))
        g_client->WriteSeeds(folder);
    return *g_client;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Client& client = TheClient();
    if (size < 2 || size > (1 << 16))
        return 0;
    client.Restore();
    const std::int32_t kind = data[0] % Brightloom::NetMessageKindCount;
    static const int kKeys[] = {Brightloom::KelNet::kAnnouncementKey, Brightloom::KelNet::kClientTcpKey,
        Brightloom::KelNet::kClientUdpKey};
    // A client takes a snapshot only in answer to its own request.
    if (kind == Brightloom::Snapshot)
        client.network->SendSnapshotRequest();
    client.Deliver(kind, kKeys[data[1] % 3], data + 2, static_cast<int>(size - 2));
    // No message gives the local player a new id (the host may end the session, though).
    if (client.network->IsNetworkGame() && client.network->GetLocalPlayer()->GetID() != kClientId)
        std::abort();
    // Whatever the replicas are, the game runs its next frame with them.
    FuzzGame::Pass(*client.game);
    return 0;
}
