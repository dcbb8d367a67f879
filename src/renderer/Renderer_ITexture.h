// A texture as the renderer and the drawers see it. The only implementation is the OpenGL texture
// of the texture cache (Internal_TextureOGL).
#pragma once

#include "core/Core_Object.h"

#include <string>

namespace Renderer {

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
};

} // namespace Renderer
