#include "platform/PAL_Png.h"

#include "core/Core_Bytes.h"

#include <cstring>

namespace PAL {

namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkHeaderBytes = 8; // length and type
constexpr std::size_t kChunkOverheadBytes = 12; // length, type and checksum
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;

} // namespace

bool PngChunksFit(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = kSignatureBytes;
    bool seenData = false;
    while (size > at && size - at >= kChunkHeaderBytes) {
        // A header the decoder can read is held to its claim even when the file ends inside it.
        const std::uint32_t length = Core::LoadBigEndian32(data + at);
        if (size - at < kChunkOverheadBytes || length > kMaxChunkLength || length > size - at - kChunkOverheadBytes)
            return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0)
            return true;
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) {
            if (!seenData && length == 0)
                return false;
            seenData = true;
        }
        at += kChunkOverheadBytes + std::size_t(length);
    }
    // Fewer than a header's bytes left, or none: the decoder reads no length from them.
    return true;
}

} // namespace PAL
