#include "network/Network_Frame.h"

#include "core/Core_Bytes.h"
#include "core/Core_Memory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/ioctl.h>
#include <utility>
#include <sys/socket.h>
#include <unordered_map>

namespace Network {

namespace {
// Searched by handle. Several sessions may read at once, so the table has its own lock. The states
// are held by value; no reference to one outlives the lock.
std::mutex g_streamTableLock;
std::unordered_map<int, StreamBuffer>& StreamTable()
{
    static std::unordered_map<int, StreamBuffer> table;
    return table;
}
}

int WaitingBytes(int handle)
{
    int waiting = 0;
    return ioctl(handle, FIONREAD, &waiting) == 0 && waiting > 0 ? waiting : 0;
}

void WriteInt32(std::uint8_t* at, std::int32_t value)
{
    Core::StoreLittleEndian(static_cast<std::uint32_t>(value), at, 4);
}

std::int32_t ReadInt32(const std::uint8_t* at)
{
    return static_cast<std::int32_t>(Core::LoadLittleEndian32(at));
}

void WriteMessage(std::uint8_t* out, std::int32_t messageKind, const void* payload, int payloadLength)
{
    WriteInt32(out, messageKind);
    WriteInt32(out + 4, payloadLength + kHeaderLength);
    if (payloadLength > 0)
        std::memcpy(out + kHeaderLength, payload, static_cast<std::size_t>(payloadLength));
}

MessageBlock MakeMessage(std::int32_t messageKind, const void* payload, int payloadLength)
{
    MessageBlock block(VW_NEW(Network_Engine) std::uint8_t[static_cast<std::size_t>(payloadLength) + kHeaderLength]);
    WriteMessage(block.get(), messageKind, payload, payloadLength);
    return block;
}

MessageBlock CopyDatagram(const std::uint8_t* bytes, std::size_t count)
{
    if (count < static_cast<std::size_t>(kHeaderLength))
        return nullptr;
    const std::int32_t total = ReadInt32(bytes + 4);
    if (!IsSaneTotalLength(total) || static_cast<std::size_t>(total) > count)
        return nullptr;
    MessageBlock block(VW_NEW(Network_Engine) std::uint8_t[static_cast<std::size_t>(total)]);
    std::memcpy(block.get(), bytes, static_cast<std::size_t>(total));
    return block;
}

void StreamBuffer::Append(const std::uint8_t* data, std::size_t count)
{
    bytes.insert(bytes.end(), data, data + count);
}

bool StreamBuffer::Split(MessageList& messages, const SplitLimits& limits)
{
    // Messages are taken at a moving offset; the consumed bytes leave the buffer once per call, so a
    // read carrying many small messages costs time in proportion to its bytes.
    bool sane = true;
    // Room left: messages, and bytes once one message is taken.
    std::size_t messagesLeft = limits.maximumMessages;
    std::size_t bytesLeft = SIZE_MAX;
    const std::int32_t longestMessage = limits.longestMessage;
    for (;;) {
        if (broken) {
            sane = false;
            break;
        }
        const std::size_t waiting = bytes.size() - readPosition;
        if (!headerRead) {
            if (waiting < static_cast<std::size_t>(kHeaderLength))
                break;
            expected = ReadInt32(bytes.data() + readPosition + 4);
            if (!IsSaneTotalLength(expected) || expected > longestMessage) {
                broken = true;
                sane = false;
                break;
            }
            readPosition += kHeaderLength;
            headerRead = true;
            continue;
        }
        if (waiting < static_cast<std::size_t>(expected) - kHeaderLength)
            break;
        if (messagesLeft == 0 || bytesLeft == 0)
            break; // whole, but left for a later call
        headerRead = false;
        const std::size_t start = readPosition - kHeaderLength;
        MessageBlock block(VW_NEW(Network_Engine) std::uint8_t[static_cast<std::size_t>(expected)]);
        std::memcpy(block.get(), bytes.data() + start, static_cast<std::size_t>(expected));
        messages.push_back(std::move(block));
        readPosition = start + static_cast<std::size_t>(expected);
        --messagesLeft;
        if (bytesLeft == SIZE_MAX)
            bytesLeft = limits.maximumBytes;
        bytesLeft -= std::min(bytesLeft, static_cast<std::size_t>(expected));
    }
    if (broken) {
        bytes.clear();
        readPosition = 0;
        return false;
    }
    // Keep the header of a message that has begun.
    const std::size_t consumed = headerRead ? readPosition - kHeaderLength : readPosition;
    if (consumed > 0) {
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(consumed));
        readPosition -= consumed;
    }
    return sane;
}

bool StreamBuffer::HasWholeMessage() const
{
    return !broken && MissingForMessage() == 0;
}

std::size_t StreamBuffer::MissingForMessage() const
{
    // After a split the buffer begins with the message under way.
    const std::size_t start = headerRead ? readPosition - kHeaderLength : readPosition;
    const std::size_t have = bytes.size() - start;
    if (have < static_cast<std::size_t>(kHeaderLength))
        return static_cast<std::size_t>(kHeaderLength) - have;
    const std::int32_t total = ReadInt32(bytes.data() + start + 4);
    if (!IsSaneTotalLength(total))
        return 0; // refused by the next split, which needs nothing more for that
    return static_cast<std::size_t>(total) > have ? static_cast<std::size_t>(total) - have : 0;
}

bool ReadStream(int handle, MessageList& messages, StreamRead& read)
{
    read.bytesRead = 0;
    read.moreBuffered = false;
    std::lock_guard<std::mutex> guard(g_streamTableLock);
    const auto [entry, added] = StreamTable().try_emplace(handle);
    StreamBuffer& stream = entry->second;
    if (added)
        stream.handle = handle;
    const auto finish = [&](bool closed) {
        read.moreBuffered = !closed && stream.HasWholeMessage();
        read.buffered = stream.bytes.size();
        return closed;
    };

    // Whole messages left by an earlier read go first, and nothing more is read in that call.
    if (stream.HasWholeMessage())
        return finish(!stream.Split(messages, read.limits));
    if (!read.readable)
        return finish(false);

    int waiting = 0;
    if (ioctl(handle, FIONREAD, &waiting) != 0)
        return finish(false);
    if (waiting <= 0)
        return finish(true); // reported readable with nothing waiting: the peer closed
    // One read takes a bounded share, so a peer with much to say cannot hold the others up.
    std::size_t wanted = std::min(static_cast<std::size_t>(waiting), std::max<std::size_t>(read.maximumBytes, 1));
    if (read.wholeMessageOnly) {
        const std::size_t missing = stream.MissingForMessage();
        if (missing == 0)
            return finish(false);
        wanted = std::min(wanted, missing);
    }
    const std::size_t old = stream.bytes.size();
    stream.bytes.resize(old + wanted);
    const ssize_t received = recv(handle, stream.bytes.data() + old, wanted, MSG_DONTWAIT);
    if (received <= 0) {
        const int failure = errno;
        stream.bytes.resize(old);
        if (received == 0 || failure == ECONNRESET || failure == ECONNABORTED)
            return finish(true);
        return finish(false);
    }
    stream.bytes.resize(old + static_cast<std::size_t>(received));
    read.bytesRead = static_cast<std::size_t>(received);
    return finish(!stream.Split(messages, read.limits));
}

std::size_t StreamBufferedBytes(int handle)
{
    std::lock_guard<std::mutex> guard(g_streamTableLock);
    const auto found = StreamTable().find(handle);
    return found == StreamTable().end() ? 0 : found->second.bytes.size();
}

void DropStreamBuffer(int handle)
{
    std::lock_guard<std::mutex> guard(g_streamTableLock);
    StreamTable().erase(handle);
}

void ClearStreamBuffers()
{
    std::lock_guard<std::mutex> guard(g_streamTableLock);
    StreamTable().clear();
}

void FreeMessages(MessageList& messages)
{
    messages.clear();
}

} // namespace Network
