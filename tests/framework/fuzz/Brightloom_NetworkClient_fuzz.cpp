// The client's handlers over arbitrary messages from its host, on either channel, and over
// arbitrary announcements. The first byte of the input picks the message kind, the second the
// channel (announcement listener, TCP, UDP); the rest is the payload. The client joins a stand-in
// host on loopback once; the stand-in answers the join and then stays silent.
#include "framework/Brightloom_NetworkTestSupport.h"

#include "core/Core_System.h"
#include "network/Network_Frame.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

bool Quiet(Brightloom::NetMessage*)
{
    return true;
}

struct Client {
    Core::System system;
    Brightloom::KelNet network;
    int listener = -1;
    int connection = -1;

    Client()
    {
        setenv(Brightloom::KelNet::kHostSetting, "127.0.0.1", 1);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any = NetTest::Loopback(0);
        bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof(any));
        listen(listener, 1);
        Network::NetAddress host;
        host.address = NetTest::LocalOf(listener);
        if (!network.Start(false, &Quiet, "", "", 5, 3, 60, 0, 0))
            std::abort();
        std::thread answer([this, host] {
            connection = accept(listener, nullptr, nullptr);
            std::uint8_t buffer[1024];
            recv(connection, buffer, sizeof(buffer), 0);
            NetTest::Bytes reply;
            NetTest::PutInt(reply, 2);
            NetTest::Bytes message = NetTest::Framed(Brightloom::JoinReply, reply);
            const NetTest::Bytes record =
                NetTest::Framed(Brightloom::PlayerJoined, NetTest::PlayerRecordBytes(1, true, host.address, "host"));
            message.insert(message.end(), record.begin(), record.end());
            send(connection, message.data(), message.size(), MSG_NOSIGNAL);
        });
        const bool joined = network.JoinNetworkGame("guest", host, "");
        answer.join();
        if (!joined)
            std::abort();
    }
    ~Client()
    {
        network.NetworkShutdown();
        close(connection);
        close(listener);
    }

    void Deliver(std::int32_t kind, int key, const void* payload, int length)
    {
        Network::NetEvent event(Network::DataReceived, network.GetSession(), key, nullptr, network.GetHostAddress());
        event.SetData(Network::MakeMessage(kind, payload, length));
        Brightloom::KelNet::ClientEventHandler(&event);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Client* client = [] {
        Client* made = new Client();
        std::atexit([] { delete client; });
        return made;
    }();
    Client& instance = *client;
    if (size < 2)
        return 0;
    const std::int32_t kind = data[0] % Brightloom::NetMessageKindCount;
    static const int kKeys[] = {Brightloom::KelNet::kAnnouncementKey, Brightloom::KelNet::kClientTcpKey,
        Brightloom::KelNet::kClientUdpKey};
    instance.Deliver(kind, kKeys[data[1] % 3], data + 2, static_cast<int>(size - 2));
    // No message gives the local player a new id (the host may end the session, though).
    if (instance.network.IsNetworkGame() && instance.network.GetLocalPlayer()->GetID() != 2)
        std::abort();
    return 0;
}
