/*
 * Turns the bytes of an icon file into one RGBA image. LoadIconFile translates the path, bounds
 * the file's size and reads it whole, then hands the bytes to DecodeIcon, which walks the
 * directory, picks the best entry and passes it to DecodePng or DecodeDib by its first eight
 * bytes. Each step checks sizes before the next one relies on them, so the order of the checks
 * matters. The decoders build their result in a local image and move it out only on success, so a
 * failure leaves the caller's image untouched.
 */
#include "platform/PAL_Icon.h"

#include "core/Core_File.h"
#include "platform/PAL_Platform.h"
#include "platform/PAL_Png.h"

#include <cstring>

// PNG entries only; the decoder's functions stay private to this file, so another component may
// build its own copy of stb_image in the same program.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// A larger PNG already fails in stbi_info_from_memory; DecodePng then applies the tighter
// kMaxIconSide.
#define STBI_MAX_DIMENSIONS 4096
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace PAL {

namespace {

// The smallest header accepted. Longer ones pass too, since the pixels are located by the header's
// own size field and not by this constant.
constexpr std::uint32_t kDibHeaderSize = 40;
constexpr int kMaxIconEntries = 256;

// One directory record, reduced to what the choice and the decoders need. The sizes here only
// steer the choice; the decoders take the real ones from the image data.
struct IconEntry {
    int width = 0;   // from the directory; 0 there means 256
    int height = 0;
    int bitCount = 0;
    std::uint32_t bytes = 0;
    std::uint32_t offset = 0;
};

// Lower is nearer to the wanted side.
int Distance(const IconEntry& entry, int wantedSide)
{
    // The longer side stands for a non-square entry, so 48x32 counts as 48.
    const int side = entry.width > entry.height ? entry.width : entry.height;
    if (entry.width == wantedSide && entry.height == wantedSide)
        return 0;
    if (side > wantedSide)
        return side - wantedSide;
    // The 1000 ranks every smaller entry behind the larger ones. With 32 wanted, 48 scores 16 and
    // 256 scores 224, but 16 scores 1016. A 32x16 entry scores 1000, because only an exact match
    // on both sides gives 0.
    return 1000 + (wantedSide - side);
}

bool DecodePng(const std::uint8_t* bytes, std::uint32_t size, IconImage& image, std::string& error)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    const int length = static_cast<int>(size);
    // Must come before any stb_image call, so that an entry whose chunks do not fit is refused
    // without being parsed.
    if (!PngChunksFit(bytes, size)) {
        error = "a chunk of the PNG entry is longer than the entry, or its first data chunk is empty";
        return false;
    }
    // Reads only the header, so the size limit below applies before memory for the pixels is
    // allocated.
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) {
        error = "the PNG entry cannot be read";
        return false;
    }
    if (width < 1 || height < 1 || width > kMaxIconSide || height > kMaxIconSide) {
        error = "the PNG entry is " + std::to_string(width) + "x" + std::to_string(height) +
                ", more than " + std::to_string(kMaxIconSide) + " pixels a side";
        return false;
    }
    // The final 4 asks for RGBA whatever the PNG holds, which is why the copy below can count 4
    // bytes a pixel and ignore channels.
    stbi_uc* decoded = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
    if (!decoded) {
        error = std::string("the PNG entry cannot be decoded: ") + stbi_failure_reason();
        return false;
    }
    IconImage result;
    result.width = width;
    result.height = height;
    // The pixels are copied because the decoded buffer belongs to stb_image and has to go back
    // through stbi_image_free.
    result.pixels.assign(decoded, decoded + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(decoded);
    image = std::move(result);
    return true;
}

bool DecodeDib(const std::uint8_t* bytes, std::uint32_t size, IconImage& image, std::string& error)
{
    Core::MemoryFile file(bytes, static_cast<int>(size));
    std::uint32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t doubleHeight = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    if (!file.ReadUInt32(headerSize) || !file.ReadInt32(width) || !file.ReadInt32(doubleHeight) ||
        !file.ReadUInt16(planes) || !file.ReadUInt16(bitCount) || !file.ReadUInt32(compression)) {
        error = "the bitmap entry's header is cut short";
        return false;
    }
    // The height covers the colour image and the transparency mask below it.
    const std::int32_t height = doubleHeight / 2;
    // The upper bound also keeps size - headerSize below from wrapping round, as both are
    // unsigned.
    if (headerSize < kDibHeaderSize || headerSize > size) {
        error = "the bitmap entry's header size " + std::to_string(headerSize) + " is wrong";
        return false;
    }
    // A stored height of 64 gives 32 rows. A negative one, which marks a top-down bitmap, stays
    // below 1 after halving and is refused here, as is a stored height of 1.
    if (width < 1 || height < 1 || width > kMaxIconSide || height > kMaxIconSide) {
        error = "the bitmap entry is " + std::to_string(width) + "x" + std::to_string(height) +
                ", not 1 to " + std::to_string(kMaxIconSide) + " pixels a side";
        return false;
    }
    if (bitCount != 32 || compression != 0) {
        error = "the bitmap entry has " + std::to_string(bitCount) + " bits a pixel and compression " +
                std::to_string(compression) + "; only uncompressed 32-bit bitmaps are read";
        return false;
    }
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * height * 4;
    if (size - headerSize < pixelBytes) {
        error = "the bitmap entry's pixels run past its end";
        return false;
    }
    const std::uint8_t* pixels = bytes + headerSize;
    // Rows of one bit a pixel, each padded to 4 bytes: set bits are transparent. Only needed when
    // the bitmap carries no alpha at all.
    const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    const std::size_t maskOffset = headerSize + pixelBytes;
    // The pixel check above guarantees maskOffset <= size, so the subtraction cannot wrap. A
    // missing or short mask is no error; the image then counts as opaque if it has no alpha
    // either.
    const bool hasMask = size - maskOffset >= maskStride * height;

    // One non-zero alpha byte anywhere makes the alpha channel count for the whole image, and the
    // mask is then ignored.
    bool anyAlpha = false;
    for (std::size_t i = 3; i < pixelBytes; i += 4)
        anyAlpha = anyAlpha || pixels[i] != 0;

    IconImage result;
    result.width = width;
    result.height = height;
    result.pixels.resize(pixelBytes);
    for (int row = 0; row < height; ++row) {
        // Bottom row first in the file.
        const std::size_t sourceRow = static_cast<std::size_t>(height - 1 - row);
        const std::uint8_t* source = pixels + sourceRow * width * 4;
        std::uint8_t* target = result.pixels.data() + static_cast<std::size_t>(row) * width * 4;
        for (int x = 0; x < width; ++x) {
            // The file stores blue, green, red; the result wants red first, so bytes 0 and 2
            // change places.
            target[x * 4 + 0] = source[x * 4 + 2];
            target[x * 4 + 1] = source[x * 4 + 1];
            target[x * 4 + 2] = source[x * 4 + 0];
            std::uint8_t alpha = source[x * 4 + 3];
            if (!anyAlpha) {
                alpha = 255;
                if (hasMask) {
                    const std::uint8_t maskByte = bytes[maskOffset + sourceRow * maskStride + x / 8];
                    // The leftmost pixel is the highest bit: x = 10 looks at byte 1 of the row
                    // with 0x80 >> 2, which is 0x20.
                    if (maskByte & (0x80 >> (x % 8)))
                        alpha = 0;
                }
            }
            target[x * 4 + 3] = alpha;
        }
    }
    image = std::move(result);
    return true;
}

} // namespace

// Validates the whole directory while choosing, so one entry outside the file refuses it even if
// another entry would have been taken.
bool DecodeIcon(const std::uint8_t* bytes, std::size_t size, int wantedSide, IconImage& image, std::string& error)
{
    if (!bytes || size == 0) {
        error = "the icon file is empty";
        return false;
    }
    // This limit also ensures that the casts of sizes to int, here and in DecodePng and DecodeDib,
    // cannot overflow.
    if (size > static_cast<std::size_t>(kMaxIconFileBytes)) {
        error = "the icon file is larger than " + std::to_string(kMaxIconFileBytes) + " bytes";
        return false;
    }

    Core::MemoryFile file(bytes, static_cast<int>(size));
    std::uint16_t reserved = 0;
    std::uint16_t type = 0;
    std::uint16_t count = 0;
    if (!file.ReadUInt16(reserved) || !file.ReadUInt16(type) || !file.ReadUInt16(count)) {
        error = "the icon file's header is cut short";
        return false;
    }
    // Type 1 marks an icon; cursor files share the layout but carry type 2.
    if (reserved != 0 || type != 1) {
        error = "not an icon file (reserved " + std::to_string(reserved) + ", type " + std::to_string(type) + ")";
        return false;
    }
    // Each directory entry takes 16 bytes, so a count of 3 needs 48 more bytes after the header.
    if (count == 0 || count > kMaxIconEntries || static_cast<std::int64_t>(count) * 16 > file.GetBytesLeft()) {
        error = "the icon file's entry count " + std::to_string(count) + " does not fit the file";
        return false;
    }

    bool found = false;
    IconEntry best;
    for (int i = 0; i < count; ++i) {
        std::uint8_t width = 0;
        std::uint8_t height = 0;
        std::uint8_t colours = 0;
        std::uint8_t entryReserved = 0;
        std::uint16_t planes = 0;
        std::uint16_t bitCount = 0;
        IconEntry entry;
        if (!file.ReadByte(width) || !file.ReadByte(height) || !file.ReadByte(colours) ||
            !file.ReadByte(entryReserved) || !file.ReadUInt16(planes) || !file.ReadUInt16(bitCount) ||
            !file.ReadUInt32(entry.bytes) || !file.ReadUInt32(entry.offset)) {
            error = "the icon file's directory is cut short";
            return false;
        }
        // The directory has one byte for a side, which cannot hold 256, so 0 stands for it.
        entry.width = width == 0 ? 256 : width;
        entry.height = height == 0 ? 256 : height;
        entry.bitCount = bitCount;
        // The offset is tested first so that size - entry.offset cannot wrap; adding offset and
        // length instead could overflow 32 bits.
        if (entry.bytes == 0 || entry.offset > size || entry.bytes > size - entry.offset) {
            error = "icon entry " + std::to_string(i) + " lies outside the file";
            return false;
        }
        // On a full tie in distance and bit count the earlier entry stays. The count check above
        // ensures that at least one entry is taken.
        if (!found || Distance(entry, wantedSide) < Distance(best, wantedSide) ||
            (Distance(entry, wantedSide) == Distance(best, wantedSide) && entry.bitCount > best.bitCount)) {
            best = entry;
            found = true;
        }
    }

    const std::uint8_t* entryBytes = bytes + best.offset;
    static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length test comes first so that memcmp never reads past a very short entry.
    if (best.bytes >= sizeof(kPngSignature) && std::memcmp(entryBytes, kPngSignature, sizeof(kPngSignature)) == 0)
        return DecodePng(entryBytes, best.bytes, image, error);
    return DecodeDib(entryBytes, best.bytes, image, error);
}

bool LoadIconFile(const Core::String& path, IconImage& image, std::string& error)
{
    Core::String systemPath;
    if (!ToSystemPath(path, systemPath)) {
        error = "the icon path \"" + std::string(std::string_view(path)) + "\" is refused";
        return false;
    }
    Core::DiskFile file(systemPath.c_str(), Core::DiskFile::ModeRead);
    if (file.HasFailed()) {
        error = "the icon file: " + file.GetError();
        return false;
    }
    // Nothing has been read yet, so the bytes left are the file's full size; it is checked before
    // the buffer is allocated.
    const std::int64_t size = file.GetBytesLeft();
    if (size <= 0 || size > kMaxIconFileBytes) {
        error = "the icon file \"" + std::string(std::string_view(systemPath)) + "\" has " + std::to_string(size) +
                " bytes, not 1 to " + std::to_string(kMaxIconFileBytes);
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.Read(bytes.data(), static_cast<int>(size))) {
        error = "cannot read the icon file \"" + std::string(std::string_view(systemPath)) + "\": " + file.GetError();
        return false;
    }
    return DecodeIcon(bytes.data(), bytes.size(), kDefaultIconSide, image, error);
}

} // namespace PAL
