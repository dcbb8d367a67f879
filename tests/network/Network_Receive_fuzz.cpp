// Feeds arbitrary bytes to the blocking Receive of a connected stream socket: a plain socket on
// 127.0.0.1 plays the peer, sends the input and then hangs up (a full close or only its sending
// half, chosen by the first byte), and Receive is called until it gives nothing more. Every
// message it returns must be whole and sane; the hang-up keeps each run short, since a message
// that has begun is otherwise waited for.
#include "core/Core_System.h"
#include "network/Network_Frame.h"
#include "network/Network_Manager.h"
#include "network/Network_Session.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace Network;

bool LoopbackHost(Core::String& name, in_addr& address)
{
    name = "loopback";
    address.s_addr = inet_addr("127.0.0.1");
    return true;
}

// The manager and one listening peer socket for the whole run; a session per input, stopped before
// the input ends (a session stopped at exit would deliver its last event on a thread whose
// delivery records are already gone).
struct Harness {
    Harness()
    {
        Kel_Session::SetHostLookup(&LoopbackHost);
        if (!manager.StartUp())
            std::abort();
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = inet_addr("127.0.0.1");
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0 || listen(listener, 8) != 0)
            std::abort();
        socklen_t length = sizeof(sockaddr_in);
        getsockname(listener, reinterpret_cast<sockaddr*>(&peer.address), &length);
    }
    ~Harness()
    {
        manager.DestroyAllSessions();
        close(listener);
        Kel_Session::SetHostLookup(nullptr);
    }

    // Each session runs a thread of its own: Core is started, as in the program, so every allocation
    // takes the memory lock.
    Core::System system;
    Kel_Network_Manager manager;
    int listener = -1;
    NetAddress peer;
};

Harness& GetHarness()
{
    static Harness harness;
    return harness;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // More than the kernel's loopback buffers take without a reader is no new path.
    if (size == 0 || size > 64 * 1024)
        return 0;
    Harness& harness = GetHarness();
    Kel_Session* started = harness.manager.CreateSession("fuzz", "", false, nullptr, 0, false, 0, 0, 1);
    if (!started)
        std::abort();
    Kel_Session& session = *started;
    // A silent peer is never waited for long.
    session.SetReceiveWait(50);
    const NetAddress local("127.0.0.1", 0);
    if (!session.OpenSocket(3, SocketStream, local, 0, 0))
        std::abort();
    if (!session.Connect(3, harness.peer))
        std::abort();
    const int accepted = accept(harness.listener, nullptr, nullptr);
    if (accepted < 0)
        std::abort();

    const bool fullClose = (data[0] & 1) != 0;
    const uint8_t* bytes = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        const ssize_t sent = send(accepted, bytes, left, MSG_NOSIGNAL);
        if (sent <= 0)
            std::abort();
        bytes += sent;
        left -= static_cast<size_t>(sent);
    }
    if (fullClose)
        close(accepted);
    else
        shutdown(accepted, SHUT_WR);

    // Each call that returns true took at least one whole message off the stream, so this ends.
    EventList events;
    for (int call = 0; call <= 64 * 1024 / kHeaderLength + 1; ++call) {
        if (!session.Receive(3, events))
            break;
    }
    size_t taken = 0;
    for (const NetEvent& event : events) {
        if (event.kind != DataReceived || !event.data || !IsSaneTotalLength(event.dataSize))
            std::abort();
        if (ReadInt32(event.data.get() + 4) != event.dataSize || event.payloadLength != event.dataSize - kHeaderLength)
            std::abort();
        taken += static_cast<size_t>(event.dataSize);
    }
    if (taken > size - 1)
        std::abort();
    FreeEventData(events);

    if (!fullClose)
        close(accepted);
    if (!session.CloseSocket(3, true) || !harness.manager.DestroySession(started))
        std::abort();
    return 0;
}
