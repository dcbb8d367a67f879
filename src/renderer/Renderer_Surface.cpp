#include "renderer/Renderer_Surface.h"

#include "core/Core_Bytes.h"
#include "core/Core_Error.h"
#include "core/Core_Path.h"
#include "platform/PAL_Png.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <jpeglib.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace Renderer {

namespace {

// Below this a block spans too few huge pages for the advice to matter.
constexpr std::size_t kHugePageAdviceFrom = 4u << 20;
constexpr std::uintptr_t kHugePage = 2u << 20;

// Asks for huge pages over the whole huge pages inside the block. Advice only: where the kernel
// has none to give, or no such advice at all, the block is used as it is.
void AdviseHugePages(void* block, std::size_t bytes)
{
    if (!block)
        return;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

#if defined(__SANITIZE_ADDRESS__)
// Above this the sanitizer's allocator maps each block afresh.
constexpr std::size_t kFreshlyMappedFrom = 128u << 10;
constexpr std::uintptr_t kPage = 4096;

// The sanitizer's allocator calls this with every block it hands out, before the caller sees it.
// MADV_POPULATE_WRITE maps the block's whole pages in at once; a kernel without that advice (before
// Linux 5.14) refuses it, and the pages then come in as they are touched.
void PrepareAsAllocated(const volatile void* block, std::size_t bytes)
{
    if (bytes < kFreshlyMappedFrom)
        return;
    if (bytes >= kHugePage)
        AdviseHugePages(const_cast<void*>(block), bytes);
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kPage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

void NothingAsFreed(const volatile void*) {}
#endif

// Bytes a file may contribute: the largest raw image and its header. Compressed files are smaller.
constexpr std::size_t kMaxFileBytes = kMaxImageBytes + 16;

bool FitsCaps(std::uint64_t width, std::uint64_t height)
{
    return width >= 1 && height >= 1 && width <= static_cast<std::uint64_t>(kMaxImageSide) &&
           height <= static_cast<std::uint64_t>(kMaxImageSide) && width * height * 4 <= kMaxImageBytes;
}

// False, with the reason in error, when the file cannot be opened.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(Core::OpenSystemFile(path, "rb", error), &std::fclose);
    if (!file)
        return false;
    bytes.clear();
    // Sized once from the file's length where it has one, rather than grown chunk by chunk.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long length = std::ftell(file.get());
        if (length > 0)
            bytes.reserve(std::min(static_cast<std::size_t>(length), kMaxFileBytes));
        std::rewind(file.get());
    }
    std::uint8_t chunk[65536];
    while (bytes.size() < kMaxFileBytes) {
        const std::size_t want = std::min(sizeof chunk, kMaxFileBytes - bytes.size());
        const std::size_t got = std::fread(chunk, 1, want, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < want)
            break;
    }
    return true;
}

bool IsPng(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

// JPEG goes to libjpeg-turbo, never to stb_image (whose Huffman table build trusts the counts a
// file declares). Errors arrive through a longjmp back into RunJpegDecode; every value used after
// one lives in the JpegDecoder, so nothing depends on registers that longjmp does not restore.
constexpr long kMaxJpegWorkingBytes = 256L * 1024 * 1024;
// Real progressive files have about ten scans; thousands of tiny ones only burn time.
constexpr int kMaxJpegScans = 256;

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

struct JpegDecoder {
    jpeg_decompress_struct info;
    JpegErrorManager error;
    jpeg_progress_mgr progress;
};

[[noreturn]] void JpegFail(j_common_ptr common)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(common->err)->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

void JpegLimitScans(j_common_ptr common)
{
    if (common->is_decompressor && reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMaxJpegScans)
        JpegFail(common);
}

bool IsJpeg(const std::uint8_t* data, std::size_t size)
{
    return size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

bool RunJpegDecode(JpegDecoder* decoder, const std::uint8_t* data, std::size_t size, Surface::DecodedBuffer* image)
{
    if (setjmp(decoder->error.jump))
        return false;
    jpeg_create_decompress(&decoder->info);
    decoder->info.mem->max_memory_to_use = kMaxJpegWorkingBytes;
    decoder->progress.progress_monitor = &JpegLimitScans;
    decoder->info.progress = &decoder->progress;
    jpeg_mem_src(&decoder->info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&decoder->info, TRUE) != JPEG_HEADER_OK ||
        !FitsCaps(decoder->info.image_width, decoder->info.image_height))
        return false;
    decoder->info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&decoder->info);
    if (decoder->info.output_components != 4 ||
        !FitsCaps(decoder->info.output_width, decoder->info.output_height))
        return false;
    const std::size_t pitch = std::size_t(decoder->info.output_width) * 4;
    image->width = static_cast<int>(decoder->info.output_width);
    image->height = static_cast<int>(decoder->info.output_height);
    // Every row is written below (or the decode fails), so the buffer needs no clearing.
    image->pixels.reset(static_cast<std::uint8_t*>(std::malloc(pitch * decoder->info.output_height)));
    if (!image->pixels)
        return false;
    while (decoder->info.output_scanline < decoder->info.output_height) {
        JSAMPROW row = image->pixels.get() + pitch * decoder->info.output_scanline;
        if (jpeg_read_scanlines(&decoder->info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&decoder->info);
    return true;
}

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Surface::DecodedBuffer& image)
{
    auto decoder = std::make_unique<JpegDecoder>();
    std::memset(decoder.get(), 0, sizeof(JpegDecoder));
    decoder->info.err = jpeg_std_error(&decoder->error.base);
    decoder->error.base.error_exit = &JpegFail;
    decoder->error.base.output_message = &JpegQuiet;
    Surface::DecodedBuffer decoded;
    const bool ok = RunJpegDecode(decoder.get(), data, size, &decoded);
    jpeg_destroy_decompress(&decoder->info);
    if (ok)
        image = std::move(decoded);
    return ok;
}

} // namespace

Surface::Surface(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (path.empty()) {
        MakeTestPattern();
        return;
    }
    if (std::string error; !ReadFileBytes(path, bytes, error)) {
        Core::ReportResourceFallback(path, "the picture cannot be read: " + error + "; the test pattern stands in");
        MakeTestPattern();
        return;
    }
    LoadBytes(path, bytes.data(), bytes.size());
}

Surface::Surface(int width, int height, std::uint32_t leadingWord) : m_leadingWord(leadingWord)
{
    if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide)
        return;
    m_width = width;
    m_height = height;
    m_pitch = 4 * width;
    m_pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
}

Surface::Surface(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    LoadBytes(name, data, size);
}

Surface::Surface(Image&& decoded)
{
    Adopt(std::move(decoded));
}

bool Surface::IsDecodableName(const std::string& name)
{
    if (name.size() < 4)
        return false;
    char tail[5] = {};
    for (int i = 0; i < 4; ++i)
        tail[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[name.size() - 4 + i])));
    return std::strcmp(tail, ".PNG") == 0 || std::strcmp(tail, ".BMP") == 0 || std::strcmp(tail, ".JPG") == 0;
}

Surface::DecodedBuffer Surface::DecodeMemoryBuffer(const std::uint8_t* data, std::size_t size)
{
    DecodedBuffer image;
    if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX))
        return image;
    if (IsJpeg(data, size)) {
        if (!DecodeJpeg(data, size, image))
            image = DecodedBuffer();
        return image;
    }
    if (IsPng(data, size) && !PAL::PngChunksFit(data, size))
        return image;
    const int length = static_cast<int>(size);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || !FitsCaps(width, height))
        return image;
    // stb_image allocates with AllocatePixels (malloc underneath), so its buffer is adopted as it is.
    PixelBuffer pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4));
    if (!pixels || !FitsCaps(width, height))
        return image;
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return image;
}

void* Surface::AllocatePixels(std::size_t bytes)
{
    void* block = std::malloc(bytes);
    if (bytes >= kHugePageAdviceFrom)
        AdviseHugePages(block, bytes);
    return block;
}

void Surface::PrepareLargeBlocksAsAllocated()
{
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&PrepareAsAllocated, &NothingAsFreed) != 0;
    (void)installed;
#endif
}

void* Surface::ReallocatePixels(void* block, std::size_t bytes)
{
    void* moved = std::realloc(block, bytes);
    if (bytes >= kHugePageAdviceFrom)
        AdviseHugePages(moved, bytes);
    return moved;
}

Surface::DecodedBuffer Surface::DecodeFileBuffer(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(path, bytes, error))
        return DecodedBuffer();
    return DecodeMemoryBuffer(bytes.data(), bytes.size());
}

bool Surface::DecodeMemory(const std::uint8_t* data, std::size_t size, Image& image)
{
    DecodedBuffer decoded = DecodeMemoryBuffer(data, size);
    if (!decoded.pixels)
        return false;
    image.width = decoded.width;
    image.height = decoded.height;
    const std::uint8_t* pixels = decoded.pixels.get();
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(decoded.width) * decoded.height * 4);
    return true;
}

bool Surface::DecodeFile(const std::string& path, Image& image)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    return ReadFileBytes(path, bytes, error) && DecodeMemory(bytes.data(), bytes.size(), image);
}

void Surface::LoadBytes(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    if (IsDecodableName(name)) {
        Image image;
        if (DecodeMemory(data, size, image)) {
            Adopt(std::move(image));
            return;
        }
    }
    if (ReadRaw(data, size))
        return;
    Core::ReportResourceFallback(name, "not a picture this program reads (PNG, BMP, JPEG or raw surface); the test "
                                       "pattern stands in");
    MakeTestPattern();
}

bool Surface::ReadRaw(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < 16)
        return false;
    const std::uint32_t width = Core::LoadLittleEndian32(data + 4);
    const std::uint32_t height = Core::LoadLittleEndian32(data + 8);
    if (!FitsCaps(width, height))
        return false;
    m_leadingWord = Core::LoadLittleEndian32(data);
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_pitch = static_cast<int>(Core::LoadLittleEndian32(data + 12));
    const std::size_t needed = static_cast<std::size_t>(width) * height * 4;
    m_pixels.assign(needed, 0);
    const std::size_t available = std::min(needed, size - 16);
    std::memcpy(m_pixels.data(), data + 16, available);
    return true;
}

void Surface::MakeTestPattern()
{
    m_leadingWord = 0;
    m_width = 256;
    m_height = 256;
    m_pitch = 1024;
    m_pixels.resize(256 * 256 * 4);
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            std::uint8_t* p = &m_pixels[(static_cast<std::size_t>(i) * 256 + j) * 4];
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(i ^ j);
            p[3] = 255;
        }
    }
}

void Surface::BleedTransparentPixels(int width, int height, std::vector<std::uint8_t>& pixels)
{
    BleedTransparentPixels(width, height, pixels.data());
}

void Surface::BleedTransparentPixels(int width, int height, std::uint8_t* pixels)
{
    if (width <= 0 || height <= 0)
        return;
    // In place, one row at a time: the rows above and at the pixel are read from copies taken
    // before they were bled, the row below is still as given. Three rows of copies instead of a
    // copy of the whole picture.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> copies(row * 2);
    std::uint8_t* above = copies.data();
    std::uint8_t* here = copies.data() + row;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* target = pixels + row * static_cast<std::size_t>(y);
        std::memcpy(here, target, row);
        const std::uint8_t* rows[3] = {y > 0 ? above : nullptr, here,
                                       y + 1 < height ? target + row : nullptr};
        for (int x = 0; x < width; ++x) {
            if (here[static_cast<std::size_t>(x) * 4 + 3] != 0)
                continue;
            int sum[3] = {0, 0, 0};
            int count = 0;
            const int left = x > 0 ? x - 1 : x, right = x + 1 < width ? x + 1 : x;
            for (const std::uint8_t* line : rows) {
                if (!line)
                    continue;
                for (int nx = left; nx <= right; ++nx) {
                    const std::uint8_t* n = line + static_cast<std::size_t>(nx) * 4;
                    // The pixel itself is transparent, so the alpha test skips it too.
                    if (n[3] == 0)
                        continue;
                    sum[0] += n[0];
                    sum[1] += n[1];
                    sum[2] += n[2];
                    ++count;
                }
            }
            if (count == 0)
                continue;
            // Integer division truncates exactly as the single-precision quotient did: a sum of at
            // most 8 x 255 over a count up to 8 never rounds across a whole number.
            std::uint8_t* p = target + static_cast<std::size_t>(x) * 4;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(sum[c] / count);
        }
        std::swap(above, here);
    }
}

void Surface::FlipRows(int width, int height, std::uint8_t* pixels)
{
    if (width <= 0 || height <= 1)
        return;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> spare(row);
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels + row * static_cast<std::size_t>(top);
        std::uint8_t* b = pixels + row * static_cast<std::size_t>(bottom);
        std::memcpy(spare.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, spare.data(), row);
    }
}

void Surface::Adopt(Image&& decoded)
{
    decoded.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 4);
    BleedTransparentPixels(decoded.width, decoded.height, decoded.pixels.data());
    FlipRows(decoded.width, decoded.height, decoded.pixels.data());
    m_leadingWord = 0;
    m_width = decoded.width;
    m_height = decoded.height;
    m_pitch = 4 * decoded.width;
    m_pixels = std::move(decoded.pixels);
}

} // namespace Renderer
