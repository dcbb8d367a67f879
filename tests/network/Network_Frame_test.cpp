/*
 * Tests message framing: an 8-byte header of kind and total length, both little-endian, followed
 * by the payload. The total counts the header too. Two readers are covered. StreamBuffer collects
 * bytes through Append and hands out complete messages through Split, while CopyDatagram judges
 * one datagram by itself. Both must refuse a total that is below the header or above the cap, and
 * neither may trust the announced length over the bytes it holds.
 */
#include "network/Network_Frame.h"
#include "network/Network_TestFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Network;
using NetworkTest::Frame;

namespace {

// Builds a header alone and writes the total as given, so a test can announce a length that no
// real frame has.
std::vector<std::uint8_t> Header(std::int32_t kind, std::int32_t total)
{
    std::vector<std::uint8_t> bytes(kHeaderLength);
    WriteInt32(bytes.data(), kind);
    WriteInt32(bytes.data() + 4, total);
    return bytes;
}

// Needs a message whose total is at least kHeaderLength; a smaller one would turn into a huge size
// in the cast.
std::string Payload(const std::uint8_t* message)
{
    return std::string(reinterpret_cast<const char*>(message) + kHeaderLength,
        static_cast<std::size_t>(ReadInt32(message + 4) - kHeaderLength));
}

} // namespace

TEST(NetworkFrame, HeaderIsLittleEndianWhateverTheMachine)
{
    const auto bytes = Frame(0x01020304, "ab");
    // The total is 8 + 2 = 10, and the lowest byte of each number comes first.
    const std::vector<std::uint8_t> expected{4, 3, 2, 1, 10, 0, 0, 0, 'a', 'b'};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(ReadInt32(bytes.data()), 0x01020304);
    std::uint8_t negative[4];
    WriteInt32(negative, -2);
    EXPECT_EQ(ReadInt32(negative), -2);
}

// Stream bytes delivered in the given chunk sizes must give the same messages, in order.
TEST(NetworkFrame, StreamReassemblyIsIndependentOfHowBytesArrive)
{
    std::vector<std::uint8_t> stream;
    // The frames take 13, 8 and 21 bytes, 42 in all. The empty payload in the middle checks that a
    // bare header completes a message.
    for (const auto& [kind, text] : std::vector<std::pair<int, std::string>>{{7, "first"}, {8, ""}, {9, "third message"}}) {
        const auto frame = Frame(kind, text);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const std::vector<std::vector<std::size_t>> chunkings{
        {stream.size()},       // everything in one read
        {3, 5, stream.size()}, // a header split over two reads
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
            1, 1, 1, 1, 1, 1, 1},
        {10, 6, stream.size()}, // the first message over three reads
    };
    for (const auto& chunks : chunkings) {
        StreamBuffer buffer;
        MessageList messages;
        std::size_t offset = 0;
        for (std::size_t chunk : chunks) {
            // Clamping lets a list end with the whole stream size: after 3 and 5 bytes, a chunk of
            // 42 becomes the remaining 34.
            const std::size_t count = std::min(chunk, stream.size() - offset);
            buffer.Append(stream.data() + offset, count);
            offset += count;
            // Split runs after every chunk. An incomplete message is no error: it returns true and
            // keeps the bytes for the next call.
            ASSERT_TRUE(buffer.Split(messages));
        }
        // Guards the test itself: a chunk list that is too short would otherwise look like a lost
        // message.
        ASSERT_EQ(offset, stream.size());
        ASSERT_EQ(messages.size(), 3u);
        auto it = messages.begin();
        EXPECT_EQ(ReadInt32(it->get()), 7);
        EXPECT_EQ(Payload(it->get()), "first");
        ++it;
        EXPECT_EQ(ReadInt32(it->get()), 8);
        EXPECT_EQ(ReadInt32(it->get() + 4), 8); // a zero-length payload is an 8-byte message
        ++it;
        EXPECT_EQ(Payload(it->get()), "third message");
        FreeMessages(messages);
    }
}

TEST(NetworkFrame, StreamRefusesInsaneTotalLengthsBeforeAllocating)
{
    // Includes the nearest refused value on each side: 7 is one below the header length, and
    // kMaxMessageLength + 1 is one above the cap.
    for (std::int32_t total : {-1, 0, 4, 7, kMaxMessageLength + 1, 0x7fffffff}) {
        SCOPED_TRACE(total);
        StreamBuffer buffer;
        MessageList messages;
        const auto good = Frame(1, "ok");
        buffer.Append(good.data(), good.size());
        const auto bad = Header(2, total);
        buffer.Append(bad.data(), bad.size());
        EXPECT_FALSE(buffer.Split(messages));
        // What came before the bad header is still delivered; nothing after it ever is.
        ASSERT_EQ(messages.size(), 1u);
        // Even a valid frame can't revive the stream. With an unusable length there is no telling
        // where the next message starts, so the refusal has to last.
        buffer.Append(good.data(), good.size());
        EXPECT_FALSE(buffer.Split(messages));
        EXPECT_EQ(messages.size(), 1u);
        FreeMessages(messages);
    }
}

TEST(NetworkFrame, DatagramIsNeverCopiedBeyondWhatArrived)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool accepted;
        std::size_t copied;
    };
    // Appends filler that differs from the payload bytes, so the datagram is longer than its
    // header says.
    auto withTail = [](std::vector<std::uint8_t> bytes, std::size_t extra) {
        bytes.resize(bytes.size() + extra, 0xEE);
        return bytes;
    };
    // The header still announces 8 + 10 = 18 bytes, but only 12 are left.
    auto truncated = Frame(3, "0123456789");
    truncated.resize(12);
    // The last field is the expected total in the copied header, such as 8 + 5 = 13 for "hello".
    // It is not used for refused rows, which must give a null block.
    const std::vector<Case> cases{
        {"whole", Frame(3, "hello"), true, 13},
        {"bytes after the message are ignored", withTail(Frame(3, "hi"), 5), true, 10},
        {"header only", Frame(3, ""), true, 8},
        {"shorter than a header", {1, 0, 0, 0, 8, 0}, false, 0},
        {"claims more than arrived", truncated, false, 0},
        {"total below the header", Header(3, 4), false, 0},
        {"total above the cap", withTail(Header(3, kMaxMessageLength + 1), 8), false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // For the empty row the size is 0 and data() may be null, so the length has to be checked
        // before any byte is read.
        const MessageBlock message = CopyDatagram(item.bytes.data(), item.bytes.size());
        EXPECT_EQ(message != nullptr, item.accepted);
        if (message) {
            EXPECT_EQ(static_cast<std::size_t>(ReadInt32(message.get() + 4)), item.copied);
            EXPECT_TRUE(std::equal(message.get(), message.get() + item.copied, item.bytes.begin()));
        }
    }
}
