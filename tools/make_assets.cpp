// Makes every resource file the game, its levels and its GUI load at run time: sprite sheets,
// sounds, jukebox tracks, GUI skins and cursor, the particle texture and the static collision
// files. Everything is drawn or synthesised here, so no binary asset is committed.
//
//   make_assets <Resources folder> <regular .ttf> <bold .ttf>
//
// A file is written only when its bytes differ from what is already there, so an unchanged
// generator leaves the files (and their times) alone.
//
// Sheets: a sheet of c columns and r rows is cut into equal cells; frame k lies in column k mod c
// and row k div c, rows counted from the bottom of the picture (the engine's texture row 0 is the
// bottom strip). Inside a cell the drawing coordinates have their origin at the cell's centre with
// y growing upwards, the same frame as the collision rectangles of the sprites.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

constexpr float kPi = 3.14159265358979f;

// ---------------------------------------------------------------------------------------------
// Output

std::string g_root;
int g_written = 0;
int g_unchanged = 0;
bool g_failed = false;

void WriteIfChanged(const std::string& relative, const std::vector<std::uint8_t>& bytes)
{
    const std::filesystem::path path = std::filesystem::path(g_root) / relative;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            const std::vector<std::uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == bytes) {
                ++g_unchanged;
                return;
            }
        }
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_assets: cannot write %s\n", path.string().c_str());
        g_failed = true;
        return;
    }
    ++g_written;
}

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

void PutF32(std::vector<std::uint8_t>& out, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

// ---------------------------------------------------------------------------------------------
// Pictures

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

constexpr Rgba C(float r, float g, float b, float a = 1.0f) { return Rgba{r, g, b, a}; }

Rgba Mix(const Rgba& x, const Rgba& y, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return Rgba{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Rgba WithAlpha(Rgba c, float a)
{
    c.a = a;
    return c;
}

Rgba Lighter(const Rgba& c, float t) { return Mix(c, Rgba{1, 1, 1, c.a}, t); }
Rgba Darker(const Rgba& c, float t) { return Mix(c, Rgba{0, 0, 0, c.a}, t); }

struct V2 {
    float x = 0, y = 0;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
float Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float Length(V2 a) { return std::sqrt(Dot(a, a)); }
V2 Rotate(V2 p, float degrees)
{
    const float r = degrees * kPi / 180.0f;
    return {p.x * std::cos(r) - p.y * std::sin(r), p.x * std::sin(r) + p.y * std::cos(r)};
}

// Straight (not premultiplied) RGBA, top row first as PNG stores it.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}

    void Blend(int x, int y, const Rgba& src, float coverage)
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        const float sa = std::clamp(src.a * coverage, 0.0f, 1.0f);
        if (sa <= 0.0f)
            return;
        Rgba& d = pixels[static_cast<std::size_t>(y) * width + x];
        const float outA = sa + d.a * (1.0f - sa);
        if (outA <= 0.0f) {
            d = Rgba{};
            return;
        }
        const float k = d.a * (1.0f - sa);
        d.r = (src.r * sa + d.r * k) / outA;
        d.g = (src.g * sa + d.g * k) / outA;
        d.b = (src.b * sa + d.b * k) / outA;
        d.a = outA;
    }

    std::vector<std::uint8_t> EncodePng() const
    {
        std::vector<std::uint8_t> rgba(pixels.size() * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Rgba& p = pixels[i];
            rgba[i * 4 + 0] = static_cast<std::uint8_t>(std::lround(std::clamp(p.r, 0.0f, 1.0f) * 255.0f));
            rgba[i * 4 + 1] = static_cast<std::uint8_t>(std::lround(std::clamp(p.g, 0.0f, 1.0f) * 255.0f));
            rgba[i * 4 + 2] = static_cast<std::uint8_t>(std::lround(std::clamp(p.b, 0.0f, 1.0f) * 255.0f));
            rgba[i * 4 + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(p.a, 0.0f, 1.0f) * 255.0f));
        }
        std::vector<std::uint8_t> out;
        stbi_write_png_to_func(
            [](void* context, void* data, int size) {
                auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
                const auto* p = static_cast<const std::uint8_t*>(data);
                bytes->insert(bytes->end(), p, p + size);
            },
            &out, width, height, 4, rgba.data(), width * 4);
        return out;
    }
};

// A cell of a picture, drawn in its own frame: origin at its centre, y upwards, one unit a pixel.
struct Cell {
    Image* image = nullptr;
    int left = 0; // picture column of the cell's left edge
    int top = 0;  // picture row of the cell's top edge
    int width = 0;
    int height = 0;

    float HalfW() const { return width * 0.5f; }
    float HalfH() const { return height * 0.5f; }
};

// Fills wherever the signed distance d (negative inside) says, anti-aliased over one pixel,
// within the box [x0, x1] × [y0, y1] of cell coordinates.
template <typename Distance, typename Paint>
void Fill(Cell& cell, float x0, float y0, float x1, float y1, Distance distance, Paint paint)
{
    const int i0 = std::max(0, static_cast<int>(std::floor(x0 + cell.HalfW())) - 1);
    const int i1 = std::min(cell.width - 1, static_cast<int>(std::ceil(x1 + cell.HalfW())) + 1);
    const int j0 = std::max(0, static_cast<int>(std::floor(cell.HalfH() - y1)) - 1);
    const int j1 = std::min(cell.height - 1, static_cast<int>(std::ceil(cell.HalfH() - y0)) + 1);
    for (int j = j0; j <= j1; ++j) {
        const float y = cell.HalfH() - (j + 0.5f);
        for (int i = i0; i <= i1; ++i) {
            const float x = i + 0.5f - cell.HalfW();
            const float d = distance(V2{x, y});
            const float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (coverage > 0.0f)
                cell.image->Blend(cell.left + i, cell.top + j, paint(V2{x, y}), coverage);
        }
    }
}

auto Solid(Rgba c)
{
    return [c](V2) { return c; };
}

// Vertical gradient from bottom colour at y0 to top colour at y1.
auto VGrad(Rgba bottom, Rgba top, float y0, float y1)
{
    return [=](V2 p) { return Mix(bottom, top, (p.y - y0) / std::max(1e-3f, y1 - y0)); };
}

auto RGrad(V2 c, float r, Rgba inner, Rgba outer)
{
    return [=](V2 p) { return Mix(inner, outer, Length(p - c) / std::max(1e-3f, r)); };
}

float SdCircle(V2 p, V2 c, float r) { return Length(p - c) - r; }

float SdBox(V2 p, V2 c, V2 half, float radius)
{
    const V2 q{std::fabs(p.x - c.x) - half.x + radius, std::fabs(p.y - c.y) - half.y + radius};
    const V2 outside{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
    return Length(outside) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

float SdSegment(V2 p, V2 a, V2 b)
{
    const V2 pa = p - a, ba = b - a;
    const float h = std::clamp(Dot(pa, ba) / std::max(1e-6f, Dot(ba, ba)), 0.0f, 1.0f);
    return Length(pa - ba * h);
}

float SdPolygon(V2 p, const std::vector<V2>& v)
{
    float d = Dot(p - v[0], p - v[0]);
    float s = 1.0f;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        const V2 e = v[j] - v[i];
        const V2 w = p - v[i];
        const V2 b = w - e * std::clamp(Dot(w, e) / Dot(e, e), 0.0f, 1.0f);
        d = std::min(d, Dot(b, b));
        const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3))
            s = -s;
    }
    return s * std::sqrt(d);
}

void Circle(Cell& cell, V2 c, float r, Rgba color)
{
    Fill(cell, c.x - r, c.y - r, c.x + r, c.y + r, [=](V2 p) { return SdCircle(p, c, r); }, Solid(color));
}

template <typename Paint>
void CirclePaint(Cell& cell, V2 c, float r, Paint paint)
{
    Fill(cell, c.x - r, c.y - r, c.x + r, c.y + r, [=](V2 p) { return SdCircle(p, c, r); }, paint);
}

void Ring(Cell& cell, V2 c, float r, float thickness, Rgba color)
{
    const float o = r + thickness;
    Fill(cell, c.x - o, c.y - o, c.x + o, c.y + o,
         [=](V2 p) { return std::fabs(SdCircle(p, c, r)) - thickness * 0.5f; }, Solid(color));
}

template <typename Paint>
void Box(Cell& cell, V2 c, V2 half, float radius, Paint paint)
{
    Fill(cell, c.x - half.x, c.y - half.y, c.x + half.x, c.y + half.y, [=](V2 p) { return SdBox(p, c, half, radius); },
         paint);
}

void BoxOutline(Cell& cell, V2 c, V2 half, float radius, float thickness, Rgba color)
{
    Fill(cell, c.x - half.x, c.y - half.y, c.x + half.x, c.y + half.y,
         [=](V2 p) { return std::fabs(SdBox(p, c, half - V2{thickness * 0.5f, thickness * 0.5f}, radius)) - thickness * 0.5f; },
         Solid(color));
}

void Line(Cell& cell, V2 a, V2 b, float width, Rgba color)
{
    const float h = width * 0.5f;
    Fill(cell, std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + h, std::max(a.y, b.y) + h,
         [=](V2 p) { return SdSegment(p, a, b) - h; }, Solid(color));
}

template <typename Paint>
void Polygon(Cell& cell, const std::vector<V2>& v, Paint paint)
{
    float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (const V2& q : v) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    Fill(cell, x0, y0, x1, y1, [&v](V2 p) { return SdPolygon(p, v); }, paint);
}

void PolygonOutline(Cell& cell, const std::vector<V2>& v, float width, Rgba color)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        Line(cell, v[i], v[(i + 1) % v.size()], width, color);
}

std::vector<V2> RegularPolygon(V2 c, float r, int n, float startDegrees)
{
    std::vector<V2> v;
    for (int i = 0; i < n; ++i) {
        const float a = (startDegrees + 360.0f * i / n) * kPi / 180.0f;
        v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return v;
}

std::vector<V2> Star(V2 c, float outer, float inner, int points, float startDegrees)
{
    std::vector<V2> v;
    for (int i = 0; i < points * 2; ++i) {
        const float r = (i % 2 == 0) ? outer : inner;
        const float a = (startDegrees + 180.0f * i / points) * kPi / 180.0f;
        v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return v;
}

void FillCell(Cell& cell, Rgba color)
{
    for (int j = 0; j < cell.height; ++j)
        for (int i = 0; i < cell.width; ++i)
            cell.image->pixels[static_cast<std::size_t>(cell.top + j) * cell.image->width + cell.left + i] = color;
}

template <typename Paint>
void PaintCell(Cell& cell, Paint paint)
{
    for (int j = 0; j < cell.height; ++j) {
        const float y = cell.HalfH() - (j + 0.5f);
        for (int i = 0; i < cell.width; ++i) {
            const float x = i + 0.5f - cell.HalfW();
            cell.image->Blend(cell.left + i, cell.top + j, paint(V2{x, y}), 1.0f);
        }
    }
}

// Deterministic pseudo-random numbers for stars and noise.
struct Lcg {
    std::uint32_t state;
    explicit Lcg(std::uint32_t seed) : state(seed) {}
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) & 0xFFFFFF) / 16777216.0f;
    }
};

void Stars(Cell& cell, std::uint32_t seed, int count, float alpha)
{
    Lcg rng(seed);
    for (int i = 0; i < count; ++i) {
        const float x = (rng.Next() - 0.5f) * cell.width;
        const float y = (rng.Next() - 0.5f) * cell.height;
        const float r = 0.6f + rng.Next() * 1.4f;
        Circle(cell, {x, y}, r, C(1, 1, 1, alpha * (0.4f + 0.6f * rng.Next())));
    }
}

// ---------------------------------------------------------------------------------------------
// Lettering

struct Font {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    bool Load(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !data.empty() && stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0));
    }
};

Font g_regular;
Font g_bold;

float TextWidth(const Font& font, const std::string& text, float scale)
{
    float w = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&font.info, static_cast<unsigned char>(text[i]), &advance, &lsb);
        w += advance * scale;
        if (i + 1 < text.size())
            w += stbtt_GetCodepointKernAdvance(&font.info, static_cast<unsigned char>(text[i]),
                                               static_cast<unsigned char>(text[i + 1])) * scale;
    }
    return w;
}

// Letters a line centred on c: capital height capHeight pixels, narrowed to maxWidth when wider.
// Returns the width drawn.
float Text(Cell& cell, const std::string& text, V2 c, float capHeight, Rgba color, float maxWidth = 1e9f,
           bool bold = true)
{
    const Font& font = bold ? g_bold : g_regular;
    // DejaVu's capitals stand about 0.73 of the em.
    float scale = stbtt_ScaleForMappingEmToPixels(&font.info, capHeight / 0.73f);
    float width = TextWidth(font, text, scale);
    if (width > maxWidth) {
        scale *= maxWidth / width;
        width = maxWidth;
    }
    const float cap = 0.73f * scale * (1.0f / stbtt_ScaleForMappingEmToPixels(&font.info, 1.0f));
    // Baseline so that the capitals are centred on c.y; pen from the left.
    float penX = c.x - width * 0.5f;
    const float baseline = c.y - cap * 0.5f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int code = static_cast<unsigned char>(text[i]);
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&font.info, code, &advance, &lsb);
        const float shiftX = penX - std::floor(penX);
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&font.info, code, scale, scale, shiftX, 0, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        if (w > 0 && h > 0) {
            std::vector<unsigned char> glyph(static_cast<std::size_t>(w) * h);
            stbtt_MakeCodepointBitmapSubpixel(&font.info, glyph.data(), w, h, w, scale, scale, shiftX, 0, code);
            // Pixel (gx, gy) of the glyph: x = floor(penX) + x0 + gx, y (down from baseline) = y0 + gy.
            const int baseCol = static_cast<int>(std::floor(penX + cell.HalfW())) + x0;
            const int baseRow = static_cast<int>(std::lround(cell.HalfH() - baseline)) + y0;
            for (int gy = 0; gy < h; ++gy)
                for (int gx = 0; gx < w; ++gx) {
                    const float coverage = glyph[static_cast<std::size_t>(gy) * w + gx] / 255.0f;
                    const int col = baseCol + gx, row = baseRow + gy;
                    if (coverage > 0 && col >= 0 && row >= 0 && col < cell.width && row < cell.height)
                        cell.image->Blend(cell.left + col, cell.top + row, color, coverage);
                }
        }
        penX += advance * scale;
        if (i + 1 < text.size())
            penX += stbtt_GetCodepointKernAdvance(&font.info, code, static_cast<unsigned char>(text[i + 1])) * scale;
    }
    return width;
}

// Lettering with a dark halo, readable on any background.
void OutlinedText(Cell& cell, const std::string& text, V2 c, float capHeight, Rgba color, float maxWidth = 1e9f,
                  Rgba halo = C(0, 0, 0, 0.85f))
{
    const float o = std::max(1.0f, capHeight / 14.0f);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                Text(cell, text, {c.x + dx * o, c.y + dy * o}, capHeight, halo, maxWidth);
    Text(cell, text, c, capHeight, color, maxWidth);
}

// ---------------------------------------------------------------------------------------------
// Sheets

struct Sheet {
    std::string name; // under Animations, with ".png"
    int columns;
    int rows;
    int frames;
    int cellWidth;
    int cellHeight;
    std::function<void(Cell&, int)> draw;
};

void MakeSheet(const Sheet& s)
{
    Image image(s.columns * s.cellWidth, s.rows * s.cellHeight);
    for (int k = 0; k < s.frames; ++k) {
        const int column = k % s.columns;
        const int row = k / s.columns; // counted from the bottom
        Cell cell{&image, column * s.cellWidth, (s.rows - 1 - row) * s.cellHeight, s.cellWidth, s.cellHeight};
        s.draw(cell, k);
    }
    WriteIfChanged("Animations/" + s.name, image.EncodePng());
}

// A two-frame button: frame 0 its normal look, frame 1 highlighted. The art fills the half-sizes
// given (the collision rectangle), centred at (cx, cy).
void ButtonFace(Cell& cell, V2 centre, V2 half, bool highlighted, Rgba base, const std::string& label)
{
    const float radius = std::min(half.x, half.y) * 0.45f;
    const Rgba top = highlighted ? Lighter(base, 0.45f) : base;
    const Rgba bottom = highlighted ? Lighter(base, 0.1f) : Darker(base, 0.45f);
    Box(cell, centre, half, radius, VGrad(bottom, top, centre.y - half.y, centre.y + half.y));
    const float edge = std::max(1.0f, std::min(half.x, half.y) * 0.08f);
    BoxOutline(cell, centre, half, radius, edge, highlighted ? C(1, 0.95f, 0.6f) : Lighter(base, 0.6f));
    if (label.empty())
        return;
    // One line per '\n', stacked about the centre.
    std::vector<std::string> lines(1);
    for (char ch : label) {
        if (ch == '\n')
            lines.emplace_back();
        else
            lines.back() += ch;
    }
    const float count = static_cast<float>(lines.size());
    float cap = std::min(40.0f, count > 1 ? 1.6f * half.y / (1.0f + 1.45f * (count - 1)) : half.y * 0.9f);
    // The widest line sets one size for all, so the lines match.
    const float maxWidth = half.x * 2.0f - 2.5f * edge - 4.0f;
    float widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, TextWidth(g_bold, line, stbtt_ScaleForMappingEmToPixels(&g_bold.info, cap / 0.73f)));
    if (widest > maxWidth)
        cap *= maxWidth / widest;
    const float pitch = 1.45f * cap;
    for (std::size_t i = 0; i < lines.size(); ++i)
        OutlinedText(cell, lines[i], {centre.x, centre.y + pitch * ((count - 1) * 0.5f - static_cast<float>(i))}, cap,
                     highlighted ? C(1, 1, 0.8f) : C(1, 1, 1), maxWidth, C(0, 0, 0, 0.6f));
}

Sheet Button2(const std::string& file, int w, int h, V2 centre, V2 half, Rgba base, const std::string& label)
{
    return Sheet{file, 2, 1, 2, w, h, [=](Cell& c, int k) { ButtonFace(c, centre, half, k == 1, base, label); }};
}

// A one-frame button in its lit look.
Sheet Button1(const std::string& file, int w, int h, Rgba base, const std::string& label)
{
    return Sheet{file, 1, 1, 1, w, h, [=](Cell& c, int) { ButtonFace(c, {0, 0}, {w * 0.5f, h * 0.5f}, true, base, label); }};
}

// A rounded opaque panel with a border, nothing drawn outside its corners.
void Panel(Cell& c, V2 centre, V2 half, Rgba bottom, Rgba top, Rgba border)
{
    Box(c, centre, half, 18, VGrad(bottom, top, centre.y - half.y, centre.y + half.y));
    BoxOutline(c, centre, half, 18, 6, border);
}

// The three ships: hull colour, shape.
struct ShipLook {
    Rgba hull;
    Rgba trim;
    int kind; // 0 Halberd (spear), 1 Maul (heavy), 2 Chakram (disc)
};

const ShipLook kShips[3] = {
    {C(0.25f, 0.55f, 0.95f), C(0.85f, 0.95f, 1.0f), 0},
    {C(0.2f, 0.75f, 0.35f), C(0.9f, 1.0f, 0.7f), 1},
    {C(0.95f, 0.55f, 0.15f), C(1.0f, 0.9f, 0.6f), 2},
};

void ShipBody(Cell& c, const ShipLook& s, float scale, Rgba tint, float tintAmount)
{
    const Rgba hull = Mix(s.hull, tint, tintAmount);
    const Rgba trim = Mix(s.trim, tint, tintAmount * 0.5f);
    auto S = [scale](float x, float y) { return V2{x * scale, y * scale}; };
    if (s.kind == 0) {
        Polygon(c, {S(0, 25), S(9, 2), S(20, -14), S(9, -10), S(0, -20), S(-9, -10), S(-20, -14), S(-9, 2)},
                VGrad(Darker(hull, 0.4f), Lighter(hull, 0.3f), -20 * scale, 25 * scale));
        Line(c, S(0, 22), S(0, -14), 3 * scale, trim);
    } else if (s.kind == 1) {
        Polygon(c, {S(-12, 22), S(12, 22), S(22, 6), S(22, -14), S(12, -22), S(-12, -22), S(-22, -14), S(-22, 6)},
                VGrad(Darker(hull, 0.4f), Lighter(hull, 0.3f), -22 * scale, 22 * scale));
        Box(c, S(0, 0), S(7, 13), 3 * scale, Solid(trim));
        Line(c, S(-7, 0), S(7, 0), 3 * scale, hull);
        Line(c, S(0, -7), S(0, 7), 3 * scale, hull);
    } else {
        CirclePaint(c, S(0, 0), 22 * scale, RGrad(S(-6, 6), 28 * scale, Lighter(hull, 0.35f), Darker(hull, 0.4f)));
        for (int i = 0; i < 6; ++i) {
            const V2 tip = Rotate(S(0, 26), 60.0f * i);
            const V2 side = Rotate(S(8, 18), 60.0f * i);
            Polygon(c, {tip, side, Rotate(S(-8, 18), 60.0f * i)}, Solid(hull));
        }
        Circle(c, S(0, 0), 8 * scale, trim);
    }
    Circle(c, S(0, 4), 4 * scale, C(0.1f, 0.1f, 0.2f));
}

// 13 frames: 0-5 attack, 6 idle, 7-8 selection (8 the selected resting look), 9-12 hit.
void ShipFrame(Cell& c, const ShipLook& s, int k, bool smallIdle)
{
    if (k <= 5) {
        const float t = k / 5.0f;
        Ring(c, {0, 0}, 14 + 12 * t, 3, WithAlpha(Lighter(s.hull, 0.5f), 1.0f - 0.7f * t));
        ShipBody(c, s, 1.0f, C(1, 1, 1), 0.5f * std::sin(t * kPi));
        Polygon(c, {{0, 27}, {-4, 20}, {4, 20}}, Solid(C(1, 1, 0.6f, 1.0f - t * 0.5f)));
    } else if (k == 6) {
        ShipBody(c, s, smallIdle ? 0.85f : 1.0f, C(0, 0, 0), 0);
    } else if (k <= 8) {
        Ring(c, {0, 0}, 26, k == 8 ? 3.5f : 2.0f, C(1, 0.95f, 0.3f));
        ShipBody(c, s, 1.0f, C(1, 1, 0.6f), k == 8 ? 0.25f : 0.1f);
    } else {
        const float t = (k - 9) / 3.0f;
        ShipBody(c, s, 1.0f, C(1, 0.1f, 0.1f), 0.8f - 0.6f * t);
        Polygon(c, Star({8 - 16 * t, 8 - 10 * t}, 9 - 4 * t, 3, 5, 90), Solid(C(1, 0.85f, 0.2f, 0.9f)));
    }
}

// Enemies: frame 0 the resting look, 1-4 the hit; the boss's frame 5 its warning, 6-8 its attack.
void EnemyBody(Cell& c, int variant, float flash, float scale)
{
    const Rgba base = variant == 0 ? C(0.75f, 0.15f, 0.2f) : variant == 1 ? C(0.55f, 0.2f, 0.7f) : C(0.35f, 0.35f, 0.4f);
    const Rgba hull = Mix(base, C(1, 1, 1), flash);
    auto S = [scale](float x, float y) { return V2{x * scale, y * scale}; };
    if (variant == 0) {
        Polygon(c, {S(0, -24), S(22, 6), S(12, 20), S(0, 10), S(-12, 20), S(-22, 6)},
                VGrad(Lighter(hull, 0.3f), Darker(hull, 0.4f), -24 * scale, 20 * scale));
    } else if (variant == 1) {
        Polygon(c, RegularPolygon(S(0, 0), 24 * scale, 8, 22.5f), RGrad(S(0, 0), 26 * scale, Lighter(hull, 0.3f), Darker(hull, 0.3f)));
        Polygon(c, {S(-20, 0), S(-26, -14), S(-12, -8)}, Solid(hull));
        Polygon(c, {S(20, 0), S(26, -14), S(12, -8)}, Solid(hull));
    } else {
        Polygon(c, {S(-23, 16), S(-8, 23), S(8, 23), S(23, 16), S(23, -8), S(10, -23), S(-10, -23), S(-23, -8)},
                VGrad(Darker(hull, 0.5f), Lighter(hull, 0.2f), -23 * scale, 23 * scale));
        Polygon(c, {S(-16, 14), S(-4, 6), S(-16, 4)}, Solid(C(1, 0.2f, 0.1f)));
        Polygon(c, {S(16, 14), S(4, 6), S(16, 4)}, Solid(C(1, 0.2f, 0.1f)));
    }
    Circle(c, S(-7, 2), 3.5f * scale, C(1, 0.9f, 0.2f));
    Circle(c, S(7, 2), 3.5f * scale, C(1, 0.9f, 0.2f));
}

void EnemyFrame(Cell& c, int variant, int k)
{
    if (k == 0) {
        EnemyBody(c, variant, 0, 1);
    } else if (k <= 4) {
        const float t = k / 4.0f;
        EnemyBody(c, variant, 0.7f * (1.0f - t) + 0.1f, 0.95f);
        Polygon(c, Star({-6 + 12 * t, 6 - 8 * t}, 10, 4, 6, 0), Solid(C(1, 0.9f, 0.3f, 1.0f - 0.6f * t)));
    } else if (k == 5) {
        Ring(c, {0, 0}, 24, 4, C(1, 0.15f, 0.1f));
        EnemyBody(c, variant, 0.15f, 0.9f);
        OutlinedText(c, "!", {0, 0}, 22, C(1, 0.95f, 0.2f));
    } else {
        const float t = (k - 5) / 3.0f;
        Ring(c, {0, 0}, 8 + 16 * t, 3 + 3 * t, C(1, 0.4f, 0.1f, 1.0f - 0.5f * t));
        EnemyBody(c, variant, 0.3f * t, 0.9f);
    }
}

// ---------------------------------------------------------------------------------------------
// The game's sheets

std::vector<Sheet> GameSheets()
{
    std::vector<Sheet> s;
    const Rgba blue = C(0.15f, 0.35f, 0.75f);
    const Rgba teal = C(0.1f, 0.5f, 0.55f);
    const Rgba red = C(0.7f, 0.15f, 0.15f);
    const Rgba green = C(0.15f, 0.55f, 0.2f);
    const Rgba gray = C(0.35f, 0.38f, 0.45f);

    // The maker's logo (frame 0, bottom row) and the framework's (frame 1).
    s.push_back({"CorvaneLogo.png", 1, 2, 2, 1280, 768, [](Cell& c, int k) {
                     if (k == 0) {
                         PaintCell(c, RGrad({0, 0}, 800, C(0.08f, 0.08f, 0.14f), C(0, 0, 0)));
                         // A stylised bird's head in a circle.
                         Circle(c, {0, 80}, 170, C(0.85f, 0.85f, 0.9f));
                         Circle(c, {0, 80}, 158, C(0.08f, 0.08f, 0.12f));
                         Polygon(c, {{-90, 40}, {-20, 160}, {60, 150}, {150, 90}, {60, 70}, {10, -10}}, Solid(C(0.85f, 0.85f, 0.9f)));
                         Circle(c, {40, 120}, 14, C(0.08f, 0.08f, 0.12f));
                         Text(c, "CORVANE", {0, -170}, 90, C(0.95f, 0.95f, 1.0f));
                         Text(c, "GAMES", {0, -260}, 36, C(0.7f, 0.7f, 0.8f));
                     } else {
                         PaintCell(c, VGrad(C(0.25f, 0.1f, 0.0f), C(0.95f, 0.6f, 0.15f), -384, 384));
                         for (int i = 0; i < 12; ++i)
                             Line(c, Rotate({0, 120}, i * 30.0f) + V2{0, 80}, Rotate({0, 200}, i * 30.0f) + V2{0, 80}, 14,
                                  C(1, 0.95f, 0.7f));
                         Circle(c, {0, 80}, 100, C(1, 0.95f, 0.75f));
                         for (int i = -3; i <= 3; ++i)
                             Line(c, {i * 24.0f, 20}, {i * 24.0f, 140}, 5, C(0.6f, 0.3f, 0.05f));
                         Text(c, "made with", {0, -140}, 34, C(1, 1, 1));
                         Text(c, "BRIGHTLOOM", {0, -220}, 86, C(1, 1, 1));
                     }
                 }});

    // The transition cover: opaque black.
    s.push_back({"Animation0.png", 2, 1, 2, 10, 10, [](Cell& c, int) { FillCell(c, C(0, 0, 0)); }});

    // Loading picture, over the black cover while a level is built. Frame n-1 fills the bar's
    // first n quarters; no frame names a level, for one frame covers several changes (frame 0 the
    // way to the menu after the logos and every "play again", frame 1 every way back to the menu).
    s.push_back({"LOADING.png", 2, 2, 4, 960, 540, [](Cell& c, int k) {
                     PaintCell(c, VGrad(C(0.02f, 0.02f, 0.06f), C(0.08f, 0.1f, 0.2f), -270, 270));
                     Stars(c, 100u + static_cast<std::uint32_t>(k), 160, 0.8f);
                     Text(c, "LOADING", {0, 60}, 90, C(1, 1, 1));
                     Box(c, {0, -140}, {300, 14}, 7, Solid(C(0.2f, 0.2f, 0.3f)));
                     Box(c, {-300 + 75.0f * (k + 1), -140}, {75.0f * (k + 1), 14}, 7, Solid(C(0.3f, 0.7f, 1.0f)));
                 }});

    s.push_back(Button2("BTN QUIT.png", 140, 40, {0, 0}, {70, 20}, red, "QUIT"));
    s.push_back(Button2("BTN CRED.png", 140, 40, {0, 0}, {70, 20}, teal, "CREDITS"));

    // How-to-play page (also the in-level help). Its back button hangs below the panel: on the menu
    // it comes to (-153, -237) of the page, in a level to (-120, -235), so the panel stops short of
    // the cell's lower edge. The page is one page: its four frames are alike.
    s.push_back({"INSTRUCTIONS.png", 2, 2, 4, 584, 486, [](Cell& c, int) {
                     Panel(c, {0, 19}, {290, 224}, C(0.05f, 0.08f, 0.18f), C(0.12f, 0.18f, 0.35f), C(0.5f, 0.7f, 1.0f));
                     Text(c, "HOW TO PLAY", {0, 205}, 32, C(1, 0.9f, 0.4f));
                     const char* lines[] = {
                         "Click a ship to select it, then click",
                         "a gem next to it: they swap places.",
                         "Line up 3 to 5 gems of one colour in",
                         "a row or column to clear them and win",
                         "special points (the bar fills up to 6).",
                         "A selected ship attacks by clicking the",
                         "enemy: each attack spends a special point.",
                         "Two moves a turn, then the enemy moves.",
                         "In a level, >| ends your turn early",
                         "and ? shows this page.",
                         "Win: destroy the enemy, or on the ward",
                         "level all three wards before their",
                         "countdown runs out. Lose: all ships down.",
                     };
                     float y = 160;
                     for (const char* line : lines) {
                         Text(c, line, {0, y}, 15, C(0.95f, 0.95f, 1.0f), 540, false);
                         y -= 27;
                     }
                 }});

    s.push_back({"BACKB.png", 2, 1, 2, 140, 36, [=](Cell& c, int k) { ButtonFace(c, {0, 1}, {70, 17}, k == 1, gray, "BACK"); }});
    // The level buttons' face carries no word: the level texts are mounted on the buttons and
    // lettered from (-30, -12) of their centre up and to the right, their letters within x -31..70
    // and y 3..22 of it. The face is drawn about the letters, inside the button's frame.
    s.push_back(Button2("BTN SKIN.png", 188, 66, {20, 11}, {70, 22}, blue, ""));
    s.push_back(Button2("BTN FS.png", 188, 66, {0, 0}, {94, 33}, teal, "FULL SCREEN"));
    s.push_back(Button2("BTN AUDIO.png", 188, 66, {0, 0}, {94, 33}, teal, "MUSIC"));
    s.push_back(Button2("BTN OPT.png", 140, 100, {0, 0}, {70, 50}, C(0.45f, 0.3f, 0.7f), "OPTIONS"));
    s.push_back(Button2("BTN HOW.png", 140, 100, {0, 0}, {70, 50}, C(0.2f, 0.5f, 0.6f), "HOW TO\nPLAY"));
    s.push_back(Button2("BTN STR.png", 140, 100, {0, 0}, {70, 50}, green, "START"));
    s.push_back(Button2("BTN LVL.png", 140, 100, {0, 0}, {70, 50}, C(0.7f, 0.45f, 0.1f), "LEVELS"));

    // The arrow's tip is the top-left corner, where its collision box lies.
    s.push_back({"CURSOR.png", 1, 1, 1, 24, 24, [](Cell& c, int) {
                     const std::vector<V2> arrow{{-12, 12}, {-12, -1}, {-8.8f, 2.4f}, {-6.6f, -2.4f}, {-4.6f, -1.4f},
                                                 {-6.8f, 3.2f}, {-2.4f, 3.2f}};
                     Polygon(c, arrow, Solid(C(1, 1, 1)));
                     PolygonOutline(c, arrow, 1.2f, C(0, 0, 0));
                 }});

    // Main menu, credits and options looks. The picture is drawn at 1.1 times its size, and the
    // playable levels stand on its first frame too: the title keeps to the strip above their board
    // (world y above 317, picture y above 288), and each screen's words keep clear of the buttons
    // that come with it: "mmBackB" at (0, -200), the slid halves' buttons at the sides, and on the
    // options screen the two toggles at x 90, on a card of their own.
    s.push_back({"BACKGROUND2.png", 1, 3, 3, 1280, 720, [](Cell& c, int k) {
                     const Rgba top = k == 0 ? C(0.05f, 0.1f, 0.3f) : k == 1 ? C(0.2f, 0.05f, 0.25f) : C(0.05f, 0.2f, 0.2f);
                     PaintCell(c, VGrad(C(0.0f, 0.0f, 0.03f), top, -360, 360));
                     Stars(c, 7u + static_cast<std::uint32_t>(k), 400, 0.9f);
                     const float world = 1.0f / 1.1f;
                     if (k == 0) {
                         OutlinedText(c, "VARROWIND", {0, 316}, 42, C(1, 0.85f, 0.35f));
                     } else if (k == 1) {
                         Text(c, "CREDITS", {0, 280}, 60, C(1, 0.85f, 0.35f));
                         const char* lines[] = {"Game design, code, art and sound", "the Varrowind team", "",
                                                "Built on the Brightloom framework", "Lettering: DejaVu Sans", "",
                                                "Thank you for playing!"};
                         float y = 175;
                         for (const char* line : lines) {
                             Text(c, line, {0, y}, 26, C(0.95f, 0.95f, 1.0f), 1000, false);
                             y -= 48;
                         }
                     } else {
                         Text(c, "OPTIONS", {0, 280}, 60, C(1, 0.85f, 0.35f));
                         const V2 card{90 * world, 45 * world};
                         Panel(c, card, V2{150, 130} * world, C(0.02f, 0.1f, 0.12f, 0.85f), C(0.05f, 0.2f, 0.22f, 0.85f),
                               C(0.4f, 0.85f, 0.85f));
                         Text(c, "Full screen and music", {card.x, 146 * world}, 17, C(0.9f, 0.95f, 1.0f), 250 * world, false);
                         Text(c, "switch on and off", {card.x, 118 * world}, 17, C(0.9f, 0.95f, 1.0f), 250 * world, false);
                     }
                 }});

    // The two halves of the menu's round frame; the ring's centre is the view's centre.
    auto halfFrame = [](float centreX, float sign) {
        return [=](Cell& c, int) {
            const V2 centre{centreX, 0};
            Fill(c, -c.HalfW(), -c.HalfH(), c.HalfW(), c.HalfH(),
                 [=](V2 p) {
                     const float ring = std::fabs(SdCircle(p, centre, 255)) - 18;
                     return std::max(ring, sign * (centre.x - p.x) - 0.0f);
                 },
                 RGrad(centre, 290, C(0.9f, 0.75f, 0.3f), C(0.55f, 0.35f, 0.1f)));
            for (int i = 0; i < 6; ++i) {
                const V2 stud = centre + Rotate({0, 255}, sign * (15.0f + 30.0f * i));
                Circle(c, stud, 7, C(1, 0.95f, 0.7f));
            }
        };
    };
    s.push_back({"L START.png", 1, 1, 1, 420, 582, halfFrame(210, -1)});
    s.push_back({"R START.png", 1, 1, 1, 418, 582, halfFrame(-209, 1)});

    // The board: 13 x 11 cells of 56 pixels centred on world (84, 28); the sprite stands at (55, 0).
    s.push_back({"MAXGRID.png", 1, 1, 1, 756, 634, [](Cell& c, int) {
                     const float left = -308 - 55, bottom = -308;
                     for (int j = 0; j < 11; ++j)
                         for (int i = 0; i < 13; ++i) {
                             const Rgba fill = (i + j) % 2 ? C(0.1f, 0.15f, 0.3f, 0.55f) : C(0.15f, 0.22f, 0.4f, 0.55f);
                             Box(c, {left + 56 * i + 28, bottom + 56 * j + 28}, {27, 27}, 4, Solid(fill));
                         }
                     for (int i = 0; i <= 13; ++i)
                         Line(c, {left + 56 * i, bottom}, {left + 56 * i, bottom + 616}, 1.5f, C(0.6f, 0.75f, 1.0f, 0.6f));
                     for (int j = 0; j <= 11; ++j)
                         Line(c, {left, bottom + 56 * j}, {left + 728, bottom + 56 * j}, 1.5f, C(0.6f, 0.75f, 1.0f, 0.6f));
                 }});

    // Five gems, five colours, five shapes.
    s.push_back({"GYELLOW.png", 1, 1, 1, 38, 38, [](Cell& c, int) {
                     const auto star = Star({0, 0}, 18, 8, 5, 90);
                     Polygon(c, star, RGrad({-4, 5}, 20, C(1, 1, 0.7f), C(0.9f, 0.65f, 0.0f)));
                     PolygonOutline(c, star, 1.2f, C(0.5f, 0.35f, 0));
                 }});
    s.push_back({"GRED.png", 1, 1, 1, 36, 42, [](Cell& c, int) {
                     const std::vector<V2> tri{{-15, 17}, {17, 17}, {1, -20}};
                     Polygon(c, tri, RGrad({0, 8}, 26, C(1, 0.55f, 0.5f), C(0.7f, 0.0f, 0.05f)));
                     PolygonOutline(c, tri, 1.2f, C(0.35f, 0, 0));
                 }});
    s.push_back({"GGREEN.png", 1, 1, 1, 52, 52, [](Cell& c, int) {
                     const auto hex = RegularPolygon({0, 0}, 25, 6, 30);
                     Polygon(c, hex, RGrad({-5, 6}, 28, C(0.6f, 1, 0.6f), C(0.0f, 0.5f, 0.1f)));
                     PolygonOutline(c, hex, 1.5f, C(0, 0.3f, 0.05f));
                     Polygon(c, RegularPolygon({0, 0}, 12, 6, 30), Solid(C(0.7f, 1, 0.7f, 0.5f)));
                 }});
    s.push_back({"GBLUE.png", 1, 1, 1, 42, 42, [](Cell& c, int) {
                     CirclePaint(c, {0, 0}, 20, RGrad({-6, 6}, 24, C(0.7f, 0.85f, 1), C(0.0f, 0.2f, 0.75f)));
                     Ring(c, {0, 0}, 19.3f, 1.4f, C(0, 0.1f, 0.4f));
                     Circle(c, {-6, 7}, 4, C(1, 1, 1, 0.8f));
                 }});
    s.push_back({"GPURPLE.png", 1, 1, 1, 38, 40, [](Cell& c, int) {
                     const std::vector<V2> diamond{{0, 19}, {18, 0}, {0, -20}, {-18, 0}};
                     Polygon(c, diamond, RGrad({-3, 5}, 22, C(0.95f, 0.7f, 1), C(0.45f, 0.05f, 0.6f)));
                     PolygonOutline(c, diamond, 1.2f, C(0.25f, 0, 0.35f));
                 }});

    // The enemy's shot: an orb below the sprite's centre, pulsing.
    s.push_back({"E Bullet.png", 3, 2, 5, 16, 48, [](Cell& c, int k) {
                     const float r = 5.5f + 1.2f * std::sin(k * kPi * 2 / 5);
                     CirclePaint(c, {0, -17}, r + 1.5f, RGrad({0, -17}, r + 1.5f, C(1, 0.6f, 0.2f), C(1, 0.1f, 0.0f, 0.3f)));
                     Circle(c, {0, -17}, r * 0.5f, C(1, 1, 0.8f));
                 }});

    // Special-point bar: n of six segments filled.
    for (int n = 0; n <= 6; ++n) {
        s.push_back({"SP" + std::to_string(n) + ".png", 1, 1, 1, 160, 148, [n](Cell& c, int) {
                         Circle(c, {0, 0}, 72, C(0.05f, 0.07f, 0.15f, 0.85f));
                         for (int i = 0; i < 6; ++i) {
                             const float a0 = 90.0f - 60.0f * i - 3, a1 = 90.0f - 60.0f * (i + 1) + 3;
                             std::vector<V2> seg;
                             for (int t = 0; t <= 8; ++t) {
                                 const float a = (a0 + (a1 - a0) * t / 8) * kPi / 180;
                                 seg.push_back({70 * std::cos(a), 70 * std::sin(a)});
                             }
                             for (int t = 8; t >= 0; --t) {
                                 const float a = (a0 + (a1 - a0) * t / 8) * kPi / 180;
                                 seg.push_back({46 * std::cos(a), 46 * std::sin(a)});
                             }
                             Polygon(c, seg, Solid(i < n ? C(0.2f, 0.8f, 1.0f) : C(0.2f, 0.22f, 0.3f)));
                         }
                         OutlinedText(c, std::to_string(n), {0, 0}, 40, n > 0 ? C(0.6f, 0.95f, 1) : C(0.6f, 0.6f, 0.7f));
                     }});
    }

    for (int i = 0; i < 3; ++i) {
        const ShipLook look = kShips[i];
        s.push_back({"SHIP" + std::to_string(i + 1) + ".png", 4, 4, 13, 64, 64,
                     [look, i](Cell& c, int k) { ShipFrame(c, look, k, i == 0); }});
    }

    // The special-point orb.
    s.push_back({"BALL.png", 1, 1, 1, 16, 16, [](Cell& c, int) {
                     CirclePaint(c, {0, 0}, 7.5f, RGrad({0, 0}, 8, C(1, 1, 1), C(0.2f, 0.7f, 1.0f, 0.4f)));
                 }});

    s.push_back({"ENEMY.png", 3, 2, 5, 64, 64, [](Cell& c, int k) { EnemyFrame(c, 0, k); }});
    s.push_back({"ENEMY2.png", 3, 2, 5, 64, 64, [](Cell& c, int k) { EnemyFrame(c, 1, k); }});
    s.push_back({"ENEMY3.png", 3, 3, 9, 64, 64, [](Cell& c, int k) { EnemyFrame(c, 2, k); }});

    // Upright beams: the attack (fire) and the heal (light).
    auto beam = [](Rgba core, Rgba glow, bool sparkles) {
        return [=](Cell& c, int k) {
            const float grow = std::min(1.0f, (k + 1) / 4.0f);
            const float fade = k < 6 ? 1.0f : 1.0f - (k - 5) / 4.0f;
            const float top = -82 + 164 * grow;
            Box(c, {0, (top - 82) / 2}, {24 * fade + 2, (top + 82) / 2}, 12, Solid(WithAlpha(glow, 0.45f * fade)));
            Box(c, {0, (top - 82) / 2}, {11 * fade + 1, (top + 82) / 2}, 6, Solid(WithAlpha(core, fade)));
            if (sparkles)
                for (int i = 0; i < 4; ++i)
                    Polygon(c, Star({(i % 2 ? 12.0f : -12.0f), -60.0f + 40 * i + 6 * k}, 6, 2, 4, 0),
                            Solid(WithAlpha(C(1, 1, 1), fade)));
        };
    };
    s.push_back({"ATTACK.png", 3, 3, 9, 56, 166, beam(C(1, 0.85f, 0.4f), C(1, 0.3f, 0.05f), false)});
    s.push_back({"HEAL.png", 3, 3, 9, 56, 166, beam(C(0.85f, 1, 0.85f), C(0.2f, 0.9f, 0.3f), true)});

    // The side display, open at the top where the special-point and health bars show through.
    s.push_back({"DISPLAY2.png", 1, 1, 1, 174, 568, [](Cell& c, int) {
                     Fill(c, -87, -284, 87, 284,
                          [](V2 p) { return std::max(SdBox(p, {0, 0}, {86, 283}, 14), -SdBox(p, {0, 200}, {74, 78}, 10)); },
                          VGrad(C(0.05f, 0.07f, 0.15f, 0.92f), C(0.12f, 0.18f, 0.35f, 0.92f), -284, 284));
                     BoxOutline(c, {0, 200}, {77, 81}, 11, 3, C(0.5f, 0.7f, 1.0f));
                     BoxOutline(c, {0, 0}, {86, 283}, 14, 3, C(0.5f, 0.7f, 1.0f));
                     Text(c, "SHIP", {0, 100}, 16, C(0.7f, 0.8f, 1.0f));
                 }});
    const char* shipNames[3] = {"HALBERD", "MAUL", "CHAKRAM"};
    const char* selFiles[3] = {"SELHAL2.png", "SELMAUL2.png", "SELCHAK2.png"};
    for (int i = 0; i < 3; ++i) {
        const ShipLook look = kShips[i];
        const std::string name = shipNames[i];
        s.push_back({selFiles[i], 1, 1, 1, 174, 568, [look, name](Cell& c, int) {
                         Box(c, {0, 30}, {76, 62}, 10, Solid(C(0.02f, 0.03f, 0.08f, 0.9f)));
                         BoxOutline(c, {0, 30}, {76, 62}, 10, 2.5f, Lighter(look.hull, 0.3f));
                         // The portrait stands 45 pixels above the cell's centre.
                         Cell raised = c;
                         raised.top -= 45;
                         ShipBody(raised, look, 1.3f, C(0, 0, 0), 0);
                         OutlinedText(c, name, {0, -12}, 15, Lighter(look.hull, 0.5f), 146);
                     }});
    }

    // The two 20-pixel buttons carry signs rather than words: a word fits there only a few pixels
    // high. Help: a question mark; end turn: "skip to the end" (a triangle against a bar).
    s.push_back({"HELP.png", 2, 1, 2, 20, 20, [=](Cell& c, int k) {
                     ButtonFace(c, {0, 0}, {10, 10}, k == 1, teal, "");
                     OutlinedText(c, "?", {0.5f, 0}, 15, k == 1 ? C(1, 1, 0.8f) : C(1, 1, 1), 1e9f, C(0, 0, 0, 0.7f));
                 }});
    s.push_back({"ENDT.png", 2, 1, 2, 20, 20, [](Cell& c, int k) {
                     ButtonFace(c, {0, 0}, {10, 10}, k == 1, C(0.7f, 0.45f, 0.1f), "");
                     const Rgba ink = k == 1 ? C(1, 1, 0.8f) : C(1, 1, 1);
                     const std::vector<V2> arrow{{-5.5f, 6}, {3, 0}, {-5.5f, -6}};
                     Polygon(c, arrow, Solid(ink));
                     PolygonOutline(c, arrow, 0.8f, C(0, 0, 0, 0.6f));
                     Box(c, {4.75f, 0}, {1.6f, 6}, 0.5f, Solid(ink));
                     BoxOutline(c, {4.75f, 0}, {2.0f, 6.4f}, 0.5f, 0.8f, C(0, 0, 0, 0.6f));
                 }});
    s.push_back({"RESTARTB.png", 2, 1, 2, 72, 24, [=](Cell& c, int k) { ButtonFace(c, {0, 1}, {36, 11}, k == 1, red, "RESTART"); }});
    s.push_back({"MENUB.png", 2, 1, 2, 56, 30, [=](Cell& c, int k) { ButtonFace(c, {0, 3}, {28, 12}, k == 1, gray, "MENU"); }});

    // Frame 0: a special point was gained; frame 1: an attack lacks special points.
    s.push_back({"TECH.png", 2, 1, 2, 334, 52, [](Cell& c, int k) {
                     if (k == 0) {
                         Box(c, {0, 0}, {165, 24}, 12, Solid(C(0.05f, 0.25f, 0.45f, 0.85f)));
                         OutlinedText(c, "+1 SPECIAL POINT", {0, 0}, 22, C(0.5f, 0.95f, 1.0f), 310);
                     } else {
                         Box(c, {0.5f, -0.5f}, {166, 25}, 12, Solid(C(0.45f, 0.05f, 0.05f, 0.85f)));
                         OutlinedText(c, "NOT ENOUGH SPECIAL POINTS", {0, 0}, 20, C(1, 0.8f, 0.3f), 310);
                     }
                 }});

    // The enemy's hit points: frame k shows k pips, spread evenly on a ring about the enemy. The
    // badge turns with the enemy, and a count of pips on a ring reads alike at every heading, where a
    // digit would stand on its side or on its head.
    s.push_back({"EHP.png", 4, 3, 10, 56, 56, [](Cell& c, int k) {
                     Ring(c, {0, 0}, 23, 2.0f, C(0.3f, 0.02f, 0.02f));
                     for (int i = 0; i < k; ++i) {
                         const V2 p = Rotate({0, 23}, -360.0f * static_cast<float>(i) / static_cast<float>(k));
                         Circle(c, p, 4.6f, C(0.25f, 0.0f, 0.0f, 0.9f));
                         Circle(c, p, 3.4f, C(1.0f, 0.8f, 0.2f));
                     }
                 }});

    // The chakram's ring attack and the teleport swirl.
    s.push_back({"ARING.png", 2, 2, 4, 164, 164, [](Cell& c, int k) {
                     const float t = (k + 1) / 4.0f;
                     Ring(c, {0, 0}, 20 + 58 * t, 10 - 5 * t, C(1, 0.7f, 0.2f, 1.1f - 0.5f * t));
                     Ring(c, {0, 0}, 12 + 50 * t, 3, C(1, 1, 0.8f, 0.9f - 0.5f * t));
                 }});
    s.push_back({"TELEPORT.png", 3, 2, 6, 166, 166, [](Cell& c, int k) {
                     const float t = k / 5.0f;
                     for (int arm = 0; arm < 4; ++arm)
                         for (int i = 0; i < 10; ++i) {
                             const V2 p = Rotate({20.0f + 6 * i, 0}, arm * 90.0f + i * 18.0f + k * 40.0f);
                             Circle(c, p, 5 - i * 0.3f, C(0.7f, 0.5f, 1.0f, 0.9f - 0.6f * t));
                         }
                     CirclePaint(c, {0, 0}, 18 + 30 * std::sin(t * kPi), RGrad({0, 0}, 48, C(1, 1, 1, 0.9f), C(0.6f, 0.3f, 1, 0)));
                 }});

    // Ship health: n of four segments.
    for (int n = 0; n <= 4; ++n) {
        s.push_back({"HP" + std::to_string(n) + ".png", 1, 1, 1, 78, 18, [n](Cell& c, int) {
                         Box(c, {0, 0}, {38.5f, 8.5f}, 4, Solid(C(0.05f, 0.05f, 0.1f, 0.9f)));
                         for (int i = 0; i < 4; ++i)
                             Box(c, {-27.75f + 18.5f * i, 0}, {8, 5.5f}, 2,
                                 Solid(i < n ? (n <= 1 ? C(1, 0.25f, 0.2f) : C(0.3f, 0.9f, 0.3f)) : C(0.25f, 0.25f, 0.3f)));
                     }});
    }

    // Drawn at 1.5 times its size at (0, 0), with "playAgainB" at (0, -125) and "mainMenuB" at
    // (0, -200) over it: the words stay above picture y -55 (world -83).
    s.push_back({"GAMEOVER.png", 2, 3, 6, 900, 600, [](Cell& c, int k) {
                     const float t = k / 5.0f;
                     PaintCell(c, RGrad({0, 0}, 560, C(0.3f * t + 0.1f, 0.02f, 0.02f), C(0.02f, 0, 0)));
                     OutlinedText(c, "GAME OVER", {0, 100 - 20 * t}, 50 + 10 * t, C(1, 0.3f + 0.4f * t, 0.25f));
                     if (k >= 3)
                         Text(c, "Every ship has fallen", {0, 7}, 22, C(1, 0.85f, 0.8f, t), 800, false);
                 }});

    // Drawn at 1.5 times its size over the board while the level's cover fades: a panel that lies
    // wholly on the screen (picture half-sizes 426 x 256), the board seen around it, and every word
    // there from the first frame on; only the heading lights up and its rule grows.
    s.push_back({"OBJECTIVE.png", 2, 4, 7, 900, 600, [](Cell& c, int k) {
                     Panel(c, {0, 0}, {330, 150}, C(0.02f, 0.04f, 0.1f, 0.94f), C(0.08f, 0.12f, 0.28f, 0.94f),
                           C(0.5f, 0.7f, 1.0f));
                     const float t = std::min(1.0f, k / 5.0f);
                     OutlinedText(c, "OBJECTIVE", {0, 100}, 36, Mix(C(0.6f, 0.5f, 0.2f), C(1, 0.85f, 0.3f), t));
                     Box(c, {0, 70}, {40 + 200 * t, 2}, 2, Solid(C(1, 0.85f, 0.3f, 0.8f)));
                     const char* lines[] = {"Destroy the enemy ship.", "On the ward level: destroy all three wards",
                                            "before their countdown runs out.", "Keep at least one of your ships alive."};
                     float y = 32;
                     for (const char* line : lines) {
                         Text(c, line, {0, y}, 18, C(0.95f, 0.95f, 1.0f), 600, false);
                         y -= 42;
                     }
                 }});

    // The questions. Their answer buttons "yesB" at (-172, -46) and "noB" at (146, -46) show only
    // while the pointer is over them, so the panel itself carries the answers where they stand;
    // the buttons show the lit face. The veil thins out towards the picture's upper and lower edges,
    // which lie inside the screen.
    auto confirm = [=](const std::string& question) {
        return [=](Cell& c, int) {
            PaintCell(c, [&c](V2 p) {
                const float edge = std::clamp((c.HalfH() - std::fabs(p.y)) / 60.0f, 0.0f, 1.0f);
                return C(0.01f, 0.01f, 0.04f, 0.8f * edge);
            });
            Box(c, {-13, 20}, {330, 150}, 24, Solid(C(0.12f, 0.16f, 0.32f)));
            BoxOutline(c, {-13, 20}, {330, 150}, 24, 5, C(0.5f, 0.7f, 1.0f));
            Text(c, question, {-13, 95}, 34, C(1, 1, 1), 600);
            ButtonFace(c, {-172, -46}, {94, 33}, false, green, "YES");
            ButtonFace(c, {146, -46}, {94, 33}, false, red, "NO");
        };
    };
    s.push_back({"RTMM_CON.png", 1, 1, 1, 1280, 720, confirm("Return to the main menu?")});
    s.push_back({"RESTART_CON.png", 1, 1, 1, 1280, 720, confirm("Restart this level?")});

    s.push_back({"FADEOUT.png", 1, 1, 1, 900, 600, [](Cell& c, int) {
                     PaintCell(c, RGrad({0, 0}, 540, C(0.06f, 0.06f, 0.1f), C(0, 0, 0)));
                 }});

    s.push_back(Button1("BTN_YES.png", 188, 66, green, "YES"));
    s.push_back(Button2("NLB.png", 188, 66, {0, 0}, {94, 33}, green, "NEXT LEVEL"));
    s.push_back(Button2("PAB.png", 188, 66, {0, 0}, {94, 33}, blue, "PLAY AGAIN"));
    s.push_back(Button2("MMB.png", 188, 66, {0, 0}, {94, 33}, gray, "MAIN MENU"));

    // VICTORY, its letters arriving one after another, then a shine running over them.
    s.push_back({"VICTORY.png", 3, 7, 20, 580, 122, [](Cell& c, int k) {
                     const std::string word = "VICTORY";
                     const int shown = std::min<int>(static_cast<int>(word.size()), k + 1);
                     Box(c, {0, 0}, {289, 60}, 30, Solid(C(0.1f, 0.08f, 0.0f, 0.8f)));
                     BoxOutline(c, {0, 0}, {289, 60}, 30, 4, C(1, 0.85f, 0.3f));
                     const float full = 480;
                     for (int i = 0; i < shown; ++i) {
                         const float x = -full / 2 + full * (i + 0.5f) / word.size();
                         const bool shine = k >= 8 && (k - 8) % 7 == i;
                         OutlinedText(c, std::string(1, word[static_cast<std::size_t>(i)]), {x, 0}, 64,
                                      shine ? C(1, 1, 0.9f) : C(1, 0.8f, 0.2f));
                     }
                 }});
    s.push_back(Button1("BTN_NO.png", 188, 66, red, "NO"));

    // The ward: a crystal on a base, and to its upper right the dark plate on which the board
    // set-up lays the ward's countdown (its text stands at (-8, -13) from the ward and is lettered
    // upwards and to the right of that point).
    s.push_back({"WARD.png", 1, 1, 1, 52, 52, [](Cell& c, int) {
                     Box(c, {9, 12}, {17, 13}, 4, Solid(C(0.02f, 0.06f, 0.1f, 0.85f)));
                     BoxOutline(c, {9, 12}, {17, 13}, 4, 1.2f, C(0.4f, 0.9f, 1.0f, 0.9f));
                     Box(c, {-13, -22}, {12, 3.5f}, 2, Solid(C(0.4f, 0.35f, 0.3f)));
                     const std::vector<V2> crystal{{-13, 16}, {-4, 1}, {-7, -18}, {-19, -18}, {-22, 1}};
                     Polygon(c, crystal, RGrad({-13, 0}, 20, C(0.7f, 1, 1), C(0.0f, 0.45f, 0.55f)));
                     PolygonOutline(c, crystal, 1.2f, C(0, 0.25f, 0.3f));
                     Circle(c, {-13, -1}, 3, C(1, 1, 1, 0.9f));
                 }});

    return s;
}

// ---------------------------------------------------------------------------------------------
// GUI skins, cursor, particle texture

std::vector<std::uint8_t> SkinLayout(const std::vector<std::array<float, 8>>& states)
{
    std::vector<std::uint8_t> out;
    PutU32(out, static_cast<std::uint32_t>(states.size()));
    for (const auto& state : states)
        for (float v : state)
            PutF32(out, v);
    return out;
}

// A cell of a skin picture at (x, y, w, h) in the layout's terms: y from the picture's bottom.
Cell SkinCell(Image& image, int x, int y, int w, int h)
{
    return Cell{&image, x, image.height - y - h, w, h};
}

void MakeSkins()
{
    // Form: 0 caption, 1 left, 2 right, 3 bottom, 4 to 6 the close button (normal, pressed, hover).
    {
        Image image(128, 128);
        std::vector<std::array<float, 8>> states;
        Cell caption = SkinCell(image, 0, 96, 128, 32);
        Box(caption, {0, 0}, {64, 16}, 6, VGrad(C(0.1f, 0.25f, 0.6f), C(0.35f, 0.55f, 0.9f), -16, 16));
        BoxOutline(caption, {0, 0}, {64, 16}, 6, 2, C(0.7f, 0.8f, 1.0f));
        states.push_back({0, 96, 128, 32, 8, 120, 4, 28});
        for (int i = 0; i < 2; ++i) {
            Cell side = SkinCell(image, i * 8, 0, 8, 64);
            Box(side, {0, 0}, {4, 32}, 0, Solid(C(0.2f, 0.35f, 0.7f)));
            Line(side, {i == 0 ? -3.0f : 3.0f, -32}, {i == 0 ? -3.0f : 3.0f, 32}, 1.5f, C(0.7f, 0.8f, 1.0f));
            states.push_back({static_cast<float>(i * 8), 0, 8, 64, 0, 8, 4, 60});
        }
        Cell bottom = SkinCell(image, 0, 80, 128, 8);
        Box(bottom, {0, 0}, {64, 4}, 0, Solid(C(0.2f, 0.35f, 0.7f)));
        Line(bottom, {-64, -3}, {64, -3}, 1.5f, C(0.7f, 0.8f, 1.0f));
        states.push_back({0, 80, 128, 8, 4, 124, 0, 8});
        const Rgba closeColours[3] = {C(0.7f, 0.2f, 0.2f), C(0.45f, 0.1f, 0.1f), C(0.95f, 0.35f, 0.3f)};
        for (int i = 0; i < 3; ++i) {
            Cell button = SkinCell(image, 32 + i * 16, 48, 16, 16);
            Box(button, {0, 0}, {8, 8}, 3, Solid(closeColours[i]));
            Line(button, {-4, -4}, {4, 4}, 2, C(1, 1, 1));
            Line(button, {-4, 4}, {4, -4}, 2, C(1, 1, 1));
            states.push_back({static_cast<float>(32 + i * 16), 48, 16, 16, 3, 13, 3, 13});
        }
        WriteIfChanged("Skins/DefaultFormSkin/DefaultFormSkin.gui", SkinLayout(states));
        WriteIfChanged("Skins/DefaultFormSkin/DefaultFormSkin.png", image.EncodePng());
    }
    // Button: 0 normal, 1 pressed, 2 hover, 3 focused, 4 disabled; 64 x 32 each, stacked.
    {
        Image image(64, 256);
        std::vector<std::array<float, 8>> states;
        const Rgba faces[5] = {C(0.3f, 0.45f, 0.75f), C(0.18f, 0.28f, 0.5f), C(0.45f, 0.62f, 0.95f), C(0.3f, 0.45f, 0.75f),
                               C(0.45f, 0.45f, 0.48f)};
        for (int i = 0; i < 5; ++i) {
            const int y = i * 32;
            Cell cell = SkinCell(image, 0, y, 64, 32);
            Box(cell, {0, 0}, {32, 16}, 6, VGrad(Darker(faces[i], 0.3f), Lighter(faces[i], 0.2f), -16, 16));
            BoxOutline(cell, {0, 0}, {32, 16}, 6, i == 3 ? 3.0f : 1.5f, i == 3 ? C(1, 0.9f, 0.4f) : C(0.85f, 0.9f, 1.0f));
            states.push_back({0, static_cast<float>(y), 64, 32, 8, 56, 8, 24});
        }
        WriteIfChanged("Skins/DefaultButtonSkin/DefaultButtonSkin.gui", SkinLayout(states));
        WriteIfChanged("Skins/DefaultButtonSkin/DefaultButtonSkin.png", image.EncodePng());
    }
    // Radio button: parts 0-4 unchecked (focused, normal, disabled, hover, pressed), 5-9 the same checked.
    {
        Image image(64, 64);
        std::vector<std::array<float, 8>> states;
        for (int part = 0; part < 10; ++part) {
            const int x = (part % 4) * 16, y = (part / 4) * 16;
            Cell cell = SkinCell(image, x, y, 16, 16);
            const int look = part % 5;
            const Rgba face = look == 2 ? C(0.6f, 0.6f, 0.62f) : look == 3 ? C(0.95f, 0.97f, 1) : look == 4 ? C(0.7f, 0.75f, 0.85f) : C(0.88f, 0.9f, 0.95f);
            Circle(cell, {0, 0}, 6.5f, face);
            Ring(cell, {0, 0}, 6.2f, 1.3f, look == 0 ? C(1, 0.75f, 0.1f) : C(0.2f, 0.3f, 0.5f));
            if (part >= 5)
                Circle(cell, {0, 0}, 3, look == 2 ? C(0.35f, 0.35f, 0.4f) : C(0.1f, 0.3f, 0.8f));
            states.push_back({static_cast<float>(x), static_cast<float>(y), 16, 16, 0, 16, 0, 16});
        }
        WriteIfChanged("Skins/DefaultRadioButtonSkin/DefaultRadioButtonSkin.gui", SkinLayout(states));
        WriteIfChanged("Skins/DefaultRadioButtonSkin/DefaultRadioButtonSkin.png", image.EncodePng());
    }
    // A form's client-area picture.
    {
        Image image(64, 64);
        Cell cell{&image, 0, 0, 64, 64};
        FillCell(cell, C(0.5f, 0.5f, 0.52f));
        WriteIfChanged("Skins/Gray.png", image.EncodePng());
    }
    // The drop-down arrows of composite buttons.
    for (int disabled = 0; disabled < 2; ++disabled) {
        Image image(16, 16);
        Cell cell{&image, 0, 0, 16, 16};
        Polygon(cell, {{-5, 2.5f}, {5, 2.5f}, {0, -3.5f}}, Solid(disabled ? C(0.6f, 0.6f, 0.6f) : C(0.1f, 0.1f, 0.15f)));
        WriteIfChanged(disabled ? "Skins/Overlays/ComboDownDisabled.png" : "Skins/Overlays/ComboDown.png", image.EncodePng());
    }
    // The GUI's arrow: 32 x 32, the tip at the top-left corner.
    {
        Image image(32, 32);
        Cell cell{&image, 0, 0, 32, 32};
        const std::vector<V2> arrow{{-16, 16}, {-16, -6}, {-10.5f, -0.5f}, {-6.5f, -9}, {-3, -7.5f}, {-7, 1}, {0, 1}};
        Polygon(cell, arrow, Solid(C(1, 1, 1)));
        PolygonOutline(cell, arrow, 1.5f, C(0, 0, 0));
        WriteIfChanged("Cursors/Arrow.png", image.EncodePng());
    }
    // The particles' soft white dot.
    {
        Image image(32, 32);
        Cell cell{&image, 0, 0, 32, 32};
        PaintCell(cell, [](V2 p) {
            const float t = std::clamp(Length(p) / 15.5f, 0.0f, 1.0f);
            return C(1, 1, 1, (1 - t * t) * (1 - t * t));
        });
        WriteIfChanged("ParticleSystems/Particle_Texture.png", image.EncodePng());
    }
}

// ---------------------------------------------------------------------------------------------
// Sounds

constexpr int kRate = 22050;

std::vector<std::uint8_t> Wav(const std::vector<float>& samples)
{
    std::vector<std::uint8_t> out;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutU32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutU32(out, 16);
    PutU16(out, 1);                  // PCM
    PutU16(out, 1);                  // mono
    PutU32(out, kRate);              // samples per second
    PutU32(out, kRate * 2);          // bytes per second
    PutU16(out, 2);                  // block align
    PutU16(out, 16);                 // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutU32(out, dataBytes);
    for (float s : samples)
        PutU16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32000.0f))));
    return out;
}

// One effect: a main tone (the strongest part, whose pitch stays put) with a few colourings.
struct Effect {
    const char* file;
    float frequency; // the main tone, Hz
    float seconds;
    float attack;    // seconds
    int flavour;     // 0 plain, 1 second voice a fifth up, 2 chirp, 3 tremolo, 4 noise burst, 5 sub octave
};

std::vector<float> Synthesise(const Effect& e)
{
    const int n = static_cast<int>(e.seconds * kRate);
    std::vector<float> out(static_cast<std::size_t>(n));
    Lcg rng(static_cast<std::uint32_t>(e.frequency * 10));
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        const float rise = std::min(1.0f, t / std::max(0.002f, e.attack));
        const float fall = std::min(1.0f, (e.seconds - t) / 0.02f);
        const float decay = std::exp(-1.5f * t / e.seconds);
        float v = 0.6f * std::sin(2 * kPi * e.frequency * t);
        switch (e.flavour) {
        case 1: v += 0.15f * std::sin(2 * kPi * e.frequency * 1.5f * t); break;
        case 2: v += 0.12f * std::sin(2 * kPi * (e.frequency * 2.0f + 600.0f * t) * t); break;
        case 3: v *= 0.75f + 0.25f * std::sin(2 * kPi * 12.0f * t); break;
        case 4: v += (t < std::min(0.03f, 0.2f * e.seconds) ? 0.25f * (rng.Next() * 2 - 1) : 0.0f); break;
        case 5: v += 0.15f * std::sin(2 * kPi * e.frequency * 0.5f * t); break;
        default: break;
        }
        out[static_cast<std::size_t>(i)] = v * rise * fall * decay;
    }
    return out;
}

// Every effect the levels name, each under its own pitch so no two sound alike.
const Effect kEffects[] = {
    {"Btn_Clicked.wav", 1046, 0.08f, 0.003f, 0},     {"Btn_Clicked_0.wav", 1175, 0.09f, 0.003f, 1},
    {"Btn_Clicked_1.wav", 1319, 0.07f, 0.003f, 4},   {"Btn_Clicked_2.wav", 1397, 0.1f, 0.003f, 0},
    {"Btn_Clicked_3.wav", 1568, 0.08f, 0.003f, 1},   {"Btn_Back.wav", 523, 0.14f, 0.005f, 0},
    {"Btn_Back_0.wav", 587, 0.15f, 0.005f, 5},       {"Btn_Back_1.wav", 659, 0.13f, 0.005f, 1},
    {"Btn_Back_2.wav", 698, 0.16f, 0.005f, 0},       {"Btn_Back_3.wav", 784, 0.14f, 0.005f, 5},
    {"Shot_Halberd.wav", 880, 0.3f, 0.004f, 2},      {"Shot_Halberd_0.wav", 932, 0.28f, 0.004f, 4},
    {"Shot_Halberd_1.wav", 988, 0.32f, 0.004f, 2},   {"Shot_Halberd_2.wav", 831, 0.3f, 0.004f, 4},
    {"Shot_Enemy_AOE.wav", 392, 0.5f, 0.01f, 3},     {"Shot_Enemy_AOE_0.wav", 415, 0.45f, 0.01f, 1},
    {"Shot_Enemy_AOE_1.wav", 440, 0.55f, 0.01f, 3},  {"Shot_Enemy_AOE_2.wav", 466, 0.5f, 0.01f, 5},
    {"Shot_Maul.wav", 740, 0.6f, 0.05f, 1},          {"Shot_Maul_0.wav", 622, 0.55f, 0.05f, 3},
    {"Shot_Maul_1.wav", 554, 0.6f, 0.05f, 1},        {"Shot_Maul_2.wav", 494, 0.65f, 0.05f, 3},
    {"Damaged.wav", 196, 0.35f, 0.003f, 4},          {"Damaged_0.wav", 208, 0.3f, 0.003f, 5},
    {"Damaged_1.wav", 233, 0.35f, 0.003f, 4},        {"Damaged_2.wav", 247, 0.4f, 0.003f, 3},
    {"Death.wav", 131, 0.9f, 0.01f, 5},              {"Death_0.wav", 139, 0.85f, 0.01f, 4},
    {"Death_1.wav", 147, 0.95f, 0.01f, 3},           {"Death_2.wav", 156, 0.9f, 0.01f, 5},
    {"gaintech3.wav", 1760, 0.4f, 0.005f, 1},        {"gaintech3_0.wav", 1865, 0.35f, 0.005f, 1},
    {"gaintech3_1.wav", 1976, 0.4f, 0.005f, 3},      {"gaintech3_2.wav", 2093, 0.45f, 0.005f, 1},
    {"WardCountdown.wav", 1108, 0.25f, 0.003f, 0},   {"BossAttack.wav", 98, 1.2f, 0.05f, 3},
    {"Teleport.wav", 1245, 0.7f, 0.02f, 3},
};

// A jukebox track: notes of half a second, each a whole number of periods of its tone, so the
// loop and every note boundary meet at a zero crossing.
std::vector<float> Track(const std::vector<int>& notes, int bass)
{
    const int perNote = kRate / 2;
    std::vector<float> out;
    out.reserve(notes.size() * perNote);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        for (int i = 0; i < perNote; ++i) {
            const float t = static_cast<float>(i) / kRate;
            const float env = std::min(1.0f, t / 0.01f) * std::min(1.0f, (0.5f - t) / 0.02f);
            float v = 0.35f * std::sin(2 * kPi * notes[k] * t) + 0.12f * std::sin(2 * kPi * notes[k] * 2 * t);
            v *= env;
            v += 0.2f * std::sin(2 * kPi * bass * (static_cast<float>(k * perNote + i) / kRate));
            out.push_back(v);
        }
    }
    return out;
}

void MakeSounds()
{
    for (const Effect& e : kEffects)
        WriteIfChanged(std::string("Sounds/") + e.file, Wav(Synthesise(e)));
    // Notes are even numbers of Hz (whole periods in half a second); the bass runs the whole
    // track in whole periods too (the track lasts a whole number of seconds).
    WriteIfChanged("JukeBoxes/MenuS/MainMenu2.wav", Wav(Track({262, 330, 392, 524, 392, 330, 294, 350, 440, 588, 440, 350, 262, 330, 392, 330}, 66)));
    WriteIfChanged("JukeBoxes/LevelA/56-out-of-range.wav", Wav(Track({440, 440, 524, 440, 588, 524, 440, 392, 440, 440, 660, 588, 524, 440, 392, 330}, 110)));
    WriteIfChanged("JukeBoxes/LevelB/62-cardiac-arrest.wav", Wav(Track({330, 0, 330, 0, 392, 370, 330, 294, 330, 0, 330, 0, 440, 392, 370, 294}, 82)));
    WriteIfChanged("JukeBoxes/LevelC/MainMenu.wav", Wav(Track({196, 246, 294, 392, 294, 246, 220, 262, 330, 440, 330, 262, 196, 246, 294, 246}, 98)));
}

// ---------------------------------------------------------------------------------------------
// Static collision files: no shapes (the level's walls are its objects' collision actors).

void MakeCollisionFiles()
{
    const std::string text = "Segments 0\nCircles 0\n";
    for (int level = 0; level < 6; ++level)
        for (int layer = 0; layer < 3; ++layer)
            WriteIfChanged("Layers Collisions/level" + std::to_string(level) + "_layer" + std::to_string(layer) + ".txt",
                           std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_assets <Resources folder> <regular .ttf> <bold .ttf>\n");
        return 2;
    }
    g_root = argv[1];
    if (!g_regular.Load(argv[2]) || !g_bold.Load(argv[3])) {
        std::fprintf(stderr, "make_assets: cannot read the fonts %s and %s\n", argv[2], argv[3]);
        return 1;
    }
    for (const Sheet& sheet : GameSheets())
        MakeSheet(sheet);
    MakeSkins();
    MakeSounds();
    MakeCollisionFiles();
    if (g_failed)
        return 1;
    std::printf("make_assets: %d files written, %d unchanged\n", g_written, g_unchanged);
    return 0;
}
