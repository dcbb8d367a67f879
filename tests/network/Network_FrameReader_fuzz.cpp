// Feeds arbitrary bytes to the message-frame readers: as one datagram, and as a stream cut into
// chunks whose sizes come from the input itself.
#include "network/Network_Frame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Network;
    CopyDatagram(data, size);

    StreamBuffer buffer;
    MessageList messages;
    size_t offset = 0;
    size_t chunk = size > 0 ? data[0] % 16 + 1 : 1;
    while (offset < size) {
        const size_t count = chunk < size - offset ? chunk : size - offset;
        buffer.Append(data + offset, count);
        offset += count;
        if (!buffer.Split(messages))
            break;
        chunk = chunk * 7 % 31 + 1;
    }
    for (const MessageBlock& message : messages) {
        const std::int32_t total = ReadInt32(message.get() + 4);
        if (!IsSaneTotalLength(total))
            std::abort();
    }
    FreeMessages(messages);
    return 0;
}
