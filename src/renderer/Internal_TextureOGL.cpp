#include "renderer/Internal_TextureOGL.h"

#include "core/Core_Containers.h"
#include "renderer/Internal_OGLRenderer.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Renderer_Surface.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Renderer {

namespace {

struct TextureRegistry {
    std::vector<TextureOGL*> textures;
    std::map<std::string, TextureOGL*> byName;
};

// The renderer's list of live textures (borrowed: each texture enters itself and leaves in its
// destructor), made and dropped with the renderer.
std::unique_ptr<TextureRegistry> g_registry;

int HighestBit(std::uint32_t v)
{
    int h = 0;
    while (v >>= 1)
        ++h;
    return h;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Powers of two

bool IsPowerOfTwo(int value)
{
    const auto v = static_cast<std::uint32_t>(value);
    return v != 0 && (v & (v - 1)) == 0;
}

int NextPowerOfTwoAbove(int value)
{
    const auto v = static_cast<std::uint32_t>(value);
    if (v == 0)
        return 1;
    const int h = HighestBit(v);
    return static_cast<int>(h == 31 ? 0x80000000u : 1u << (h + 1));
}

int PowerOfTwoBelow(int value)
{
    const auto v = static_cast<std::uint32_t>(value);
    if (v == 0)
        return 1;
    const int h = HighestBit(v);
    if (h == 0)
        return 1;
    return static_cast<int>((v & ~(1u << h)) != 0 ? 1u << h : 1u << (h - 1));
}

int NearestPowerOfTwo(int value)
{
    if (IsPowerOfTwo(value))
        return value;
    const std::int64_t lo = static_cast<std::uint32_t>(PowerOfTwoBelow(value));
    const std::int64_t hi = static_cast<std::uint32_t>(NextPowerOfTwoAbove(value));
    const std::int64_t v = static_cast<std::uint32_t>(value);
    return static_cast<int>(v - lo < hi - v ? lo : hi);
}

std::vector<LevelSize> ComputeLevelSizes(int width, int height, bool mipmaps, bool nonPowerOfTwoSupported,
                                         int largestSize)
{
    int w = width, h = height;
    if (!nonPowerOfTwoSupported) {
        w = NearestPowerOfTwo(w);
        h = NearestPowerOfTwo(h);
    }
    w = std::max(1, std::min(w, largestSize));
    h = std::max(1, std::min(h, largestSize));
    std::vector<LevelSize> levels;
    for (int i = 0;; ++i) {
        const float scale = static_cast<float>(1u << std::min(i, 31));
        const int lw = std::max(1, static_cast<int>(static_cast<float>(w) / scale));
        const int lh = std::max(1, static_cast<int>(static_cast<float>(h) / scale));
        levels.push_back({lw, lh});
        if (!mipmaps || (lw == 1 && lh == 1))
            break;
    }
    return levels;
}

// ---------------------------------------------------------------------------------------------
// Registry and cache

void CreateTextureRegistry()
{
    if (!g_registry)
        g_registry = std::make_unique<TextureRegistry>();
}

void DestroyTextureRegistry()
{
    g_registry.reset();
}

std::size_t GetTextureCount()
{
    return g_registry ? g_registry->textures.size() : 0;
}

std::vector<Core::Ptr<ITexture>> HoldLiveTextures()
{
    std::vector<Core::Ptr<ITexture>> held;
    if (g_registry) {
        held.reserve(g_registry->textures.size());
        for (TextureOGL* texture : g_registry->textures)
            held.emplace_back(texture);
    }
    return held;
}

Core::Ptr<ITexture> GetTexture(const std::string& name, bool mipmaps)
{
    if (!g_registry)
        return nullptr;
    auto it = g_registry->byName.find(name);
    if (it != g_registry->byName.end() && it->second)
        return Core::Ptr<ITexture>(it->second);
    // The name's entry is made before the texture, and goes again when the texture cannot be made:
    // memory that is refused on the way leaves neither a texture nobody holds nor an empty entry.
    const auto [entry, created] = g_registry->byName.try_emplace(name, nullptr);
    TextureOGL* texture = nullptr;
    try {
        texture = VW_NEW(Internal_TextureOGL) TextureOGL(name, mipmaps);
    } catch (...) {
        if (created)
            g_registry->byName.erase(entry);
        throw;
    }
    entry->second = texture;
    return Core::Ptr<ITexture>(texture);
}

// ---------------------------------------------------------------------------------------------
// Texture

TextureOGL::TextureOGL(const std::string& name, bool mipmaps) : m_name(name)
{
    // The list takes its room first: once the picture is loaded nothing can fail.
    if (g_registry)
        Core::ReserveOneMoreInEach(g_registry->textures);
    Load(name, mipmaps);
    if (g_registry)
        g_registry->textures.push_back(this);
}

TextureOGL::~TextureOGL()
{
    if (g_registry) {
        auto& list = g_registry->textures;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        auto it = g_registry->byName.find(m_name);
        if (it != g_registry->byName.end() && it->second == this)
            g_registry->byName.erase(it);
    }
    const GLuint handle = m_handle;
    glDeleteTextures(1, &handle);
    NoteTextureDeleted(handle);
}

void TextureOGL::Reload()
{
    Load(m_name, m_mipmapsRequested);
}

void TextureOGL::Release()
{
    NoteNewContent();
    const GLuint handle = m_handle;
    glDeleteTextures(1, &handle);
    NoteTextureDeleted(handle);
}

void TextureOGL::Load(const std::string& name, bool mipmaps)
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const bool nonPowerOfTwo = IsExtensionSupported("GL_ARB_texture_non_power_of_two");
    m_mipmapsRequested = mipmaps;
    m_mipmapsBuilt = mipmaps;
    m_coverage = TexelCoverage();
    // A new OpenGL texture name starts with OpenGL's own sampling parameters.
    ForgetSentSampling();
    NoteNewContent();
    if (LoadWithDecoder(name, mipmaps, nonPowerOfTwo, largest))
        return;
    Upload(Core::Ptr<Surface>(VW_NEW(Internal_TextureOGL) Surface(name)), mipmaps, nonPowerOfTwo, largest);
}

namespace {

// Keeps GL_UNPACK_ALIGNMENT as it was found.
class UnpackAlignmentOne {
public:
    UnpackAlignmentOne()
    {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_saved);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~UnpackAlignmentOne() { glPixelStorei(GL_UNPACK_ALIGNMENT, m_saved); }

private:
    GLint m_saved = 4;
};

// The one way pixels reach a texture: a new texture name is bound and `fill` gives it its levels
// (through UploadLevel) with rows unpacked byte by byte. A fill that fails (false, or memory that
// is refused) leaves no texture behind. Returns the name, or 0.
template <class Fill>
GLuint UploadNewTexture(Fill&& fill)
{
    UnpackAlignmentOne alignment;
    GLuint handle = 0;
    glGenTextures(1, &handle);
    glBindTexture(GL_TEXTURE_2D, handle);
    NoteTextureBound();
    bool filled = false;
    try {
        filled = fill();
    } catch (...) {
        glDeleteTextures(1, &handle);
        NoteTextureDeleted(handle);
        throw;
    }
    if (!filled) {
        glDeleteTextures(1, &handle);
        NoteTextureDeleted(handle);
        return 0;
    }
    return handle;
}

// Level `level` of the bound texture from width x height RGBA bytes.
void UploadLevel(int level, int width, int height, const void* pixels)
{
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

} // namespace

void TextureOGL::Upload(const Core::Ptr<Surface>& surface, bool mipmaps, bool nonPowerOfTwoSupported, int largestSize)
{
    m_format = surface->GetFormat();
    m_width = surface->GetWidth();
    m_height = surface->GetHeight();
    m_mipmapsBuilt = mipmaps;
    m_handle = UploadNewTexture([&] {
        const bool fits = m_width <= largestSize && m_height <= largestSize;
        if (mipmaps) {
            // The utility library keeps the picture's size for its first level only when that is
            // a power of two.
            if (fits && IsPowerOfTwo(m_width) && IsPowerOfTwo(m_height))
                m_coverage = TexelCoverage(m_width, m_height, surface->GetPixels());
            gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE,
                              surface->GetPixels());
            return true;
        }
        const bool rescale = !fits || (!nonPowerOfTwoSupported && (!IsPowerOfTwo(m_width) || !IsPowerOfTwo(m_height)));
        if (!rescale) {
            m_coverage = TexelCoverage(m_width, m_height, surface->GetPixels());
            UploadLevel(0, m_width, m_height, surface->GetPixels());
            return true;
        }
        const int w = std::min(NearestPowerOfTwo(m_width), largestSize);
        const int h = std::min(NearestPowerOfTwo(m_height), largestSize);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w) * h * 4);
        gluScaleImage(GL_RGBA, m_width, m_height, GL_UNSIGNED_BYTE, surface->GetPixels(), w, h, GL_UNSIGNED_BYTE,
                      buffer.data());
        UploadLevel(0, w, h, buffer.data());
        return true;
    });
}

bool TextureOGL::LoadWithDecoder(const std::string& path, bool mipmaps, bool nonPowerOfTwoSupported,
                                 int largestSize)
{
    m_width = 0;
    m_height = 0;
    m_format = 0;
    if (!Surface::IsDecodableName(path))
        return false;
    Surface::DecodedBuffer source = Surface::DecodeFileBuffer(path);
    if (!source.pixels)
        return false;
    m_width = source.width;
    m_height = source.height;

    // Each level is filtered down from the one above it as decoded (before its transparent pixels
    // are bled), so a chain costs about a third more than its first level instead of one
    // full-source filter per level. Only two levels are held at a time, each in one buffer that is
    // bled and turned bottom first in place just before it goes to GL.
    const std::vector<LevelSize> sizes =
        ComputeLevelSizes(source.width, source.height, mipmaps, nonPowerOfTwoSupported, largestSize);
    auto filtered = [](const Surface::DecodedBuffer& from, const LevelSize& size) {
        Surface::DecodedBuffer level;
        level.width = size.width;
        level.height = size.height;
        const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height * 4;
        // Every byte is written below, so the buffer is not cleared first.
        level.pixels.reset(static_cast<std::uint8_t*>(Surface::AllocatePixels(bytes)));
        if (!level.pixels)
            return level;
        if (size.width == from.width && size.height == from.height)
            std::memcpy(level.pixels.get(), from.pixels.get(), bytes);
        else
            stbir_resize_uint8_generic(from.pixels.get(), from.width, from.height, 0, level.pixels.get(), size.width,
                                       size.height, 0, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                                       STBIR_COLORSPACE_LINEAR, nullptr);
        return level;
    };
    // Level 0 is the decoded picture itself when it keeps its size.
    Surface::DecodedBuffer level = sizes.front().width == source.width && sizes.front().height == source.height
                                       ? std::move(source)
                                       : filtered(source, sizes.front());
    source = Surface::DecodedBuffer();
    if (!level.pixels)
        return false;

    m_handle = UploadNewTexture([&] {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            Surface::DecodedBuffer below;
            if (i + 1 < sizes.size()) {
                below = filtered(level, sizes[i + 1]);
                // Out of memory: the caller falls back to a surface, which makes its own texture.
                if (!below.pixels)
                    return false;
            }
            Surface::BleedTransparentPixels(level.width, level.height, level.pixels.get());
            Surface::FlipRows(level.width, level.height, level.pixels.get());
            if (i == 0 && level.width == m_width && level.height == m_height)
                m_coverage = TexelCoverage(level.width, level.height, level.pixels.get());
            UploadLevel(static_cast<int>(i), level.width, level.height, level.pixels.get());
            level = std::move(below);
        }
        return true;
    });
    return m_handle != 0;
}

} // namespace Renderer
