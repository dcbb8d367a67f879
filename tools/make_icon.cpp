// Makes the game's window icon, so that it is built from code rather than committed as binary data.
//
//   make_icon <output.ico>
//
// The file holds two entries: a 32x32 PNG image (the size a window icon is loaded at) and a 16x16
// uncompressed 32-bit bitmap with its transparency mask, so both kinds of entry the icon reader
// knows are exercised by the real file. The picture is a blue gem on a transparent background.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<std::uint8_t>;

// RGBA, top row first: a diamond with a lighter upper facet and a dark outline.
Bytes DrawGem(int side)
{
    Bytes pixels(static_cast<std::size_t>(side) * side * 4, 0);
    const float centre = (side - 1) / 2.0f;
    const float radius = side / 2.0f - 0.5f;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float distance = std::fabs(x - centre) + std::fabs(y - centre);
            if (distance > radius)
                continue;
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * side + x) * 4];
            if (distance > radius - 1.5f) {
                pixel[0] = 10; pixel[1] = 30; pixel[2] = 80;
            } else if (y < centre) {
                pixel[0] = 120; pixel[1] = 190; pixel[2] = 255;
            } else {
                pixel[0] = 30; pixel[1] = 90; pixel[2] = 220;
            }
            pixel[3] = 255;
        }
    }
    return pixels;
}

void PutU16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutU32(Bytes& out, std::uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

Bytes EncodePng(const Bytes& rgba, int side)
{
    Bytes png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<Bytes*>(context);
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            out->insert(out->end(), bytes, bytes + size);
        },
        &png, side, side, 4, rgba.data(), side * 4);
    return png;
}

// A bitmap entry: the 40-byte header (height doubled for the mask), BGRA rows bottom first, then
// the one-bit mask rows (set = transparent), each padded to 4 bytes.
Bytes EncodeDib(const Bytes& rgba, int side)
{
    Bytes dib;
    PutU32(dib, 40);
    PutU32(dib, static_cast<std::uint32_t>(side));
    PutU32(dib, static_cast<std::uint32_t>(side * 2));
    PutU16(dib, 1);
    PutU16(dib, 32);
    PutU32(dib, 0);
    PutU32(dib, 0);
    PutU32(dib, 0);
    PutU32(dib, 0);
    PutU32(dib, 0);
    PutU32(dib, 0);
    for (int y = side - 1; y >= 0; --y) {
        for (int x = 0; x < side; ++x) {
            const std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            dib.push_back(pixel[2]);
            dib.push_back(pixel[1]);
            dib.push_back(pixel[0]);
            dib.push_back(pixel[3]);
        }
    }
    const int maskStride = ((side + 31) / 32) * 4;
    for (int y = side - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(maskStride), 0);
        for (int x = 0; x < side; ++x) {
            if (rgba[(static_cast<std::size_t>(y) * side + x) * 4 + 3] == 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        dib.insert(dib.end(), row.begin(), row.end());
    }
    return dib;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <output.ico>\n");
        return 2;
    }
    const Bytes png = EncodePng(DrawGem(32), 32);
    const Bytes dib = EncodeDib(DrawGem(16), 16);
    if (png.empty()) {
        std::fprintf(stderr, "make_icon: PNG encoding failed\n");
        return 1;
    }

    Bytes file;
    PutU16(file, 0);
    PutU16(file, 1);
    PutU16(file, 2);
    const std::uint32_t firstImage = 6 + 2 * 16;
    const struct {
        int side;
        const Bytes* data;
        std::uint32_t offset;
    } entries[] = {
        {32, &png, firstImage},
        {16, &dib, firstImage + static_cast<std::uint32_t>(png.size())},
    };
    for (const auto& entry : entries) {
        file.push_back(static_cast<std::uint8_t>(entry.side));
        file.push_back(static_cast<std::uint8_t>(entry.side));
        file.push_back(0);
        file.push_back(0);
        PutU16(file, 1);
        PutU16(file, 32);
        PutU32(file, static_cast<std::uint32_t>(entry.data->size()));
        PutU32(file, entry.offset);
    }
    file.insert(file.end(), png.begin(), png.end());
    file.insert(file.end(), dib.begin(), dib.end());

    const std::filesystem::path output(argv[1]);
    std::error_code ignored;
    if (output.has_parent_path())
        std::filesystem::create_directories(output.parent_path(), ignored);
    std::ofstream stream(output, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!stream) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
