// Makes a bitmap font (".fbf" metrics and ".png" atlas) from a TrueType file, so the game's default
// font is built from a font that the system ships rather than committed as binary data.
//
//   make_font <font.ttf> <pixel height> <cell size> <atlas size> <output path without extension>
//
// The atlas is square, 10 cells to a row, cell 0 (the space, code 32) at the top left. Every glyph
// is white with its coverage in alpha, so texts take their colour from the modulation colour.
// Within its cell a glyph's pen origin sits `cell offset` pixels from the cell's left edge and its
// baseline `word 6` pixels below the cell's top; the layout code draws the cell that far left of
// the pen, so the ink lands where the pen is.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr int kGlyphCount = 96;
constexpr int kCellsPerRow = 10;

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

void PutI32(std::vector<std::uint8_t>& out, std::int32_t v)
{
    PutU32(out, static_cast<std::uint32_t>(v));
}

void PutF32(std::vector<std::uint8_t>& out, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !bytes.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_font <font.ttf> <pixel height> <cell size> <atlas size> <output base>\n");
        return 2;
    }
    const char* fontPath = argv[1];
    const int pixelHeight = std::atoi(argv[2]);
    const int cell = std::atoi(argv[3]);
    const int atlas = std::atoi(argv[4]);
    const std::string outBase = argv[5];
    if (pixelHeight <= 0 || cell <= pixelHeight / 2 || atlas < cell * kCellsPerRow || atlas > 8192) {
        std::fprintf(stderr, "make_font: bad sizes (pixel height %d, cell %d, atlas %d)\n", pixelHeight, cell, atlas);
        return 2;
    }

    std::vector<unsigned char> ttf;
    if (!ReadWholeFile(fontPath, ttf)) {
        std::fprintf(stderr, "make_font: cannot read %s\n", fontPath);
        return 1;
    }
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        std::fprintf(stderr, "make_font: %s is not a TrueType font\n", fontPath);
        return 1;
    }
    const float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(pixelHeight));
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    const int scaledAscent = static_cast<int>(std::ceil(ascent * scale));
    const int lineHeight = static_cast<int>(std::lround((ascent - descent + lineGap) * scale));
    // Baseline measured from the cell's top, with a pixel of room above the tallest ink.
    const int baselineFromTop = scaledAscent + 1;
    const int baselineFromBottom = cell - baselineFromTop;

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(atlas) * atlas * 4, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
    }

    std::vector<std::uint8_t> fbf;
    const char* displayName = "DejaVu Sans";
    const std::uint32_t nameLength = static_cast<std::uint32_t>(std::strlen(displayName));
    PutU32(fbf, nameLength);
    for (std::uint32_t i = 0; i < nameLength; ++i)
        PutU16(fbf, static_cast<std::uint16_t>(displayName[i]));
    // Header words 1..8: pixel height, baseline offset, 0, cell size, atlas size, glyph top offset,
    // line height, 0.
    PutI32(fbf, pixelHeight);
    PutI32(fbf, baselineFromBottom);
    PutI32(fbf, 0);
    PutI32(fbf, cell);
    PutI32(fbf, atlas);
    PutI32(fbf, baselineFromTop);
    PutI32(fbf, lineHeight);
    PutI32(fbf, 0);

    for (int index = 0; index < kGlyphCount; ++index) {
        const int code = 32 + index;
        int advance = 0, leftBearing = 0;
        stbtt_GetCodepointHMetrics(&info, code, &advance, &leftBearing);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBox(&info, code, scale, scale, &x0, &y0, &x1, &y1);
        // Code 127 is a control character: draw it as nothing, like the space.
        if (code == 127 || code == 32) {
            x0 = y0 = x1 = y1 = 0;
        }
        const int originX = std::max(1, 1 - x0);
        int inkWidth = x1 - x0;
        int inkHeight = y1 - y0;
        const int column = index % kCellsPerRow;
        const int row = index / kCellsPerRow;
        if (inkWidth > 0 && inkHeight > 0) {
            std::vector<unsigned char> glyph(static_cast<std::size_t>(inkWidth) * inkHeight);
            stbtt_MakeCodepointBitmap(&info, glyph.data(), inkWidth, inkHeight, inkWidth, scale, scale, code);
            for (int y = 0; y < inkHeight; ++y) {
                const int cy = baselineFromTop + y0 + y;
                for (int x = 0; x < inkWidth; ++x) {
                    const int cx = originX + x0 + x;
                    if (cx < 0 || cx >= cell || cy < 0 || cy >= cell)
                        continue;
                    const std::size_t px = static_cast<std::size_t>(row * cell + cy) * atlas + column * cell + cx;
                    pixels[px * 4 + 3] = glyph[static_cast<std::size_t>(y) * inkWidth + x];
                }
            }
        }
        const int scaledAdvance = static_cast<int>(std::lround(advance * scale));
        PutU16(fbf, static_cast<std::uint16_t>(code));
        PutI32(fbf, inkWidth);                 // box width
        PutI32(fbf, scaledAdvance);            // advance
        PutI32(fbf, inkHeight);                // box height
        PutI32(fbf, x0);                       // left bearing (informative)
        PutI32(fbf, y0);                       // top relative to the baseline (informative)
        PutF32(fbf, static_cast<float>(originX));    // cell offset: pen origin within the cell
        PutI32(fbf, 0);                        // spacing
        PutI32(fbf, baselineFromTop + y0);     // vertical offset of the ink from the cell's top
    }

    const std::filesystem::path base(outBase);
    std::error_code error;
    std::filesystem::create_directories(base.parent_path(), error);
    const std::string fbfPath = outBase + ".fbf";
    const std::string pngPath = outBase + ".png";
    {
        std::ofstream out(fbfPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(fbf.data()), static_cast<std::streamsize>(fbf.size()));
        if (!out) {
            std::fprintf(stderr, "make_font: cannot write %s\n", fbfPath.c_str());
            return 1;
        }
    }
    if (!stbi_write_png(pngPath.c_str(), atlas, atlas, 4, pixels.data(), atlas * 4)) {
        std::fprintf(stderr, "make_font: cannot write %s\n", pngPath.c_str());
        return 1;
    }
    return 0;
}
