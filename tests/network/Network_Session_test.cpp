// Sessions on loopback only: every address used here is 127.0.0.1.
#include "network/Network_Frame.h"
#include "network/Network_TestFrames.h"
#include "network/Network_Manager.h"
#include "network/Network_Session.h"

#include "core/Core_Error.h"
#include "core/Core_Memory.h"
#include "core/Core_System.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace Network;
using NetworkTest::Frame;

namespace {

bool LoopbackHost(Core::String& name, in_addr& address)
{
    name = "loopback";
    address.s_addr = inet_addr("127.0.0.1");
    return true;
}

bool UnresolvedHost(Core::String&, in_addr&)
{
    return false;
}

struct Seen {
    int kind;
    int key;
    bool error;
    bool hasSocket;
    int messageKind;
    int dataSize;
    std::string payload;
    NetAddress address;
    std::thread::id thread;
};

// Every callback of the current test lands here.
struct Recorder {
    std::mutex lock;
    std::vector<Seen> events;
    bool keepData = false;
    std::vector<std::uint8_t*> kept;

    static bool Callback(NetEvent* event);
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        events.clear();
    }
    std::vector<Seen> Snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    int Count(int kind)
    {
        std::lock_guard<std::mutex> guard(lock);
        int count = 0;
        for (const Seen& seen : events)
            count += seen.kind == kind;
        return count;
    }
    // Copies only what it returns: the messages of some tests are megabytes.
    std::vector<Seen> Of(int kind, int key = -2)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Seen> found;
        for (const Seen& seen : events)
            if (seen.kind == kind && (key == -2 || seen.key == key))
                found.push_back(seen);
        return found;
    }
};

Recorder* g_recorder = nullptr;

bool Recorder::Callback(NetEvent* event)
{
    std::lock_guard<std::mutex> guard(g_recorder->lock);
    Seen seen{event->kind, event->key, event->error, event->socket != nullptr, event->messageKind, event->dataSize, {},
        event->address, std::this_thread::get_id()};
    if (event->payload)
        seen.payload.assign(reinterpret_cast<const char*>(event->payload), static_cast<std::size_t>(event->payloadLength));
    g_recorder->events.push_back(std::move(seen));
    if (event->kind == DataReceived && g_recorder->keepData) {
        g_recorder->kept.push_back(event->data.release());
        return false;
    }
    return true;
}

// A plain socket the test drives byte by byte, to play a misbehaving or exact peer, on a loopback
// address of its own when asked (another host).
class RawSocket {
public:
    explicit RawSocket(int type, const char* from = "127.0.0.1") : m_handle(socket(AF_INET, type, 0))
    {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = inet_addr(from);
        bind(m_handle, reinterpret_cast<sockaddr*>(&any), sizeof(any));
        timeval timeout{2, 0};
        setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~RawSocket() { close(m_handle); }
    bool Connect(const NetAddress& to)
    {
        return connect(m_handle, reinterpret_cast<const sockaddr*>(&to.address), sizeof(sockaddr_in)) == 0;
    }
    void Write(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_EQ(send(m_handle, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void SendTo(const std::vector<std::uint8_t>& bytes, const NetAddress& to)
    {
        ASSERT_EQ(sendto(m_handle, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to.address),
                      sizeof(sockaddr_in)),
            static_cast<ssize_t>(bytes.size()));
    }
    void ShutDown() { shutdown(m_handle, SHUT_RDWR); }
    int Handle() const { return m_handle; }
    // 0 when the peer closed; -1 on time-out.
    ssize_t Read(std::uint8_t* into, std::size_t size) { return recv(m_handle, into, size, 0); }
    NetAddress Local() const
    {
        NetAddress local;
        socklen_t length = sizeof(sockaddr_in);
        getsockname(m_handle, reinterpret_cast<sockaddr*>(&local.address), &length);
        return local;
    }

private:
    int m_handle;
};

const NetAddress kLoopback("127.0.0.1", 0);

// The bound of every wait for the program's state: far beyond what a loaded machine takes, so only
// a fault reaches it.
constexpr double kPatienceMs = 120000.0;
// A join time-out no test reaches: tests of other things must not depend on how soon a loaded
// machine lets a peer speak.
constexpr int kNoJoinTimeout = 24 * 60 * 60 * 1000;

class NetworkSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_recorder = &recorder;
        Kel_Session::SetHostLookup(&LoopbackHost);
        ASSERT_TRUE(manager.StartUp());
    }
    void TearDown() override
    {
        manager.DestroyAllSessions();
        for (std::uint8_t* block : recorder.kept)
            delete[] block;
        Kel_Session::SetHostLookup(nullptr);
        g_recorder = nullptr;
    }

    Kel_Session* NewSession(bool threaded = false)
    {
        Kel_Session* session = manager.CreateSession("game", "secret", true, &Recorder::Callback, 0, threaded, 0, 0, 1);
        if (session)
            session->SetConnectionLimits(Kel_Session::kDefaultMaximumUnjoined, kNoJoinTimeout);
        return session;
    }

    // Polls the sessions until the condition holds; bounded in passes and in time.
    bool PumpUntil(const std::function<bool()>& condition, std::initializer_list<Kel_Session*> sessions,
        double limit = kPatienceMs)
    {
        Core::Stopwatch watch;
        watch.Start();
        for (int pass = 0; pass < 4000 * static_cast<int>(limit / 5000.0) && watch.GetElapsed() < limit; ++pass) {
            int any = 0;
            for (Kel_Session* session : sessions) {
                int delivered = 0;
                int remaining = 0;
                session->ProcessEvents(5, 1, delivered, remaining);
                any += delivered;
            }
            if (condition())
                return true;
            // An empty poll returns at once; the frames of a game come at their own pace.
            if (any == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    // A host on key 2 and a client on key 3, connected; returns the host's address.
    NetAddress Connect(Kel_Session* host, Kel_Session* client, NetAddress* clientPeerOnHost = nullptr)
    {
        NetAddress listening;
        EXPECT_TRUE(host->Host(kLoopback, 4));
        EXPECT_TRUE(host->GetLocalAddress(2, listening));
        EXPECT_NE(client->OpenSocket(3, SocketStream, kLoopback, kWatchRead, kOptionNonBlocking), nullptr);
        EXPECT_TRUE(client->Connect(3, listening));
        EXPECT_TRUE(PumpUntil([&] { return recorder.Count(ConnectFinished) == 1 && recorder.Count(ConnectionAccepted) == 1; },
            {host, client}));
        const auto finished = recorder.Of(ConnectFinished);
        EXPECT_FALSE(finished.empty() || finished[0].error);
        const auto accepted = recorder.Of(ConnectionAccepted);
        if (clientPeerOnHost && !accepted.empty())
            *clientPeerOnHost = accepted[0].address;
        return listening;
    }

    Recorder recorder;
    Kel_Network_Manager manager;
};

} // namespace

TEST_F(NetworkSession, StartFailsCleanlyWhenTheHostNameDoesNotResolve)
{
    Kel_Session::SetHostLookup(&UnresolvedHost);
    EXPECT_EQ(NewSession(), nullptr);
    EXPECT_EQ(manager.GetSessionCount(), 0u);
    EXPECT_TRUE(recorder.Snapshot().empty());

    Kel_Session idle;
    EXPECT_FALSE(idle.Stop());
    EXPECT_FALSE(idle.Start("x", "", false, nullptr, 0, false, 0, 0, 1));
    EXPECT_FALSE(manager.DestroySession(&idle));
    EXPECT_FALSE(manager.DestroySession(nullptr));
    EXPECT_FALSE(manager.StartUp()); // once per manager
}

TEST_F(NetworkSession, StartedFirstStoppedLastAndQueuedEventsDeliveredByStop)
{
    Kel_Session* session = NewSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetName(), "game");
    EXPECT_EQ(session->GetPassword(), "secret");
    EXPECT_TRUE(session->HasPassword());
    EXPECT_EQ(session->GetHostAddressText(), "127.0.0.1");
    ASSERT_TRUE(session->Host(kLoopback, 4));
    NetAddress listening;
    ASSERT_TRUE(session->GetLocalAddress(2, listening));
    RawSocket peer(SOCK_STREAM);
    ASSERT_TRUE(peer.Connect(listening));
    peer.Write(Frame(5, "unpolled"));
    // The session thread queues the accept and the message; nothing polls meanwhile.
    Core::Stopwatch watch;
    watch.Start();
    while (session->GetQueuedEventCount() < 2 && watch.GetElapsed() < kPatienceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(session->GetQueuedEventCount(), 2u);
    EXPECT_EQ(recorder.Snapshot().size(), 2u); // started, and the listener opened
    ASSERT_TRUE(manager.DestroySession(session));
    const auto events = recorder.Snapshot();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().kind, SessionStarted);
    EXPECT_EQ(events.back().kind, SessionStopped);
    EXPECT_EQ(recorder.Count(ConnectionAccepted), 1);
    ASSERT_EQ(recorder.Of(DataReceived).size(), 1u);
    EXPECT_EQ(recorder.Of(DataReceived)[0].payload, "unpolled");
    EXPECT_EQ(recorder.Count(SocketClosed), 1);
    EXPECT_EQ(recorder.Count(ConnectionClosed), 1);
    EXPECT_EQ(manager.GetSessionCount(), 0u);
}

TEST_F(NetworkSession, HostAndClientExchangeFramedMessages)
{
    Kel_Session* host = NewSession();
    Kel_Session* client = NewSession();
    ASSERT_TRUE(host && client);
    NetAddress clientOnHost;
    const NetAddress listening = Connect(host, client, &clientOnHost);

    int sent = 0;
    ASSERT_TRUE(client->Send(3, 42, "to host", 7, listening, &sent));
    EXPECT_EQ(sent, 15);
    ASSERT_TRUE(client->Send(3, 43, nullptr, 0, listening, &sent));
    EXPECT_EQ(sent, 8);
    ASSERT_TRUE(host->Send(2, 44, "to client", 9, clientOnHost));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 3; }, {host, client}));

    const auto onHost = recorder.Of(DataReceived, 2);
    ASSERT_EQ(onHost.size(), 2u);
    EXPECT_EQ(onHost[0].messageKind, 42);
    EXPECT_EQ(onHost[0].payload, "to host");
    EXPECT_EQ(onHost[0].dataSize, 15);
    EXPECT_TRUE(onHost[0].hasSocket);
    EXPECT_EQ(onHost[1].messageKind, 43);
    EXPECT_EQ(onHost[1].dataSize, 8);
    const auto onClient = recorder.Of(DataReceived, 3);
    ASSERT_EQ(onClient.size(), 1u);
    EXPECT_EQ(onClient[0].payload, "to client");
    EXPECT_TRUE(onClient[0].address.SamePortAndHost(listening));

    // A connected stream socket only sends to its peer.
    EXPECT_FALSE(client->Send(3, 1, "x", 1, NetAddress("127.0.0.1", 9)));
    EXPECT_FALSE(host->Send(2, 1, "x", 1, NetAddress("127.0.0.1", 9)));
    EXPECT_FALSE(client->Send(7, 1, "x", 1, listening)); // no such key
    EXPECT_FALSE(client->Send(3, 1, "x", kMaxMessageLength, listening));
}

TEST_F(NetworkSession, DisconnectsAreReportedOnBothSides)
{
    Kel_Session* host = NewSession();
    Kel_Session* client = NewSession();
    ASSERT_TRUE(host && client);
    NetAddress clientOnHost;
    Connect(host, client, &clientOnHost);

    ASSERT_TRUE(client->CloseSocket(3, true));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionClosed) == 1 && recorder.Count(SocketClosed) == 1; },
        {host, client}));
    const auto closed = recorder.Of(ConnectionClosed);
    EXPECT_EQ(closed[0].key, 2);
    EXPECT_TRUE(closed[0].address.SamePortAndHost(clientOnHost));
    EXPECT_FALSE(host->Send(2, 1, "late", 4, clientOnHost));
    EXPECT_FALSE(client->CloseSocket(3, false));
}

TEST_F(NetworkSession, StreamMessagesSurviveAnySplitOfTheBytes)
{
    Kel_Session* host = NewSession();
    ASSERT_TRUE(host && host->Host(kLoopback, 4));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    RawSocket peer(SOCK_STREAM);
    ASSERT_TRUE(peer.Connect(listening));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionAccepted) == 1; }, {host}));

    // Two messages in one write.
    auto both = Frame(1, "one");
    const auto second = Frame(2, "two");
    both.insert(both.end(), second.begin(), second.end());
    peer.Write(both);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 2; }, {host}));

    // One message in three writes, the header itself split.
    const auto third = Frame(3, "three parts");
    const std::vector<std::pair<std::size_t, std::size_t>> pieces{{0, 5}, {5, 12}, {12, third.size()}};
    for (const auto& [from, to] : pieces) {
        peer.Write(std::vector<std::uint8_t>(third.begin() + static_cast<std::ptrdiff_t>(from),
            third.begin() + static_cast<std::ptrdiff_t>(to)));
        // Pause so the pieces tend to arrive in separate reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PumpUntil([&] { return true; }, {host});
    }
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 3; }, {host}));
    const auto data = recorder.Of(DataReceived);
    EXPECT_EQ(data[0].payload, "one");
    EXPECT_EQ(data[1].payload, "two");
    EXPECT_EQ(data[2].payload, "three parts");
    EXPECT_EQ(data[2].messageKind, 3);
}

TEST_F(NetworkSession, RefusedStreamHeadersCloseTheConnectionWithoutAMessage)
{
    Kel_Session* host = NewSession();
    ASSERT_TRUE(host && host->Host(kLoopback, 4));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    const std::vector<std::int32_t> totals{4, -8, kMaxMessageLength + 1};
    for (std::size_t index = 0; index < totals.size(); ++index) {
        SCOPED_TRACE(totals[index]);
        RawSocket peer(SOCK_STREAM);
        ASSERT_TRUE(peer.Connect(listening));
        std::vector<std::uint8_t> header(kHeaderLength);
        WriteInt32(header.data(), 9);
        WriteInt32(header.data() + 4, totals[index]);
        header.resize(64, 0xAB);
        peer.Write(header);
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionClosed) == static_cast<int>(index + 1); }, {host}));
        std::uint8_t byte = 0;
        EXPECT_LE(peer.Read(&byte, 1), 0); // the host hung up
    }
    EXPECT_EQ(recorder.Count(DataReceived), 0);
    // The listener keeps serving well-behaved peers.
    RawSocket good(SOCK_STREAM);
    ASSERT_TRUE(good.Connect(listening));
    good.Write(Frame(1, "fine"));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 1; }, {host}));
}

TEST_F(NetworkSession, DatagramsArriveAndBadOnesAreDropped)
{
    Kel_Session* session = NewSession();
    ASSERT_TRUE(session);
    ASSERT_NE(session->OpenSocket(4, SocketDatagram, kLoopback, kWatchRead, kOptionNonBlocking), nullptr);
    ASSERT_NE(session->OpenSocket(5, SocketDatagram, kLoopback, kWatchRead, kOptionNonBlocking), nullptr);
    NetAddress four;
    NetAddress five;
    ASSERT_TRUE(session->GetLocalAddress(4, four));
    ASSERT_TRUE(session->GetLocalAddress(5, five));
    EXPECT_EQ(four.hostText, "127.0.0.1");

    ASSERT_TRUE(session->Send(5, 11, "state", 5, four));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 1; }, {session}));
    const auto first = recorder.Of(DataReceived)[0];
    EXPECT_EQ(first.key, 4);
    EXPECT_EQ(first.payload, "state");
    EXPECT_TRUE(first.address.SamePortAndHost(five));

    RawSocket raw(SOCK_DGRAM);
    auto truncated = Frame(12, "claims more than it carries");
    truncated.resize(14);
    raw.SendTo(truncated, four);
    raw.SendTo({1, 2, 3}, four);
    raw.SendTo({}, four); // empty on key 4: ignored, the socket stays open
    raw.SendTo(Frame(13, "after"), four);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 2; }, {session}));
    EXPECT_EQ(recorder.Of(DataReceived)[1].payload, "after");
    EXPECT_EQ(recorder.Count(SocketClosed), 0);

    // Anyone can send an empty datagram: it closes no datagram socket, whatever its key.
    raw.SendTo({}, five);
    raw.SendTo(Frame(14, "still open"), five);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 3; }, {session}));
    EXPECT_EQ(recorder.Of(DataReceived)[2].payload, "still open");
    EXPECT_EQ(recorder.Count(SocketClosed), 0);
}

TEST_F(NetworkSession, KeysCanBeReopenedAsSoonAsTheyAreClosed)
{
    Kel_Session* session = NewSession();
    ASSERT_TRUE(session);
    ASSERT_NE(session->OpenSocket(6, SocketDatagram, kLoopback, 0, 0), nullptr);
    EXPECT_EQ(session->OpenSocket(6, SocketDatagram, kLoopback, 0, 0), nullptr);
    EXPECT_TRUE(session->CloseSocket(6, false));
    EXPECT_NE(session->OpenSocket(6, SocketDatagram, kLoopback, 0, 0), nullptr);
    EXPECT_EQ(recorder.Count(SocketOpened), 2);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(SocketClosed) == 1; }, {session}));
    // The old record's close did not take the new one with it.
    NetAddress local;
    EXPECT_TRUE(session->GetLocalAddress(6, local));
    // An option the socket kind refuses leaves no record under the key.
    EXPECT_EQ(session->OpenSocket(7, SocketDatagram, kLoopback, 0, kOptionNoDelay), nullptr);
    EXPECT_FALSE(session->GetLocalAddress(7, local));
    EXPECT_NE(session->OpenSocket(7, SocketDatagram, kLoopback, 0, 0), nullptr);
}

TEST_F(NetworkSession, QueuedSendsWaitForTheConnectAndFailWithIt)
{
    Kel_Session* host = NewSession();
    Kel_Session* client = NewSession();
    ASSERT_TRUE(host && client);
    ASSERT_TRUE(host->Host(kLoopback, 4));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    ASSERT_NE(client->OpenSocket(3, SocketStream, kLoopback, kWatchRead | kWatchQueued, kOptionNonBlocking), nullptr);
    ASSERT_TRUE(client->Connect(3, listening));
    EXPECT_FALSE(client->Connect(3, listening)); // one connect at a time
    ASSERT_TRUE(client->Send(3, 21, "queued", 6, listening));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(SendFinished) == 1 && recorder.Count(DataReceived) == 1; },
        {host, client}));
    const auto events = recorder.Snapshot();
    int connectAt = -1;
    int sendAt = -1;
    for (int index = 0; index < static_cast<int>(events.size()); ++index) {
        connectAt = events[index].kind == ConnectFinished && connectAt < 0 ? index : connectAt;
        sendAt = events[index].kind == SendFinished ? index : sendAt;
    }
    EXPECT_LT(connectAt, sendAt);
    EXPECT_FALSE(recorder.Of(SendFinished)[0].error);
    EXPECT_EQ(recorder.Of(DataReceived)[0].payload, "queued");

    // A connect to a loopback port nobody listens on fails, and so do the sends queued behind it.
    RawSocket reserved(SOCK_STREAM); // bound, never listening
    ASSERT_NE(client->OpenSocket(8, SocketStream, kLoopback, kWatchQueued, kOptionNonBlocking), nullptr);
    ASSERT_TRUE(client->Connect(8, reserved.Local()));
    ASSERT_TRUE(client->Send(8, 22, "never", 5, reserved.Local()));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Of(ConnectFinished, 8).size() == 1 && recorder.Of(SendFinished, 8).size() == 1; },
        {client}));
    EXPECT_TRUE(recorder.Of(ConnectFinished, 8)[0].error);
    EXPECT_FALSE(recorder.Of(ConnectFinished, 8)[0].hasSocket);
    EXPECT_TRUE(recorder.Of(SendFinished, 8)[0].error);
}

TEST_F(NetworkSession, CallbackThatKeepsTheMessageOwnsIt)
{
    Kel_Session* session = NewSession();
    ASSERT_TRUE(session);
    ASSERT_NE(session->OpenSocket(4, SocketDatagram, kLoopback, kWatchRead, 0), nullptr);
    NetAddress four;
    ASSERT_TRUE(session->GetLocalAddress(4, four));
    recorder.keepData = true;
    ASSERT_TRUE(session->Send(4, 31, "mine", 4, four));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 1; }, {session}));
    std::lock_guard<std::mutex> guard(recorder.lock);
    ASSERT_EQ(recorder.kept.size(), 1u);
    EXPECT_EQ(ReadInt32(recorder.kept[0]), 31); // still readable: the engine did not free it
}

TEST_F(NetworkSession, PollingAnEmptyQueueLeavesTheRemainingCount)
{
    Kel_Session* session = NewSession();
    ASSERT_TRUE(session);
    int delivered = -1;
    int remaining = 77;
    session->ProcessEvents(5, 3, delivered, remaining);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(remaining, 77);
}

TEST_F(NetworkSession, ThreadedDeliveryRunsCallbacksOffTheOwnersThread)
{
    // One dispatcher thread; then a worker thread per event, at most two at once.
    for (int workers : {0, 2}) {
        SCOPED_TRACE(workers);
        Kel_Session* session = manager.CreateSession("t", "", false, &Recorder::Callback, 0, true, workers, 1, 1);
        ASSERT_TRUE(session);
        ASSERT_NE(session->OpenSocket(4, SocketDatagram, kLoopback, kWatchRead, 0), nullptr);
        NetAddress four;
        ASSERT_TRUE(session->GetLocalAddress(4, four));
        for (int message = 0; message < 5; ++message)
            ASSERT_TRUE(session->Send(4, 41 + message, "threaded", 8, four));
        Core::Stopwatch watch;
        watch.Start();
        while (recorder.Count(DataReceived) < 5 && watch.GetElapsed() < kPatienceMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(recorder.Count(DataReceived), 5);
        for (const Seen& seen : recorder.Of(DataReceived))
            EXPECT_NE(seen.thread, std::this_thread::get_id());
        ASSERT_TRUE(manager.DestroySession(session));
        EXPECT_EQ(recorder.Snapshot().back().kind, SessionStopped);
        std::lock_guard<std::mutex> guard(recorder.lock);
        recorder.events.clear();
    }
}

TEST_F(NetworkSession, BroadcastRepeatsTheEnvelopeToItsTarget)
{
    Kel_Session* session = NewSession();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->SetBroadcastData("x", 1));
    // A fixed loopback port for the listener: ports above 32767 cannot be named.
    int port = 0;
    for (int candidate = 20000 + getpid() % 5000; candidate < 32000 && port == 0; candidate += 97)
        if (session->ListenForBroadcasts(candidate))
            port = candidate;
    ASSERT_NE(port, 0);
    session->SetBroadcastTarget(NetAddress("127.0.0.1", port));
    ASSERT_TRUE(session->StartBroadcast(port, 1, 5, 77, "announce", 8, 0));
    EXPECT_FALSE(session->StartBroadcast(port, 1, 5, 78, "again", 5, 0));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) >= 2; }, {session}));
    const auto first = recorder.Of(DataReceived, 1)[0];
    EXPECT_EQ(first.messageKind, 77);
    EXPECT_EQ(first.payload, "announce");

    const auto seenWith = [&](const std::string& payload) {
        for (const Seen& seen : recorder.Of(DataReceived, 1))
            if (seen.payload == payload && seen.messageKind == 77)
                return true;
        return false;
    };
    ASSERT_TRUE(session->SetBroadcastData("short", 5));
    ASSERT_TRUE(PumpUntil([&] { return seenWith("short"); }, {session}));
    ASSERT_TRUE(session->SetBroadcastData("a much longer announcement", 26));
    ASSERT_TRUE(PumpUntil([&] { return seenWith("a much longer announcement"); }, {session}));
    // Closing the sender under the running broadcast is safe: its record waits for the session's end.
    EXPECT_TRUE(session->CloseSocket(0, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(manager.DestroySession(session));
    EXPECT_EQ(recorder.Snapshot().back().kind, SessionStopped);
}

TEST_F(NetworkSession, ReceiveReadsUnwatchedSocketsSynchronously)
{
    Kel_Session* host = NewSession();
    Kel_Session* client = NewSession();
    ASSERT_TRUE(host && client);
    ASSERT_TRUE(host->Host(kLoopback, 4));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    // Unwatched: the session thread connects it, but the owner reads it itself.
    ASSERT_NE(client->OpenSocket(3, SocketStream, kLoopback, 0, kOptionNonBlocking), nullptr);
    ASSERT_TRUE(client->Connect(3, listening));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionAccepted) == 1 && recorder.Count(ConnectFinished) == 1; },
        {host, client}));
    const NetAddress clientOnHost = recorder.Of(ConnectionAccepted)[0].address;
    ASSERT_TRUE(host->Send(2, 51, "reply", 5, clientOnHost));
    ASSERT_TRUE(host->Send(2, 52, "", 0, clientOnHost));

    EventList events;
    for (int call = 0; call < 2000 && events.size() < 2; ++call) {
        client->Receive(3, events);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.front().messageKind, 51);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(events.front().payload), 5), "reply");
    EXPECT_TRUE(events.front().address.SamePortAndHost(listening));
    EXPECT_EQ(events.back().dataSize, 8);
    Kel_Session::DispatchEvents(events);
    EXPECT_EQ(recorder.Of(DataReceived, 3).size(), 2u);
    Kel_Session::FreeEventData(events);
    EXPECT_TRUE(events.empty());

    // Once handed to the session thread, the socket cannot be read synchronously.
    ASSERT_TRUE(client->SetWatchFlags(3, kWatchRead));
    EXPECT_FALSE(client->Receive(3, events));
    ASSERT_TRUE(host->Send(2, 53, "now queued", 10, clientOnHost));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Of(DataReceived, 3).size() == 3; }, {host, client}));
    EXPECT_FALSE(client->Receive(9, events));
}

TEST_F(NetworkSession, ReceiveOnANonBlockingDatagramSocket)
{
    Kel_Session* session = NewSession();
    ASSERT_TRUE(session);
    ASSERT_NE(session->OpenSocket(5, SocketDatagram, kLoopback, 0, kOptionNonBlocking), nullptr);
    NetAddress five;
    ASSERT_TRUE(session->GetLocalAddress(5, five));
    EventList events;
    EXPECT_FALSE(session->Receive(5, events)); // nothing waits

    RawSocket raw(SOCK_DGRAM);
    auto truncated = Frame(60, "cut short");
    truncated.resize(10);
    raw.SendTo(truncated, five);
    raw.SendTo(Frame(61, "one"), five);
    raw.SendTo(Frame(62, "two"), five);
    for (int call = 0; call < 2000 && events.size() < 2; ++call) {
        session->Receive(5, events);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.front().messageKind, 61);
    EXPECT_EQ(events.back().messageKind, 62);
    EXPECT_TRUE(events.front().address.SamePortAndHost(raw.Local()));
    Kel_Session::FreeEventData(events);
}

TEST_F(NetworkSession, BlockingConnectAndDirectSends)
{
    Kel_Session* host = NewSession();
    Kel_Session* client = NewSession();
    ASSERT_TRUE(host && client);
    ASSERT_TRUE(host->Host(kLoopback, 4));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    ASSERT_NE(client->OpenSocket(3, SocketStream, kLoopback, kWatchRead, 0), nullptr);
    ASSERT_TRUE(client->Connect(3, listening)); // blocking: connected on return, no event
    NetAddress peer;
    ASSERT_TRUE(client->GetRemoteAddress(3, peer));
    EXPECT_TRUE(peer.SamePortAndHost(listening));
    ASSERT_TRUE(client->Send(3, 71, "direct", 6, listening));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 1; }, {host, client}));
    EXPECT_EQ(recorder.Count(ConnectFinished), 0);
    EXPECT_TRUE(host->StopHosting(true));
    EXPECT_FALSE(host->IsHosting());
    EXPECT_FALSE(host->Listen(2, 4));
}

namespace {

// A plain listening socket on loopback, to play a host that misbehaves.
class RawListener {
public:
    RawListener() : m_handle(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(m_handle, reinterpret_cast<sockaddr*>(&any), sizeof(any));
        listen(m_handle, 8);
    }
    ~RawListener() { close(m_handle); }
    NetAddress Local() const
    {
        NetAddress local;
        socklen_t length = sizeof(sockaddr_in);
        getsockname(m_handle, reinterpret_cast<sockaddr*>(&local.address), &length);
        return local;
    }
    int Accept() { return accept(m_handle, nullptr, nullptr); }

private:
    int m_handle;
};

std::string Pattern(std::size_t size, int seed)
{
    std::string text(size, '\0');
    for (std::size_t index = 0; index < size; ++index)
        text[index] = static_cast<char>((index * 31 + static_cast<std::size_t>(seed)) & 0xFF);
    return text;
}

} // namespace

TEST_F(NetworkSession, BlockingReceiveEndsOnSilenceEndOfFileAndErrors)
{
    Kel_Session* client = NewSession();
    ASSERT_TRUE(client);
    client->SetReceiveWait(300);
    RawListener host;
    const auto header = Frame(81, "joined");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes; // what the host sends
        bool hangUp;                     // then closes
        bool received;
    };
    const std::vector<Case> cases{
        {"silent host", {}, false, false},
        {"half a header, then silence", {header.begin(), header.begin() + 5}, false, false},
        {"half a message, then silence", {header.begin(), header.begin() + 10}, false, false},
        {"host hung up", {}, true, false},
        {"half a header, then hung up", {header.begin(), header.begin() + 3}, true, false},
        {"a whole message", header, false, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ASSERT_NE(client->OpenSocket(3, SocketStream, kLoopback, 0, 0), nullptr);
        ASSERT_TRUE(client->Connect(3, host.Local()));
        const int accepted = host.Accept();
        ASSERT_GE(accepted, 0);
        if (!item.bytes.empty()) {
            ASSERT_EQ(send(accepted, item.bytes.data(), item.bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(item.bytes.size()));
        }
        if (item.hangUp)
            close(accepted);
        EventList events;
        EXPECT_EQ(client->Receive(3, events), item.received);
        EXPECT_EQ(events.size(), item.received ? 1u : 0u);
        Kel_Session::FreeEventData(events);
        if (!item.hangUp)
            close(accepted);
        ASSERT_TRUE(client->CloseSocket(3, true));
    }
}

TEST_F(NetworkSession, BlockingReceiveGivesTheRestOfAMessageOneDeadline)
{
    // Half a header at once, the rest of it with part of the body after 0.9 s, the rest after 0.9 s
    // more: each part inside the wait for the rest, but not all of them together.
    constexpr int kWaitMs = 1000;
    constexpr int kPauseMs = 900;
    Kel_Session* client = NewSession();
    ASSERT_TRUE(client);
    client->SetReceiveWait(kWaitMs);
    RawListener host;
    ASSERT_NE(client->OpenSocket(3, SocketStream, kLoopback, 0, 0), nullptr);
    ASSERT_TRUE(client->Connect(3, host.Local()));
    const int accepted = host.Accept();
    ASSERT_GE(accepted, 0);
    const auto message = Frame(81, "joined");
    ASSERT_EQ(send(accepted, message.data(), 5, MSG_NOSIGNAL), 5);
    std::atomic<bool> hungUpBeforeTheLastPart{false};
    std::thread writer([&] {
        const std::size_t cuts[] = {5, 10, message.size()};
        for (int part = 0; part < 2; ++part) {
            // Waits out the pause, or until the client hangs up.
            pollfd hangUp{accepted, POLLIN, 0};
            if (poll(&hangUp, 1, kPauseMs) == 1) {
                hungUpBeforeTheLastPart = true;
                return;
            }
            send(accepted, message.data() + cuts[part], cuts[part + 1] - cuts[part], MSG_NOSIGNAL);
        }
    });
    EventList events;
    EXPECT_FALSE(client->Receive(3, events));
    writer.join();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(hungUpBeforeTheLastPart) << "the receive still waited when the last part came";
    Kel_Session::FreeEventData(events);
    close(accepted);
}

TEST_F(NetworkSession, BlockingReceiveFinishesMessagesLargerThanOneRead)
{
    // The first read finds a whole small message and the start of a large one; the rest of the large
    // one arrives in pieces, so the receive buffer grows while it holds part of a message.
    Kel_Session* client = NewSession();
    ASSERT_TRUE(client);
    // However late a loaded machine lets the writer run, the rest is waited for.
    client->SetReceiveWait(static_cast<int>(kPatienceMs));
    RawListener host;
    ASSERT_NE(client->OpenSocket(3, SocketStream, kLoopback, 0, 0), nullptr);
    ASSERT_TRUE(client->Connect(3, host.Local()));
    const int accepted = host.Accept();
    ASSERT_GE(accepted, 0);
    const std::string large = Pattern(300 * 1024, 3);
    const auto small = Frame(101, "before");
    const auto big = Frame(102, large);
    const auto after = Frame(103, "after");
    // Split inside the large message's header, so both the header and the body are completed.
    std::vector<std::uint8_t> first = small;
    first.insert(first.end(), big.begin(), big.begin() + 5);
    ASSERT_EQ(send(accepted, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        constexpr std::size_t kPiece = 16 * 1024;
        for (std::size_t at = 5; at < big.size(); at += kPiece) {
            const std::size_t count = std::min(kPiece, big.size() - at);
            send(accepted, big.data() + at, count, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    EventList events;
    const bool received = client->Receive(3, events);
    writer.join();
    ASSERT_TRUE(received);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.front().messageKind, 101);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(events.front().payload), 6), "before");
    EXPECT_EQ(events.back().messageKind, 102);
    ASSERT_EQ(events.back().payloadLength, static_cast<int>(large.size()));
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(events.back().payload), large.size()) == large);
    Kel_Session::FreeEventData(events);

    // The stream stays in step: the next message is read whole from the grown buffer.
    ASSERT_EQ(send(accepted, after.data(), after.size(), MSG_NOSIGNAL), static_cast<ssize_t>(after.size()));
    ASSERT_TRUE(client->Receive(3, events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().messageKind, 103);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(events.front().payload), 5), "after");
    Kel_Session::FreeEventData(events);
    close(accepted);
}

TEST_F(NetworkSession, StreamMessagesGoOutWholeWhateverTheirSize)
{
    Kel_Session* host = NewSession();
    Kel_Session* client = NewSession();
    ASSERT_TRUE(host && client);
    NetAddress clientOnHost;
    const NetAddress listening = Connect(host, client, &clientOnHost);
    // Larger than what the kernel takes at once, each followed at once by a small message.
    const std::string large = Pattern(4 * 1024 * 1024, 1);
    const std::string largest = Pattern(kMaxMessageLength - kHeaderLength, 2);
    int sent = 0;
    ASSERT_TRUE(host->Send(2, 91, large.data(), static_cast<int>(large.size()), clientOnHost, &sent));
    EXPECT_EQ(sent, static_cast<int>(large.size()) + kHeaderLength);
    ASSERT_TRUE(host->Send(2, 92, "after", 5, clientOnHost));
    ASSERT_TRUE(client->Send(3, 93, largest.data(), static_cast<int>(largest.size()), listening));
    ASSERT_TRUE(client->Send(3, 94, "after", 5, listening));
    // Generous: under ThreadSanitizer megabytes take their time.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 4; }, {host, client}));
    const auto onClient = recorder.Of(DataReceived, 3);
    ASSERT_EQ(onClient.size(), 2u);
    EXPECT_EQ(onClient[0].messageKind, 91);
    EXPECT_TRUE(onClient[0].payload == large);
    EXPECT_EQ(onClient[1].messageKind, 92);
    EXPECT_EQ(onClient[1].payload, "after");
    const auto onHost = recorder.Of(DataReceived, 2);
    ASSERT_EQ(onHost.size(), 2u);
    EXPECT_EQ(onHost[0].messageKind, 93);
    EXPECT_TRUE(onHost[0].payload == largest);
    EXPECT_EQ(onHost[1].payload, "after");

    // Queued sends go out whole as well, in order.
    ASSERT_NE(client->OpenSocket(6, SocketStream, kLoopback, kWatchQueued, kOptionNonBlocking), nullptr);
    ASSERT_TRUE(client->Connect(6, listening));
    ASSERT_TRUE(client->Send(6, 95, large.data(), static_cast<int>(large.size()), listening));
    ASSERT_TRUE(client->Send(6, 96, "queued after", 12, listening));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 6; }, {host, client}));
    const auto queued = recorder.Of(DataReceived, 2);
    ASSERT_EQ(queued.size(), 4u);
    EXPECT_EQ(queued[2].messageKind, 95);
    EXPECT_TRUE(queued[2].payload == large);
    EXPECT_EQ(queued[3].payload, "queued after");
    for (const Seen& finished : recorder.Of(SendFinished, 6))
        EXPECT_FALSE(finished.error);
    EXPECT_EQ(recorder.Count(ConnectionClosed), 0);
}

TEST_F(NetworkSession, SilentConnectionsAreCappedAndTimedOut)
{
    Kel_Session* host = NewSession();
    ASSERT_TRUE(host);
    host->SetConnectionLimits(4, 600);
    ASSERT_TRUE(host->Host(kLoopback, 64));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    std::vector<std::unique_ptr<RawSocket>> silent;
    for (int index = 0; index < 10; ++index) {
        silent.push_back(std::make_unique<RawSocket>(SOCK_STREAM));
        ASSERT_TRUE(silent.back()->Connect(listening));
    }
    // Newcomers push the oldest silent peers out: at most four wait at any time.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionAccepted) == 10 && recorder.Count(ConnectionClosed) >= 6; },
        {host}));
    RawSocket good(SOCK_STREAM);
    ASSERT_TRUE(good.Connect(listening));
    good.Write(Frame(1, "hello"));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 1; }, {host}));
    const NetAddress goodOnHost = recorder.Of(DataReceived)[0].address;
    // The rest are dropped once their time is up; the peer that spoke stays.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionClosed) == 10; }, {host}));
    for (auto& peer : silent) {
        std::uint8_t byte = 0;
        EXPECT_EQ(peer->Read(&byte, 1), 0);
    }
    ASSERT_TRUE(host->Send(2, 2, "still here", 10, goodOnHost));
    std::vector<std::uint8_t> reply(18);
    EXPECT_EQ(good.Read(reply.data(), reply.size()), 18);
    for (const Seen& closed : recorder.Of(ConnectionClosed))
        EXPECT_FALSE(closed.address.SamePortAndHost(goodOnHost));
}

TEST_F(NetworkSession, WithTheOwnerAdmittingOnlyAdmittedConnectionsJoin)
{
    Kel_Session* host = NewSession();
    ASSERT_TRUE(host);
    host->SetAdmissionByOwner(true);
    host->SetConnectionLimits(4, kNoJoinTimeout);
    ASSERT_TRUE(host->Host(kLoopback, 64));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    RawSocket admitted(SOCK_STREAM);
    ASSERT_TRUE(admitted.Connect(listening));
    admitted.Write(Frame(1, "let me in"));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 1; }, {host}));
    const NetAddress admittedOnHost = recorder.Of(DataReceived)[0].address;
    ASSERT_TRUE(host->AdmitConnection(2, admittedOnHost));
    EXPECT_FALSE(host->AdmitConnection(2, NetAddress("127.0.0.1", 9)));

    // Speaking does not make a peer joined: newcomers push the oldest of those out, never the
    // admitted one.
    std::vector<std::unique_ptr<RawSocket>> speakers;
    for (int index = 0; index < 10; ++index) {
        speakers.push_back(std::make_unique<RawSocket>(SOCK_STREAM));
        ASSERT_TRUE(speakers.back()->Connect(listening));
        speakers.back()->Write(Frame(2, "anything"));
    }
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionAccepted) == 11 && recorder.Count(ConnectionClosed) == 6; },
        {host}));
    for (const Seen& closed : recorder.Of(ConnectionClosed))
        EXPECT_FALSE(closed.address.SamePortAndHost(admittedOnHost));
    ASSERT_TRUE(host->Send(2, 3, "welcome", 7, admittedOnHost));
    std::vector<std::uint8_t> reply(15);
    EXPECT_EQ(admitted.Read(reply.data(), reply.size()), 15);
}

TEST_F(NetworkSession, SilentConnectionsMakeRoomByAddressAndNeverForOnesThatAsked)
{
    constexpr std::int32_t kRequest = 1;
    struct Group {
        const char* from;
        int count;
        bool asks;  // sends the owner's request as soon as it is in
        int closed; // how many of it (the oldest) make room for the groups after it
    };
    struct Case {
        const char* name;
        int maximum;
        int perAddress;
        // Every connection waits to be accepted until all have connected (and sent what they send):
        // the session takes them in in one go, none read yet. Else each is in before the next comes.
        bool inOneGo;
        std::vector<Group> groups;
    };
    const Case cases[] = {
        {"a request that arrived outlasts a flood from its own address", 4, 2, false,
            {{"127.0.0.1", 1, true, 0}, {"127.0.0.1", 10, false, 8}}},
        {"a flood makes room within its own address", 4, 2, false,
            {{"127.0.0.1", 2, false, 0}, {"127.0.0.2", 10, false, 8}}},
        {"at the cap in all, the address holding the most makes room", 4, 3, false,
            {{"127.0.0.1", 1, false, 0}, {"127.0.0.2", 3, false, 1}, {"127.0.0.3", 1, false, 0}}},
        {"a request that waits unread outlasts the silent ones taken in with it", 4, 2, true,
            {{"127.0.0.1", 1, true, 0}, {"127.0.0.1", 3, false, 2}}},
        {"a request that waits unread outlasts silent ones of every other address", 4, 2, true,
            {{"127.0.0.1", 1, true, 0}, {"127.0.0.2", 1, false, 1}, {"127.0.0.3", 1, false, 0},
                {"127.0.0.4", 1, false, 0}, {"127.0.0.5", 1, false, 0}}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        recorder.Clear();
        Kel_Session* host = NewSession();
        ASSERT_TRUE(host);
        host->SetAdmissionByOwner(true, kRequest);
        host->SetConnectionLimits(item.maximum, kNoJoinTimeout, item.perAddress);
        const int listenerWatch = item.inOneGo ? 0 : kWatchRead;
        ASSERT_NE(host->OpenSocket(2, SocketStream, kLoopback, listenerWatch, kOptionNonBlocking), nullptr);
        ASSERT_TRUE(host->Listen(2, 64));
        NetAddress listening;
        ASSERT_TRUE(host->GetLocalAddress(2, listening));
        ASSERT_NE(host->OpenSocket(4, SocketDatagram, kLoopback, kWatchRead, kOptionNonBlocking), nullptr);
        NetAddress datagrams;
        ASSERT_TRUE(host->GetLocalAddress(4, datagrams));

        struct Peer {
            std::unique_ptr<RawSocket> socket;
            NetAddress onHost;
            bool makesRoom;
        };
        std::vector<Peer> peers;
        int accepted = 0;
        int asked = 0;
        int closed = 0;
        for (const Group& group : item.groups) {
            for (int index = 0; index < group.count; ++index) {
                peers.push_back(
                    {std::make_unique<RawSocket>(SOCK_STREAM, group.from), NetAddress(), index < group.closed});
                RawSocket& socket = *peers.back().socket;
                ASSERT_TRUE(socket.Connect(listening));
                peers.back().onHost = socket.Local();
                if (group.asks)
                    socket.Write(Frame(kRequest, "let me in"));
                // The owner takes the events, but admits nobody.
                ++accepted;
                asked += group.asks ? 1 : 0;
                if (!item.inOneGo) {
                    ASSERT_TRUE(PumpUntil([&] {
                        return recorder.Count(ConnectionAccepted) == accepted && recorder.Count(DataReceived) == asked;
                    }, {host}));
                }
            }
            closed += group.closed;
        }
        if (item.inOneGo) {
            ASSERT_TRUE(host->SetWatchFlags(2, kWatchRead));
            ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionAccepted) == accepted; }, {host}));
        }
        // The session thread carries closings out first thing in its next pass, before it reads
        // anything: a datagram sent once the last connection is in arrives after every closing the
        // accepts asked for.
        constexpr std::int32_t kMarker = 9;
        RawSocket marker(SOCK_DGRAM);
        marker.SendTo(Frame(kMarker, "after"), datagrams);
        ASSERT_TRUE(PumpUntil([&] {
            const std::vector<Seen> data = recorder.Of(DataReceived);
            return std::any_of(data.begin(), data.end(), [](const Seen& seen) { return seen.messageKind == kMarker; });
        }, {host}));
        const std::vector<Seen> closings = recorder.Of(ConnectionClosed);
        EXPECT_EQ(static_cast<int>(closings.size()), closed);
        // Those that made room are the ones closed; every other is still there and hears the host.
        for (const Peer& peer : peers) {
            const bool wasClosed = std::any_of(closings.begin(), closings.end(),
                [&peer](const Seen& seen) { return seen.address.SamePortAndHost(peer.onHost); });
            EXPECT_EQ(wasClosed, peer.makesRoom)
                << inet_ntoa(peer.onHost.address.sin_addr) << ":" << ntohs(peer.onHost.address.sin_port);
            if (peer.makesRoom)
                continue;
            if (!host->Send(2, 5, "here", 4, peer.onHost)) {
                ADD_FAILURE() << "no connection to send on";
                continue;
            }
            std::vector<std::uint8_t> message(12);
            EXPECT_EQ(peer.socket->Read(message.data(), message.size()), 12);
        }
        EXPECT_TRUE(manager.DestroySession(host));
    }
}

TEST_F(NetworkSession, AFloodingPeerIsHeldBackAndTheOthersStillHeard)
{
    Kel_Session* host = NewSession();
    ASSERT_TRUE(host && host->Host(kLoopback, 4));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    constexpr int kFrames = 100000;
    RawSocket flood(SOCK_STREAM);
    ASSERT_TRUE(flood.Connect(listening));
    std::vector<std::uint8_t> burst;
    burst.reserve(static_cast<std::size_t>(kFrames) * 12);
    for (int index = 0; index < kFrames; ++index) {
        std::uint8_t sequence[4];
        WriteInt32(sequence, index);
        const auto frame = Frame(7, std::string(reinterpret_cast<const char*>(sequence), 4));
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    // The host reads only as fast as its owner takes the messages, so the writer waits meanwhile.
    struct Writer {
        RawSocket& socket;
        std::thread thread;
        ~Writer()
        {
            socket.ShutDown();
            thread.join();
        }
    } writer{flood, std::thread([&] { flood.Write(burst); })};
    // Whatever the pace of the machine, the flood never waits in the queue by more than what the
    // session reads of it beyond its backlog in one pass.
    int delivered = 0;
    int remaining = 0;
    int mostWaiting = 0;
    const auto take = [&](int budget) {
        host->ProcessEvents(budget, 1, delivered, remaining);
        if (delivered > 0)
            mostWaiting = std::max(mostWaiting, remaining);
    };
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) > 0; }, {host}));
    // Nobody polls now: the session reads the flood up to its backlog, and then holds it back.
    Core::Stopwatch filling;
    filling.Start();
    while (host->GetQueuedEventCount() < static_cast<std::size_t>(Kel_Session::kSourceBacklog)
        && filling.GetElapsed() < kPatienceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    take(5);

    RawSocket other(SOCK_STREAM);
    ASSERT_TRUE(other.Connect(listening));
    other.Write(Frame(8, "me too"));
    Core::Stopwatch watch;
    watch.Start();
    while (recorder.Count(DataReceived) < kFrames + 1 && watch.GetElapsed() < kPatienceMs)
        take(50);
    EXPECT_LT(mostWaiting, 20000);
    ASSERT_EQ(recorder.Count(DataReceived), kFrames + 1);
    const auto data = recorder.Of(DataReceived);
    int expected = 0;
    std::size_t otherAt = 0;
    for (std::size_t index = 0; index < data.size(); ++index) {
        if (data[index].messageKind == 8) {
            otherAt = index;
            continue;
        }
        ASSERT_EQ(ReadInt32(reinterpret_cast<const std::uint8_t*>(data[index].payload.data())), expected);
        ++expected;
    }
    EXPECT_EQ(expected, kFrames);
    // Heard long before the flood was through.
    EXPECT_LT(otherAt, data.size() / 2);
    EXPECT_EQ(recorder.Count(ConnectionClosed), 0);
}

namespace {

// True once the host has closed the raw socket (end of file or a reset), waiting for it up to the
// patience; the host never writes to the sockets that use this.
bool HostClosed(int handle)
{
    pollfd entry{handle, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(kPatienceMs)) != 1)
        return false;
    std::uint8_t byte = 0;
    return recv(handle, &byte, 1, MSG_DONTWAIT) <= 0;
}

} // namespace

TEST_F(NetworkSession, AFullQueueClosesTheSourceHoldingTheMostAndKeepsAQuietPeer)
{
    struct Case {
        const char* name;
        std::size_t events;
        std::size_t bytes;
        int messages;     // the flood, after the flooder's first message
        int payloadBytes; // of each
    };
    const Case cases[] = {
        {"full by count", 64, 64 * 1024 * 1024, 200, 4},
        {"full by bytes", 100000, 64 * 1024, 10, 16 * 1024},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        recorder.Clear();
        Kel_Session* host = NewSession();
        ASSERT_TRUE(host && host->Host(kLoopback, 4));
        host->SetQueueLimits(item.events, item.bytes);
        NetAddress listening;
        ASSERT_TRUE(host->GetLocalAddress(2, listening));
        RawSocket quiet(SOCK_STREAM);
        RawSocket flooder(SOCK_STREAM);
        ASSERT_TRUE(quiet.Connect(listening));
        ASSERT_TRUE(flooder.Connect(listening));
        quiet.Write(Frame(1, "quiet"));
        flooder.Write(Frame(2, "first"));
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 2; }, {host}));

        // Nobody polls now: the flood fills the queue, and its source goes with what it had waiting.
        std::vector<std::uint8_t> flood;
        for (int index = 0; index < item.messages; ++index) {
            const auto frame = Frame(3, std::string(static_cast<std::size_t>(item.payloadBytes), 'f'));
            flood.insert(flood.end(), frame.begin(), frame.end());
        }
        flooder.Write(flood);
        EXPECT_TRUE(HostClosed(flooder.Handle()));
        quiet.Write(Frame(1, "still here"));
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionClosed) == 1 && recorder.Count(DataReceived) >= 3; },
            {host}));
        const auto data = recorder.Of(DataReceived);
        EXPECT_EQ(data.back().payload, "still here");
        EXPECT_EQ(std::count_if(data.begin(), data.end(), [](const Seen& seen) { return seen.messageKind == 3; }), 0);
        EXPECT_TRUE(recorder.Of(ConnectionClosed)[0].address.SamePortAndHost(flooder.Local()));
        // The quiet peer is still connected.
        ASSERT_TRUE(host->Send(2, 4, "ok", 2, quiet.Local()));
        std::vector<std::uint8_t> reply(10);
        EXPECT_EQ(quiet.Read(reply.data(), reply.size()), 10);
        EXPECT_TRUE(manager.DestroySession(host));
    }
}

namespace {

FirstMessageVerdict RefuseEveryone(void*, const NetEvent&, MessageBlock&)
{
    return FirstMessageVerdict::Refuse;
}

} // namespace

TEST_F(NetworkSession, StrangersEventsFoldAwayWhenTheyPileUpAndPastTheirBudgetNewcomersAreRefused)
{
    constexpr std::size_t kBudget = 16;
    struct Case {
        const char* name;
        std::size_t foldFrom;
        bool speaks; // each stranger sends a message the host refuses, and is hung up on; else silent
        int strangers;
        std::size_t mostWaiting; // strangers' events waiting at the end, at most
        int heardOf;             // connections the owner hears of (accepted, and closed when it spoke)
    };
    const Case cases[] = {
        // Below the fold every one is heard of; from there on, each that goes folds away with its acceptance.
        {"hung up on, folded from 8", 8, true, 200, 8, 4},
        // Silent ones stay; at the budget, newcomers are hung up on at the door and nobody hears of them.
        {"silent, no folding", SIZE_MAX, false, 40, kBudget, static_cast<int>(kBudget)},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        recorder.Clear();
        Kel_Session* host = NewSession();
        ASSERT_TRUE(host);
        host->SetAdmissionByOwner(true, 1);
        host->SetConnectionLimits(64, kNoJoinTimeout, 64);
        host->SetRequestScreen(&RefuseEveryone, nullptr);
        host->SetStrangerLimits(kBudget, item.foldFrom);
        ASSERT_TRUE(host->Host(kLoopback, 64));
        NetAddress listening;
        ASSERT_TRUE(host->GetLocalAddress(2, listening));

        // Nobody polls while they come, one after another, each once the host has dealt with the one before.
        std::vector<std::unique_ptr<RawSocket>> strangers;
        int refusedAtTheDoor = 0;
        for (int index = 0; index < item.strangers; ++index) {
            strangers.push_back(std::make_unique<RawSocket>(SOCK_STREAM));
            RawSocket& stranger = *strangers.back();
            // Counted before the connect: the host may take the newcomer in before Connect returns.
            const std::size_t before = host->GetQueuedStrangerEventCount();
            ASSERT_TRUE(stranger.Connect(listening));
            if (item.speaks) {
                stranger.Write(Frame(2, "no request"));
                ASSERT_TRUE(HostClosed(stranger.Handle()));
                // Its acceptance and its closing wait, or once strangers' events have piled up, fold away.
                const std::size_t expected =
                    std::min<std::size_t>(2 * static_cast<std::size_t>(index + 1), item.foldFrom);
                for (int wait = 0;
                     wait < static_cast<int>(kPatienceMs) && host->GetQueuedStrangerEventCount() != expected; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_EQ(host->GetQueuedStrangerEventCount(), expected) << index;
                continue;
            }
            // Accepted (its event queued) or hung up on at the door.
            bool hungUp = false;
            for (int wait = 0; wait < static_cast<int>(kPatienceMs) && !hungUp
                 && host->GetQueuedStrangerEventCount() == before;
                 ++wait) {
                pollfd entry{stranger.Handle(), POLLIN, 0};
                hungUp = poll(&entry, 1, 1) == 1;
            }
            ASSERT_TRUE(hungUp || host->GetQueuedStrangerEventCount() != before) << index;
            refusedAtTheDoor += hungUp ? 1 : 0;
        }
        const std::size_t waiting = host->GetQueuedStrangerEventCount();
        EXPECT_LE(waiting, item.mostWaiting);
        if (!item.speaks) {
            EXPECT_EQ(refusedAtTheDoor, item.strangers - static_cast<int>(kBudget));
        }

        // The owner takes what waits: each connection it hears of comes before it goes, and those
        // that folded away or were refused are not heard of at all.
        ASSERT_TRUE(PumpUntil([&] { return host->GetQueuedEventCount() == 0; }, {host}));
        const std::vector<Seen> accepted = recorder.Of(ConnectionAccepted);
        const std::vector<Seen> closed = recorder.Of(ConnectionClosed);
        EXPECT_EQ(static_cast<int>(accepted.size()), item.heardOf);
        EXPECT_EQ(closed.size(), item.speaks ? accepted.size() : 0u);
        for (const Seen& closing : closed)
            EXPECT_TRUE(std::any_of(accepted.begin(), accepted.end(),
                [&closing](const Seen& seen) { return seen.address.SamePortAndHost(closing.address); }));
        std::printf("%s: %d strangers, %zu of their events waiting at the most, %zu heard of\n", item.name,
            item.strangers, waiting, accepted.size());

        // With the owner keeping up, a newcomer is heard of again.
        RawSocket newcomer(SOCK_STREAM);
        ASSERT_TRUE(newcomer.Connect(listening));
        ASSERT_TRUE(PumpUntil(
            [&] { return recorder.Count(ConnectionAccepted) == static_cast<int>(accepted.size()) + 1; }, {host}));
        EXPECT_TRUE(manager.DestroySession(host));
    }
}

namespace {

// Fails the first allocation of the poisoned size tagged by the socket engine, as a machine out of
// memory would.
constexpr std::size_t kPoisonedSize = 77777;
std::atomic<int> g_failedAllocations{0};

void FailPoisonedAllocation(const void* block, std::size_t size, const char* sourceTag, int)
{
    if (size != kPoisonedSize || std::string_view(sourceTag) != "Network_Engine" || g_failedAllocations.exchange(1) != 0)
        return;
    std::free(const_cast<void*>(block));
    throw Core::BadAllocation();
}

} // namespace

TEST_F(NetworkSession, MemoryRunningOutOnTheSessionThreadEndsOnlyThatConnection)
{
    std::mutex linesLock;
    std::vector<std::string> lines;
    Core::SetErrorReporter([&](std::string_view line) {
        std::lock_guard<std::mutex> guard(linesLock);
        lines.emplace_back(line);
    });
    Kel_Session* host = NewSession();
    ASSERT_TRUE(host && host->Host(kLoopback, 4));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    RawSocket victim(SOCK_STREAM);
    ASSERT_TRUE(victim.Connect(listening));
    const auto big = Frame(5, std::string(kPoisonedSize - kHeaderLength, 'm'));
    g_failedAllocations = 0;
    Core::SetAllocationObserver(&FailPoisonedAllocation);
    victim.Write(big);
    EXPECT_TRUE(HostClosed(victim.Handle()));
    Core::SetAllocationObserver(nullptr);
    EXPECT_EQ(g_failedAllocations, 1);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(ConnectionClosed) == 1; }, {host}));
    EXPECT_EQ(recorder.Count(DataReceived), 0);
    {
        std::lock_guard<std::mutex> guard(linesLock);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("bad allocation"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("127.0.0.1:" + std::to_string(victim.Local().GetPort())), std::string::npos) << lines[0];
    }
    Core::SetErrorReporter(nullptr);
    // The session goes on: the same message from another peer arrives whole.
    RawSocket other(SOCK_STREAM);
    ASSERT_TRUE(other.Connect(listening));
    other.Write(big);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(DataReceived) == 1; }, {host}));
    EXPECT_EQ(recorder.Of(DataReceived)[0].dataSize, static_cast<int>(kPoisonedSize));
}

TEST_F(NetworkSession, NothingButItsFirstMessageIsReadOfAConnectionNotAdmitted)
{
    constexpr std::int32_t kRequest = 1;
    constexpr int kLongest = 64;
    constexpr int kAfter = 1000;
    Kel_Session* host = NewSession();
    ASSERT_TRUE(host);
    host->SetAdmissionByOwner(true, kRequest, kLongest);
    ASSERT_TRUE(host->Host(kLoopback, 4));
    ASSERT_NE(host->OpenSocket(4, SocketDatagram, kLoopback, kWatchRead, kOptionNonBlocking), nullptr);
    NetAddress listening;
    NetAddress datagrams;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    ASSERT_TRUE(host->GetLocalAddress(4, datagrams));
    RawSocket marker(SOCK_DGRAM);
    // Two datagrams sent after the peer's bytes, each taken in a pass of its own: by the second, the
    // session has had a whole pass with those bytes waiting.
    const auto passBehind = [&](int round) {
        for (int index = 0; index < 2; ++index) {
            marker.SendTo(Frame(9, "marker"), datagrams);
            const int markers = 2 * round + index + 1;
            ASSERT_TRUE(PumpUntil([&] {
                const auto data = recorder.Of(DataReceived, 4);
                return static_cast<int>(data.size()) == markers;
            }, {host}));
        }
    };

    // A request, and a peer that goes on talking before it has its answer.
    RawSocket asker(SOCK_STREAM);
    ASSERT_TRUE(asker.Connect(listening));
    std::vector<std::uint8_t> bytes = Frame(kRequest, "let me in");
    for (int index = 0; index < kAfter; ++index) {
        std::uint8_t sequence[4];
        WriteInt32(sequence, index);
        const auto frame = Frame(7, std::string(reinterpret_cast<const char*>(sequence), 4));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    asker.Write(bytes);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Of(DataReceived, 2).size() == 1; }, {host}));
    passBehind(0);
    EXPECT_EQ(recorder.Of(DataReceived, 2).size(), 1u);
    EXPECT_EQ(host->GetHeldInputBytes(), 0u);
    // Admitted, it is heard in order from its first message on.
    ASSERT_TRUE(host->AdmitConnection(2, asker.Local()));
    ASSERT_TRUE(PumpUntil([&] { return static_cast<int>(recorder.Of(DataReceived, 2).size()) == kAfter + 1; }, {host}));
    const auto heard = recorder.Of(DataReceived, 2);
    for (int index = 0; index < kAfter; ++index)
        ASSERT_EQ(ReadInt32(reinterpret_cast<const std::uint8_t*>(heard[index + 1].payload.data())), index);

    // A first message longer than the longest a request can be closes the connection unread.
    RawSocket longer(SOCK_STREAM);
    ASSERT_TRUE(longer.Connect(listening));
    longer.Write(Frame(kRequest, std::string(kLongest - kHeaderLength + 1, 'x')));
    EXPECT_TRUE(HostClosed(longer.Handle()));
    passBehind(1);
    EXPECT_EQ(recorder.Of(DataReceived, 2).size(), static_cast<std::size_t>(kAfter + 1));
    EXPECT_EQ(recorder.Count(ConnectionClosed), 1);
}

namespace {

// A callback that calls back into its own session the way an owner might.
struct Reentry {
    Kel_Network_Manager* manager = nullptr;
    Kel_Session* session = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> closed{false};
    std::atomic<bool> destroyRefused{false};
    std::atomic<bool> stopRefused{false};
    std::atomic<std::size_t> listedAfterDestroyAll{0};
    std::atomic<bool> finished{false};
};
Reentry* g_reentry = nullptr;

bool ReentrantCallback(NetEvent* event)
{
    if (event->kind == DataReceived && event->key == 4 && g_reentry->calls++ == 0) {
        // Waits for the session thread, which goes on queueing the datagrams meanwhile.
        g_reentry->closed = g_reentry->session->CloseSocket(5, true);
        g_reentry->destroyRefused = !g_reentry->manager->DestroySession(g_reentry->session);
        g_reentry->stopRefused = !g_reentry->session->Stop();
        // Destroying every session from here leaves this one, whose callback is running.
        g_reentry->manager->DestroyAllSessions();
        g_reentry->listedAfterDestroyAll = g_reentry->manager->GetSessionCount();
        g_reentry->finished = true;
    }
    return true;
}

} // namespace

TEST_F(NetworkSession, CallbacksMayWaitOnTheSessionButNotStopIt)
{
    struct Mode {
        bool threaded;
        int workers;
    };
    for (const Mode mode : {Mode{false, 0}, Mode{true, 0}, Mode{true, 2}}) {
        SCOPED_TRACE(mode.workers + (mode.threaded ? 1 : 0));
        Reentry reentry;
        g_reentry = &reentry;
        reentry.manager = &manager;
        Kel_Session* session = manager.CreateSession("r", "", false, &ReentrantCallback, 0, mode.threaded, mode.workers, 1, 1);
        ASSERT_TRUE(session);
        reentry.session = session;
        ASSERT_NE(session->OpenSocket(4, SocketDatagram, kLoopback, kWatchRead, kOptionNonBlocking), nullptr);
        ASSERT_NE(session->OpenSocket(5, SocketDatagram, kLoopback, kWatchRead, kOptionNonBlocking), nullptr);
        NetAddress four;
        ASSERT_TRUE(session->GetLocalAddress(4, four));
        RawSocket raw(SOCK_DGRAM);
        for (int index = 0; index < 200; ++index)
            raw.SendTo(Frame(index, "tick"), four);
        Core::Stopwatch watch;
        watch.Start();
        // With threaded delivery the owner's polls deliver the rest while the first callback still
        // waits on another thread: its results are read once it has finished.
        while ((reentry.calls < 200 || !reentry.finished) && watch.GetElapsed() < kPatienceMs) {
            int delivered = 0;
            int remaining = 0;
            session->ProcessEvents(5, 1, delivered, remaining);
            if (delivered == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(reentry.calls, 200);
        EXPECT_TRUE(reentry.closed);
        EXPECT_TRUE(reentry.destroyRefused);
        EXPECT_TRUE(reentry.stopRefused);
        EXPECT_EQ(reentry.listedAfterDestroyAll, 1u);
        EXPECT_EQ(manager.GetSessionCount(), 1u);
        ASSERT_TRUE(manager.DestroySession(session));
        g_reentry = nullptr;
    }
}

TEST_F(NetworkSession, OwnerCallsRaceNothingWhileTheSessionThreadWorks)
{
    // Run under the tsan preset, this is where unguarded record fields show.
    Kel_Session* host = NewSession(true);
    Kel_Session* client = NewSession(true);
    ASSERT_TRUE(host && client);
    ASSERT_TRUE(host->Host(kLoopback, 64));
    NetAddress listening;
    ASSERT_TRUE(host->GetLocalAddress(2, listening));
    std::atomic<bool> done{false};
    // The host's address is asked for while connections are accepted.
    std::thread asker([&] {
        NetAddress local;
        while (!done)
            host->GetLocalAddress(2, local);
    });
    std::vector<std::unique_ptr<RawSocket>> peers;
    for (int index = 0; index < 20; ++index) {
        peers.push_back(std::make_unique<RawSocket>(SOCK_STREAM));
        peers.back()->Connect(listening);
    }
    // Sends and address queries while the connect completes, watch flags changed under the sends.
    ASSERT_NE(client->OpenSocket(3, SocketStream, kLoopback, kWatchRead, kOptionNonBlocking), nullptr);
    ASSERT_TRUE(client->Connect(3, listening));
    std::thread flipper([&] {
        for (int index = 0; !done; ++index)
            client->SetWatchFlags(3, index % 2 ? kWatchRead : kWatchRead | kWatchQueued);
    });
    Core::Stopwatch watch;
    watch.Start();
    NetAddress remote;
    int sends = 0;
    while (sends < 200 && watch.GetElapsed() < kPatienceMs) {
        client->GetRemoteAddress(3, remote);
        sends += client->Send(3, 1, "x", 1, listening) ? 1 : 0;
    }
    done = true;
    asker.join();
    flipper.join();
    EXPECT_EQ(sends, 200);
    // Queued sends succeed before the connect has finished, so the peer address may come later.
    watch.Reset();
    watch.Start();
    while (!remote.SamePortAndHost(listening) && watch.GetElapsed() < kPatienceMs) {
        client->GetRemoteAddress(3, remote);
        if (!remote.SamePortAndHost(listening))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(remote.SamePortAndHost(listening));
    ASSERT_TRUE(manager.DestroySession(client));
    ASSERT_TRUE(manager.DestroySession(host));
}
