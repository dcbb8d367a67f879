// An image in memory: four 8-bit channels per pixel (R, G, B, A), rows without padding, the bottom
// row of the image first, as OpenGL expects.
//
// Loading from a path never fails. Names ending in ".png", ".bmp" or ".jpg" (any letter case) are
// decoded (PNG and BMP with stb_image, JPEG with libjpeg-turbo); any other existing file, and a
// decodable-looking file the decoder refuses, is read as a raw surface file (16-byte little-endian
// header: leading word, width, height, pitch; then the pixels); when neither gives an image, the
// 256 x 256 test pattern stands in and the file is reported (Core::ReportResourceFallback). Every size read from a file is checked against kMaxImageSide and kMaxImageBytes before
// anything is allocated.
#pragma once

#include "core/Core_Object.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Renderer {

// Largest side and pixel-byte count an image file may claim.
constexpr int kMaxImageSide = 8192;
constexpr std::size_t kMaxImageBytes = std::size_t(64) * 1024 * 1024;

class Surface : public Core::Object {
public:
    // A decoded image: width, height and RGBA pixels with the top row first, as decoders give them.
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
    };

    // A block for pixels, freed with std::free: malloc's, with the kernel asked to back a large
    // one with huge pages. A picture's buffers are written end to end as soon as they are made, and
    // each 4 KiB page of fresh memory would otherwise cost a fault of its own. Null when out of
    // memory; Reallocate keeps the block on failure, as realloc does.
    static void* AllocatePixels(std::size_t bytes);
    static void* ReallocatePixels(void* block, std::size_t bytes);
    // In the AddressSanitizer build, from then on: that allocator maps every block above 128 KiB
    // afresh, and the blocks that large (decoded and resampled pictures, the GL driver's texture
    // storage, which it clears as it makes it) are written end to end at once. So each such block
    // has its pages mapped in with one call as it is allocated, instead of a fault per 4 KiB page,
    // and one that spans a whole huge page also gets the huge-page advice. Elsewhere nothing
    // (malloc reuses its freed blocks). A renderer calls it as it starts; once is enough.
    static void PrepareLargeBlocksAsAllocated();

    // Pixels in a buffer from malloc, as the decoders hand them over: no copy into a vector.
    struct FreePixels {
        void operator()(std::uint8_t* pixels) const { std::free(pixels); }
    };
    using PixelBuffer = std::unique_ptr<std::uint8_t[], FreePixels>;
    // A decoded image in the decoder's own buffer, top row first.
    struct DecodedBuffer {
        int width = 0;
        int height = 0;
        PixelBuffer pixels;
    };

    // Loads the file (see above); an empty path gives the test pattern.
    explicit Surface(const std::string& path);
    // All pixel bytes 0, pitch 4 x width. Sizes outside 0..kMaxImageSide give an empty surface.
    Surface(int width, int height, std::uint32_t leadingWord = 0);
    // From bytes in memory, as a file of that name with these contents would load.
    Surface(const std::string& name, const std::uint8_t* data, std::size_t size);
    // From a decoded image: rows turned bottom first, transparent pixels bled.
    explicit Surface(Image&& decoded);

    const char* GetClassName() const override { return "Renderer::Surface"; }
    std::size_t GetSize() const override { return sizeof(Surface); }

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetPitch() const { return m_pitch; }
    std::uint32_t GetLeadingWord() const { return m_leadingWord; }
    std::uint8_t* GetPixels() { return m_pixels.data(); }
    const std::uint8_t* GetPixels() const { return m_pixels.data(); }
    // 0: the only format, R, G, B, A bytes.
    int GetFormat() const { return 0; }

    // True when the name ends in ".PNG", ".BMP" or ".JPG" in any letter case.
    static bool IsDecodableName(const std::string& name);
    // PNG, BMP or JPEG bytes; false when the decoder refuses them or they claim a size beyond the
    // caps (checked before decoding).
    static bool DecodeMemory(const std::uint8_t* data, std::size_t size, Image& image);
    // The same for a file (read with a size cap).
    static bool DecodeFile(const std::string& path, Image& image);
    // DecodeMemory and DecodeFile into the decoder's own buffer (empty when refused).
    static DecodedBuffer DecodeMemoryBuffer(const std::uint8_t* data, std::size_t size);
    static DecodedBuffer DecodeFileBuffer(const std::string& path);
    // Every fully transparent pixel takes the average colour of its opaque-enough neighbours (the
    // eight around it, inside the image, alpha not 0), truncated; without any it keeps its colour.
    // Neighbours are read as given, never the bled results.
    static void BleedTransparentPixels(int width, int height, std::vector<std::uint8_t>& pixels);
    static void BleedTransparentPixels(int width, int height, std::uint8_t* pixels);
    // Reverses the order of the rows (top first becomes bottom first), in place.
    static void FlipRows(int width, int height, std::uint8_t* pixels);

private:
    void LoadBytes(const std::string& name, const std::uint8_t* data, std::size_t size);
    // False when the header is short or claims a size beyond the caps; missing pixel bytes are 0.
    bool ReadRaw(const std::uint8_t* data, std::size_t size);
    void MakeTestPattern();
    void Adopt(Image&& decoded);

    std::uint32_t m_leadingWord = 0;
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
    std::vector<std::uint8_t> m_pixels;
};

} // namespace Renderer
