// The colour of a pixel as the tests read it back, the two ways they compare colours, the texel of
// the pictures they write, and where a pixel lies in the rows the renderer's ReadPixels gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace TestSupport {

// Red, green and blue from 0 to 255; -1 each where nothing could be read.
struct Rgb {
    int r = 0, g = 0, b = 0;

    bool operator==(const Rgb&) const = default;
    // Channel 0 is red, 1 green, 2 blue: for checks that go over the channels in turn.
    int operator[](int channel) const { return channel == 0 ? r : channel == 1 ? g : b; }
};

// The pure colours the tests' pictures and clears are made of.
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kYellow{255, 255, 0};

// How a failed check shows one.
inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The sum of the channels' differences.
inline int ColourDistance(const Rgb& a, const Rgb& b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Each channel within `slack` of the other's.
inline bool Near(const Rgb& a, const Rgb& b, int slack)
{
    return std::abs(a.r - b.r) <= slack && std::abs(a.g - b.g) <= slack && std::abs(a.b - b.b) <= slack;
}

// The colour packed as 0xRRGGBB, as an X server with a 24-bit visual gives its pixels.
inline Rgb UnpackRgb(unsigned long packed)
{
    return Rgb{static_cast<int>((packed >> 16) & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
               static_cast<int>(packed & 0xFF)};
}

// A texel of a picture a test writes: a byte for each of red, green, blue and opacity.
struct Rgba {
    std::uint8_t r, g, b, a;

    // The colour it is drawn in where it is opaque.
    Rgb Colour() const { return Rgb{r, g, b}; }
};

// The pixel at column x, row y counted from the bottom, of a frame read back by the renderer's
// ReadPixels: RGB rows `width` pixels wide, the bottom one first, each padded to a whole number of
// four bytes. -1s outside the frame.
inline Rgb PixelOf(const std::vector<std::uint8_t>& rows, int width, int x, int y)
{
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
    const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
    if (x < 0 || y < 0 || x >= width || at + 2 >= rows.size())
        return Rgb{-1, -1, -1};
    return Rgb{rows[at], rows[at + 1], rows[at + 2]};
}

} // namespace TestSupport
