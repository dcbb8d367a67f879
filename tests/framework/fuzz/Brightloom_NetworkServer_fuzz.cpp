// The server's handlers over arbitrary messages from a joined player, on either channel. The
// first byte of the input picks the message kind, the second the channel; the rest is the payload.
// The session runs on loopback; nothing is announced anywhere. The player joins over a real
// connection (the host admits only connections it holds), whose every message after the join is
// made up here; what the host sends it is read and dropped.
#include "core/Core_System.h"
#include "framework/Brightloom_Network.h"
#include "network/Network_Frame.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool Quiet(Brightloom::NetMessage*)
{
    return true;
}

// Frames of the host's tick at most while the player joins; it stops as soon as the player is in.
constexpr int kJoinFrames = 10000;

struct Server {
    Core::System system;
    Brightloom::KelNet network;
    Network::NetAddress player;
    int connection = -1;

    Server()
    {
        setenv(Brightloom::KelNet::kHostSetting, "127.0.0.1", 1);
        setenv(Brightloom::KelNet::kBroadcastSetting, "127.0.0.1", 1);
        if (!network.Start(true, &Quiet, "fuzz", "", 5, 3, 60, 0, 0) || !network.BeginHosting("host", 8, 1, 0.25f))
            std::abort();
        const sockaddr_in& host = network.GetHostAddress().address;
        connection = socket(AF_INET, SOCK_STREAM, 0);
        socklen_t length = sizeof(player.address);
        if (connection < 0 || connect(connection, reinterpret_cast<const sockaddr*>(&host), sizeof(host)) != 0
            || getsockname(connection, reinterpret_cast<sockaddr*>(&player.address), &length) != 0)
            std::abort();
        player.SetHostTextFromAddress();
        std::vector<std::uint8_t> request(1, 0);
        Brightloom::PlayerRecord record;
        record.address = player;
        record.name = "guest";
        record.Write(request);
        const Network::MessageBlock message =
            Network::MakeMessage(Brightloom::JoinRequest, request.data(), static_cast<int>(request.size()));
        const auto total = static_cast<std::size_t>(Network::ReadInt32(message.get() + 4));
        if (send(connection, message.get(), total, MSG_NOSIGNAL) != static_cast<ssize_t>(total))
            std::abort();
        for (int frame = 0; frame < kJoinFrames && network.GetAllPlayers()->GetSize() != 2; ++frame) {
            network.Update(0.016f);
            usleep(1000);
        }
        if (network.GetAllPlayers()->GetSize() != 2)
            std::abort();
    }

    ~Server()
    {
        if (connection >= 0)
            close(connection);
    }

    // Drops what the host sent the player, so that the host never finds it not reading.
    void DrainConnection()
    {
        std::uint8_t sink[4096];
        while (recv(connection, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
        }
    }

    void Deliver(std::int32_t kind, int key, const void* payload, int length)
    {
        Network::NetEvent event(Network::DataReceived, network.GetSession(), key, nullptr, player);
        event.SetData(Network::MakeMessage(kind, payload, length));
        Brightloom::KelNet::ServerEventHandler(&event);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Torn down through atexit, registered after everything the session uses was made, so that
    // it goes before the engine's own statics.
    static Server* server = [] {
        Server* made = new Server();
        std::atexit([] { delete server; });
        return made;
    }();
    if (size < 2)
        return 0;
    const std::int32_t kind = data[0] % Brightloom::NetMessageKindCount;
    const int key = data[1] % 2 ? Brightloom::KelNet::kServerTcpKey : Brightloom::KelNet::kServerUdpKey;
    server->Deliver(kind, key, data + 2, static_cast<int>(size - 2));
    server->DrainConnection();
    // The host and its player stay whatever the message said.
    if (!server->network.GetLocalPlayer() || server->network.GetAllPlayers()->GetSize() == 0
        || server->network.GetGroups().empty() || server->network.GetGroups()[0]->GetID() != 1)
        std::abort();
    return 0;
}
