// The server's handlers over arbitrary messages from a joined player, on either channel. The
// first byte of the input picks the message kind, the second the channel; the rest is the payload.
// The session runs on loopback; nothing is announced anywhere.
#include "core/Core_System.h"
#include "framework/Brightloom_Network.h"
#include "network/Network_Frame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool Quiet(Brightloom::NetMessage*)
{
    return true;
}

struct Server {
    Core::System system;
    Brightloom::KelNet network;
    Network::NetAddress player{"127.0.0.1", 40001};

    Server()
    {
        setenv(Brightloom::KelNet::kHostSetting, "127.0.0.1", 1);
        setenv(Brightloom::KelNet::kBroadcastSetting, "127.0.0.1", 1);
        if (!network.Start(true, &Quiet, "fuzz", "", 5, 3, 60, 0, 0) || !network.BeginHosting("host", 8, 1, 0.25f))
            std::abort();
        // A player joins from a made-up connection; replies to it go nowhere.
        std::vector<std::uint8_t> request(1, 0);
        Brightloom::PlayerRecord record;
        record.address = player;
        record.name = "guest";
        record.Write(request);
        Deliver(Brightloom::JoinRequest, Brightloom::KelNet::kServerTcpKey, request.data(), static_cast<int>(request.size()));
        if (network.GetAllPlayers()->GetSize() != 2)
            std::abort();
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
    // The host and its player stay whatever the message said.
    if (!server->network.GetLocalPlayer() || server->network.GetAllPlayers()->GetSize() == 0
        || server->network.GetGroups().empty() || server->network.GetGroups()[0]->GetID() != 1)
        std::abort();
    return 0;
}
