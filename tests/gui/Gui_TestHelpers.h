// Fixtures of the GUI tests, written at test time: ".gui" layouts, skin pictures of solid
// colours, and a scratch folder removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "TestPixel.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace GuiTest {

using TestSupport::Rgba;

// A ".gui" layout: int32 count, then eight floats per state.
// With a count that differs from the states given, for refused layouts.
inline std::vector<std::uint8_t> SkinLayoutWithCount(const std::vector<std::vector<float>>& states, std::int32_t count)
{
    std::vector<std::uint8_t> out;
    auto put = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(static_cast<std::uint32_t>(count));
    for (const auto& state : states) {
        for (float value : state) {
            std::uint32_t bits;
            std::memcpy(&bits, &value, 4);
            put(bits);
        }
    }
    return out;
}

inline std::vector<std::uint8_t> SkinLayout(const std::vector<std::vector<float>>& states)
{
    return SkinLayoutWithCount(states, static_cast<std::int32_t>(states.size()));
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An RGBA picture, rows bottom first (texture orientation: v grows with the row).
class Picture {
public:
    Picture(int width, int height) : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width * height)) {}
    void Fill(int x, int y, int w, int h, Rgba colour)
    {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column)
                m_pixels[static_cast<std::size_t>(row * m_width + column)] = colour;
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Top row first, as image files store it.
    std::vector<std::uint8_t> FileRows() const
    {
        std::vector<std::uint8_t> rgba;
        for (int row = m_height - 1; row >= 0; --row) {
            for (int column = 0; column < m_width; ++column) {
                const Rgba& c = m_pixels[static_cast<std::size_t>(row * m_width + column)];
                rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
            }
        }
        return rgba;
    }

private:
    int m_width;
    int m_height;
    std::vector<Rgba> m_pixels;
};

// Writes a PNG (stb_image_write, compiled into one test source).
bool WritePng(const std::filesystem::path& path, const Picture& picture);

// The fixture skin "TestSkin", a 64 x 16 picture with six states of 12 x 12 (x = 0, 12, ...):
//   0: nine parts with 4-pixel borders: red corners, green edges, blue centre;
//   1: solid yellow; 2: solid magenta; 3: solid cyan;
//   4: no borders, left half red, right half green;
//   5: no borders, left half transparent white, right half red at alpha 128.
inline const std::vector<std::vector<float>>& FixtureStates()
{
    static const std::vector<std::vector<float>> states = {
        {0, 0, 12, 12, 4, 8, 4, 8},    {12, 0, 12, 12, 0, 12, 0, 12}, {24, 0, 12, 12, 0, 12, 0, 12},
        {36, 0, 12, 12, 0, 12, 0, 12}, {48, 0, 12, 12, 0, 12, 0, 12}, {0, 12, 4, 4, 0, 4, 0, 4},
    };
    return states;
}

inline Picture FixturePicture()
{
    Picture p(64, 16);
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    p.Fill(0, 0, 12, 12, green);
    p.Fill(4, 4, 4, 4, blue);
    for (int cx : {0, 8})
        for (int cy : {0, 8})
            p.Fill(cx, cy, 4, 4, red);
    p.Fill(12, 0, 12, 12, Rgba{255, 255, 0, 255});
    p.Fill(24, 0, 12, 12, Rgba{255, 0, 255, 255});
    p.Fill(36, 0, 12, 12, Rgba{0, 255, 255, 255});
    p.Fill(48, 0, 6, 12, red);
    p.Fill(54, 0, 6, 12, green);
    p.Fill(0, 12, 2, 4, Rgba{255, 255, 255, 0});
    p.Fill(2, 12, 2, 4, Rgba{255, 0, 0, 128});
    return p;
}

// A scratch folder per test process.
inline std::filesystem::path ScratchFolder(const char* name)
{
    const auto folder = std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Writes the fixture skin as folder/TestSkin/TestSkin.{gui,png}; returns the skin path without
// extension.
inline std::string WriteFixtureSkin(const std::filesystem::path& folder)
{
    const auto base = folder / "TestSkin" / "TestSkin";
    WriteBytes(base.string() + ".gui", SkinLayout(FixtureStates()));
    WritePng(base.string() + ".png", FixturePicture());
    return base.string();
}

} // namespace GuiTest
