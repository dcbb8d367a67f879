/*
 * Produces the files the surface tests load, either pixels encoded as PNG, BMP or JPEG, or bytes
 * stored untouched. Both writers put the file in one shared temporary directory and return its
 * full path, so reusing a name overwrites the earlier file. The raw surface builder works in
 * memory only, and its result reaches disk through the byte writer.
 */
#include "Renderer_TestImages.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <fstream>
#include <unistd.h>

namespace RendererTest {

std::filesystem::path TempDirectory()
{
    // One directory per process, removed with everything in it when the process ends.
    struct Directory {
        std::filesystem::path path;
        Directory() : path(std::filesystem::temp_directory_path() / ("vw_renderer_test_" + std::to_string(::getpid())))
        {
            std::filesystem::create_directories(path);
        }
        ~Directory()
        {
            // With an error code remove_all reports failure without throwing a filesystem error,
            // which would terminate the process if it left this destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Directory directory;
    return directory.path;
}

std::string WriteImage(const std::string& fileName, const Pixels& pixels)
{
    const std::string path = (TempDirectory() / fileName).string();
    const std::string extension = std::filesystem::path(fileName).extension().string();
    std::string lower;
    // Only this copy is lowered for the choice below; the file keeps its spelling, so "sample.BMP"
    // tests the loader with capitals.
    for (char c : extension)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == ".png")
        stbi_write_png(path.c_str(), pixels.width, pixels.height, 4, pixels.rgba.data(), pixels.width * 4);
    else if (lower == ".bmp")
        stbi_write_bmp(path.c_str(), pixels.width, pixels.height, 4, pixels.rgba.data());
    else
        stbi_write_jpg(path.c_str(), pixels.width, pixels.height, 4, pixels.rgba.data(), 100);
    return path;
}

std::string WriteBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = (TempDirectory() / fileName).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Words go out lowest byte first, so 65536 becomes 0, 0, 1, 0. Sizes are not checked against the
// pixels, which lets tests build short, long or impossible files.
std::vector<std::uint8_t> RawSurfaceBytes(std::uint32_t leading, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t pitch, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : {leading, width, height, pitch})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

} // namespace RendererTest
