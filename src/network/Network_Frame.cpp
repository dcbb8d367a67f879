#include "network/Network_Frame.h"

#include "core/Core_Memory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace Network {

namespace {
// Searched by handle. Several sessions may read at once, so the table has its own lock.
std::mutex g_streamTableLock;
std::vector<StreamBuffer*>& StreamTable()
{
    static std::vector<StreamBuffer*> table;
    return table;
}
}

void WriteInt32(std::uint8_t* at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    at[0] = static_cast<std::uint8_t>(bits);
    at[1] = static_cast<std::uint8_t>(bits >> 8);
    at[2] = static_cast<std::uint8_t>(bits >> 16);
    at[3] = static_cast<std::uint8_t>(bits >> 24);
}

std::int32_t ReadInt32(const std::uint8_t* at)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8)
        | (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
    return static_cast<std::int32_t>(bits);
}

void WriteMessage(std::uint8_t* out, std::int32_t messageKind, const void* payload, int payloadLength)
{
    WriteInt32(out, messageKind);
    WriteInt32(out + 4, payloadLength + kHeaderLength);
    if (payloadLength > 0)
        std::memcpy(out + kHeaderLength, payload, static_cast<std::size_t>(payloadLength));
}

std::uint8_t* MakeMessage(std::int32_t messageKind, const void* payload, int payloadLength)
{
    auto* block = VW_NEW(Network_Engine) std::uint8_t[static_cast<std::size_t>(payloadLength) + kHeaderLength];
    WriteMessage(block, messageKind, payload, payloadLength);
    return block;
}

std::uint8_t* CopyDatagram(const std::uint8_t* bytes, std::size_t count)
{
    if (count < static_cast<std::size_t>(kHeaderLength))
        return nullptr;
    const std::int32_t total = ReadInt32(bytes + 4);
    if (!IsSaneTotalLength(total) || static_cast<std::size_t>(total) > count)
        return nullptr;
    auto* block = VW_NEW(Network_Engine) std::uint8_t[static_cast<std::size_t>(total)];
    std::memcpy(block, bytes, static_cast<std::size_t>(total));
    return block;
}

void StreamBuffer::Append(const std::uint8_t* data, std::size_t count)
{
    bytes.insert(bytes.end(), data, data + count);
}

bool StreamBuffer::Split(MessageList& messages)
{
    for (;;) {
        if (broken)
            return false;
        const std::size_t waiting = bytes.size() - readPosition;
        if (!headerRead) {
            if (waiting < static_cast<std::size_t>(kHeaderLength))
                return true;
            expected = ReadInt32(bytes.data() + readPosition + 4);
            if (!IsSaneTotalLength(expected)) {
                broken = true;
                return false;
            }
            readPosition += kHeaderLength;
            headerRead = true;
            continue;
        }
        if (waiting < static_cast<std::size_t>(expected) - kHeaderLength)
            return true;
        headerRead = false;
        const std::size_t start = readPosition - kHeaderLength;
        auto* block = VW_NEW(Network_Engine) std::uint8_t[static_cast<std::size_t>(expected)];
        std::memcpy(block, bytes.data() + start, static_cast<std::size_t>(expected));
        messages.push_back(block);
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start) + expected);
        readPosition = 0;
    }
}

bool ReadStream(int handle, MessageList& messages)
{
    std::lock_guard<std::mutex> guard(g_streamTableLock);
    auto& table = StreamTable();
    auto found = std::find_if(table.begin(), table.end(), [handle](StreamBuffer* entry) { return entry->handle == handle; });
    StreamBuffer* stream = nullptr;
    if (found == table.end()) {
        stream = new StreamBuffer();
        stream->handle = handle;
        table.push_back(stream);
    } else {
        stream = *found;
    }

    int waiting = 0;
    if (ioctl(handle, FIONREAD, &waiting) != 0)
        return false;
    if (waiting <= 0)
        return true; // reported readable with nothing waiting: the peer closed
    const std::size_t old = stream->bytes.size();
    stream->bytes.resize(old + static_cast<std::size_t>(waiting));
    const ssize_t received = recv(handle, stream->bytes.data() + old, static_cast<std::size_t>(waiting), 0);
    if (received <= 0) {
        stream->bytes.resize(old);
        if (received == 0 || errno == ECONNRESET || errno == ECONNABORTED)
            return true;
        return false;
    }
    stream->bytes.resize(old + static_cast<std::size_t>(received));
    return !stream->Split(messages);
}

void DropStreamBuffer(int handle)
{
    std::lock_guard<std::mutex> guard(g_streamTableLock);
    auto& table = StreamTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if ((*it)->handle == handle) {
            delete *it;
            table.erase(it);
            return;
        }
    }
}

void ClearStreamBuffers()
{
    std::lock_guard<std::mutex> guard(g_streamTableLock);
    for (StreamBuffer* entry : StreamTable())
        delete entry;
    StreamTable().clear();
}

void FreeMessages(MessageList& messages)
{
    for (std::uint8_t* block : messages)
        delete[] block;
    messages.clear();
}

} // namespace Network
