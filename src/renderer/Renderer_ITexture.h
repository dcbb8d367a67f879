// A texture as the renderer and the drawers see it. The only implementation is the OpenGL texture
// of the texture cache (Internal_TextureOGL).
#pragma once

#include "core/Core_Object.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Renderer {

class TexelCoverage;

class ITexture : public Core::Object {
public:
    const char* GetClassName() const override { return "Renderer::ITexture"; }

    // The size of the image file, not necessarily the size stored in OpenGL.
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // 0: four 8-bit channels R, G, B, A.
    virtual int GetFormat() = 0;
    // 1: two-dimensional (bound to GL_TEXTURE_2D); any other value binds GL_TEXTURE_1D.
    virtual int GetType() = 0;
    virtual unsigned GetHandle() = 0;
    // Loads the file again into a new OpenGL texture name (Release the old one first to free it).
    virtual void Reload() = 0;
    // Deletes the OpenGL texture; the handle keeps its value.
    virtual void Release() = 0;
    virtual bool HasMipmaps() = 0;
    virtual const std::string& GetName() = 0;

    // Which texels of the first level are seen and which are solid, when the texture keeps its
    // image's size in OpenGL; null otherwise (then texels and image pixels do not match).
    virtual const TexelCoverage* GetTexelCoverage() { return nullptr; }

    // The sampling parameters last sent to OpenGL for this texture (the texture object keeps
    // them), so the renderer sends them again only when they change. All 0, unknown, for a new
    // OpenGL texture: whoever makes a new texture name forgets them.
    struct SentSampling {
        unsigned magnification = 0;
        unsigned minification = 0;
        unsigned wrapS = 0;
        unsigned wrapT = 0;
    };
    SentSampling& GetSentSampling() { return m_sentSampling; }
    void ForgetSentSampling() { m_sentSampling = SentSampling(); }

    // A number no other texture content of this run has had: new with each texture and with each
    // upload or release of its OpenGL texture, so that a drawer can tell whether it is drawing
    // the very texels it drew before (an address or an OpenGL name can be used again).
    std::uint64_t GetContentSerial() const { return m_contentSerial; }

protected:
    void NoteNewContent() { m_contentSerial = NextContentSerial(); }

private:
    static std::uint64_t NextContentSerial()
    {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    SentSampling m_sentSampling;
    std::uint64_t m_contentSerial = NextContentSerial();
};

} // namespace Renderer
