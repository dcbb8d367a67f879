// The keyed socket record of a session. Records live by value in the session's own-socket list or
// accepted-connection list; only the session thread (or Stop, after that thread has ended) frees
// them, and only once nobody uses them (use count 0, under the use-count mutex).
#pragma once

#include "network/Network_Address.h"
#include "network/Network_Event.h"
#include "platform/PAL_ThreadManager.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

namespace Network {

enum SocketType : int { SocketNone = -1, SocketStream = 1, SocketDatagram = 2 };

// Watch flags.
constexpr int kWatchRead = 0x01;   // the session thread reads the socket
constexpr int kWatchQueued = 0x02; // Send queues messages for the session thread

// Option bits, applied by OpenSocket from the lowest up.
constexpr int kOptionBroadcast = 0x01;
constexpr int kOptionDebug = 0x02;
constexpr int kOptionDontRoute = 0x04;
constexpr int kOptionKeepAlive = 0x08;
constexpr int kOptionReuseAddress = 0x10;
constexpr int kOptionNoDelay = 0x20;
constexpr int kOptionNonBlocking = 0x40; // also makes Connect and Receive non-blocking
constexpr int kOptionLinger = 0x80;      // hard close, stream sockets only

// The allocator of what a stream socket keeps for a peer that has not read it: a large buffer is
// mapped and unmapped whole, so that what the process keeps resident follows what the sockets keep
// (a heap keeps freed blocks for reuse). Sanitizer builds take every buffer from the heap, whose
// blocks they see.
template <typename T>
struct KeptOutputAllocator {
    using value_type = T;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr std::size_t kMappedFrom = SIZE_MAX;
#else
    static constexpr std::size_t kMappedFrom = 64 * 1024;
#endif

    KeptOutputAllocator() = default;
    template <typename U>
    KeptOutputAllocator(const KeptOutputAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kMappedFrom)
            return static_cast<T*>(::operator new(bytes));
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(mapped);
    }

    void deallocate(T* block, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kMappedFrom)
            ::operator delete(block);
        else
            munmap(block, bytes);
    }

    template <typename U>
    bool operator==(const KeptOutputAllocator<U>&) const noexcept
    {
        return true;
    }
};

using KeptOutput = std::vector<std::uint8_t, KeptOutputAllocator<std::uint8_t>>;

struct NetSocket {
    int handle = -1;
    int type = SocketNone;
    // Scratch space reused from call to call and grown to the largest message seen: Receive reads
    // into it under the receive mutex. Its size is its capacity. (Direct sends put the header beside
    // the payload and copy neither.)
    std::vector<std::uint8_t> receiveBuffer;
    PAL::MutexHandle receiveMutex = nullptr;
    PAL::MutexHandle sendMutex = nullptr;
    int key = -1;
    int watchFlags = 0;
    int optionBits = 0;
    NetAddress localAddress;
    int useCount = 0;
    PAL::MutexHandle useCountMutex = nullptr;
    bool accepted = false;
    bool connectPending = false;
    bool connected = false;
    bool closing = false;
    // The request that closes the record, made with it so that a close never allocates: marking the
    // record closing moves it to the session's close requests.
    EventList closeRequest;
    // Set once the handle was shut down for a close request whose record is still in use.
    bool shutDown = false;
    NetAddress peerAddress;
    // Set by Listen under the session lock; only listening and connected stream sockets are read.
    bool listening = false;
    // Unique within the session; the event queue counts waiting messages by it.
    std::uint64_t serial = 0;
    // Accepted connections, session thread only: when accepted and last heard from (session clock,
    // ms) and whether a whole message has arrived since. Connections that have not are timed out.
    double acceptedAt = 0.0;
    double heardAt = 0.0;
    bool spoke = false;
    // Stream sockets, session thread only: whole messages wait in the reassembly buffer, left there by
    // the limits of a read.
    bool bufferedMessages = false;
    // Accepted connections, under the session lock: joined, by its first whole message or, when the
    // owner admits connections itself, by AdmitConnection; asked, by a first message that is the
    // owner's request, and waiting for the owner's answer. Connections that have done neither
    // (silent ones) are capped and make room for newcomers.
    bool joined = false;
    bool asked = false;
    // Listening sockets, session thread only: accepting pauses until then after a failed accept
    // (out of handles), so the listener does not keep the thread busy.
    double acceptPausedUntil = 0.0;
    // Stream sockets: bytes of whole messages the kernel has not taken yet, in order, sent on by the
    // session thread as the socket becomes writable. Guarded by the socket's own send mutex.
    KeptOutput pendingOutput;
    std::size_t pendingOffset = 0;
    std::atomic<bool> hasPendingOutput{false};
    // What pendingOutput takes (its capacity), as counted in the process's sum of kept output
    // (KeptOutputInAll); changed with the buffer, under the send mutex.
    std::atomic<std::size_t> keptBytes{0};

    NetSocket() = default;
    ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;
    // Counts what pendingOutput takes now in the process's sum.
    void CountKeptOutput() noexcept;
};

// Bytes that every stream socket of the process keeps for peers that have not read them yet.
std::size_t KeptOutputInAll();

} // namespace Network
