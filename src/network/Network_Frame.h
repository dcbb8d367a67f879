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

// Limits of one split: it stops before the next whole message once it has taken maximumMessages,
// or messages of maximumBytes in all (a first message larger than that is still taken); a header
// announcing more than longestMessage is refused like an insane one.
struct SplitLimits {
    std::size_t maximumMessages = SIZE_MAX;
    std::size_t maximumBytes = SIZE_MAX;
    std::int32_t longestMessage = kMaxMessageLength;
};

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
    // Moves complete messages into messages, in order, within the limits; whole messages beyond
    // them stay for a later call. False once the stream carried a header that is refused; the
    // stream cannot be resynchronised after that.
    bool Split(MessageList& messages, const SplitLimits& limits = SplitLimits());
    // True when a whole message waits in the buffer (left by the limits of a split).
    bool HasWholeMessage() const;
    // Bytes that must still arrive to complete the message under way (its header first).
    std::size_t MissingForMessage() const;
};

// One read of a connected stream socket, and what it found.
struct StreamRead {
    // The socket was reported readable: the kernel is asked for its bytes (else only what the
    // buffer holds already is split).
    bool readable = true;
    // Taken from the kernel at most; with wholeMessageOnly, never past the end of the message
    // under way, so what the peer sent after it stays in the kernel.
    std::size_t maximumBytes = 64 * 1024;
    bool wholeMessageOnly = false;
    SplitLimits limits;
    // Out: bytes taken from the kernel, whole messages left in the buffer, bytes the buffer holds.
    std::size_t bytesRead = 0;
    bool moreBuffered = false;
    std::size_t buffered = 0;
};

// Reads what waits on a connected stream socket, within the read's limits, and appends every
// completed message it may take. True when the peer closed or reset the connection, or sent a
// header that is refused: the caller closes it.
bool ReadStream(int handle, MessageList& messages, StreamRead& read);
// Bytes waiting to be read on a socket; 0 when none or the socket cannot say.
int WaitingBytes(int handle);
// Bytes held in the reassembly state of a socket (a message begun, or whole ones left).
std::size_t StreamBufferedBytes(int handle);
// Forgets the reassembly state of one socket (before its handle is closed, so a later socket with
// the same handle value starts clean).
void DropStreamBuffer(int handle);
void ClearStreamBuffers();

// Frees every block of the list and empties it.
void FreeMessages(MessageList& messages);

} // namespace Network
