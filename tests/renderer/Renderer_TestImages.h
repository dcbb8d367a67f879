// Image fixtures written at test time with stb_image_write, in a fresh temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace RendererTest {

// RGBA pixels, top row first (as image files store them).
struct Pixels {
    int width;
    int height;
    std::vector<std::uint8_t> rgba;
};

std::filesystem::path TempDirectory();
// Writes by the extension: .png, .bmp (with alpha), .jpg (quality 100, no alpha).
std::string WriteImage(const std::string& fileName, const Pixels& pixels);
std::string WriteBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> RawSurfaceBytes(std::uint32_t leading, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t pitch, const std::vector<std::uint8_t>& pixels);

} // namespace RendererTest
