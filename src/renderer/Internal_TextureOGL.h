// OpenGL textures and the texture cache. Code asks the cache for a file name and gets a shared,
// counted texture; the first request loads the file, later ones get the same texture while anybody
// holds it. The registry holds no references: a texture unregisters itself when it goes, so a
// cache entry exists exactly while its texture does. Every texture must be released before the
// renderer goes, and none can be requested before it exists.
//
// PNG, BMP and JPEG files are decoded by Renderer::Surface and rescaled with stb_image_resize,
// every level filtered from the level above it; other files load through a Renderer::Surface.
#pragma once

#include "renderer/Renderer_ITexture.h"
#include "renderer/Renderer_TexelCoverage.h"
#include "renderer/Renderer_TextureCache.h"

#include <map>
#include <string>
#include <vector>

namespace Renderer {

class Surface;

class TextureOGL : public ITexture {
public:
    TextureOGL(const std::string& name, bool mipmaps);
    ~TextureOGL() override;

    const char* GetClassName() const override { return "Renderer::TextureOGL"; }
    std::size_t GetSize() const override { return sizeof(TextureOGL); }

    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }
    int GetFormat() override { return m_format; }
    int GetType() override { return 1; }
    unsigned GetHandle() override { return m_handle; }
    void Reload() override;
    void Release() override;
    bool HasMipmaps() override { return m_mipmapsBuilt; }
    const std::string& GetName() override { return m_name; }
    const TexelCoverage* GetTexelCoverage() override { return m_coverage.GetWidth() > 0 ? &m_coverage : nullptr; }

    void Load(const std::string& name, bool mipmaps);
    // Uploads one surface: GLU builds the mipmaps when asked; otherwise a surface larger than
    // largestSize, or not a power of two in size without non-power-of-two support, is rescaled to
    // the nearest power of two first.
    void Upload(const Core::Ptr<Surface>& surface, bool mipmaps, bool nonPowerOfTwoSupported, int largestSize);
    // Decodes a PNG, BMP or JPEG file into the levels it needs. False for any other name and for a
    // file the decoder refuses; the caller then falls back to a surface.
    bool LoadWithDecoder(const std::string& path, bool mipmaps, bool nonPowerOfTwoSupported, int largestSize);

private:
    int m_width = 0;
    int m_height = 0;
    unsigned m_handle = 0;
    int m_format = 0;
    std::string m_name;
    bool m_mipmapsRequested = false;
    bool m_mipmapsBuilt = false;
    // Of the first level as uploaded, when that level has the image's own size.
    TexelCoverage m_coverage;
};

// The registry behind the cache (Renderer_TextureCache.h) lives exactly as long as the renderer.
void CreateTextureRegistry();
void DestroyTextureRegistry();

// Sizes of the level chain that a W x H image gets: level 0 rounded to the nearest powers of two
// when those are all the hardware takes, each side limited to the largest size; then halved (in
// single precision, at least 1) down to 1 x 1 when mipmaps are wanted.
struct LevelSize {
    int width;
    int height;
    bool operator==(const LevelSize&) const = default;
};
std::vector<LevelSize> ComputeLevelSizes(int width, int height, bool mipmaps, bool nonPowerOfTwoSupported,
                                         int largestSize);

bool IsPowerOfTwo(int value);
int NextPowerOfTwoAbove(int value);
int PowerOfTwoBelow(int value);
int NearestPowerOfTwo(int value);

} // namespace Renderer
