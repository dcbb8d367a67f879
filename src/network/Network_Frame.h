// Message framing and the reassembly of framed messages from a TCP stream.
//
// Every message on TCP and UDP alike is {int32 message kind, int32 total length (8 + payload),
// payload}, both integers little-endian whatever the machine. A message block is a
// `new std::uint8_t[]` array holding one whole message, header included, and is always owned by a
// MessageBlock: the event, list or broadcast that holds it frees it. Code that only reads a message
// takes the raw address (get()), which borrows for as long as the owner keeps the block.
//
// Peers are outside input: a header whose total length is below 8 or above kMaxMessageLength is
// refused before anything is allocated for it (a stream is then treated as broken and closed, a
// datagram is dropped), and a datagram is never copied beyond the bytes that arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Network {

constexpr int kHeaderLength = 8;
// Larger than any message the framework builds (a level snapshot stays far below it).
constexpr int kMaxMessageLength = 8 * 1024 * 1024;

using MessageBlock = std::unique_ptr<std::uint8_t[]>;
using MessageList = std::list<MessageBlock>;

void WriteInt32(std::uint8_t* at, std::int32_t value);
std::int32_t ReadInt32(const std::uint8_t* at);

// Header then payload into out, which holds at least payloadLength + 8 bytes.
void WriteMessage(std::uint8_t* out, std::int32_t messageKind, const void* payload, int payloadLength);
// A new block holding the framed message.
MessageBlock MakeMessage(std::int32_t messageKind, const void* payload, int payloadLength);

// True when a header's total length can be accepted.
inline bool IsSaneTotalLength(std::int32_t totalLength)
{
    return totalLength >= kHeaderLength && totalLength <= kMaxMessageLength;
}

// The message at the start of one received datagram, as a new block, or null when the datagram is
// shorter than 8 bytes, its total length is not sane, or it claims more bytes than arrived.
MessageBlock CopyDatagram(const std::uint8_t* bytes, std::size_t count);

// The reassembly state of one stream socket.
struct StreamBuffer {
    int handle = -1;
    std::vector<std::uint8_t> bytes; // start .. write position
    std::size_t readPosition = 0;
    std::int32_t expected = 0;
    bool headerRead = false;
    bool broken = false; // a refused header was seen; nothing more is split

    // Appends received bytes.
    void Append(const std::uint8_t* data, std::size_t count);
    // Moves every complete message into messages, in order. False once the stream carried a header
    // that is refused; the stream cannot be resynchronised after that.
    bool Split(MessageList& messages);
};

// Reads what waits on a connected stream socket (at most maximumBytes of it) and appends every
// completed message, counting the bytes read when asked. True when the peer closed or reset the connection, or sent a header that is
// refused: the caller closes it.
bool ReadStream(int handle, MessageList& messages, std::size_t maximumBytes = 64 * 1024,
    std::size_t* bytesRead = nullptr);
// Bytes waiting to be read on a socket; 0 when none or the socket cannot say.
int WaitingBytes(int handle);
// Forgets the reassembly state of one socket (before its handle is closed, so a later socket with
// the same handle value starts clean).
void DropStreamBuffer(int handle);
void ClearStreamBuffers();

// Frees every block of the list and empties it.
void FreeMessages(MessageList& messages);

} // namespace Network
