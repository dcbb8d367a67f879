// Vertex and index buffer objects as the renderer uses them. The engine has no implementation of
// its own (its meshes draw from client arrays); callers may supply one.
#pragma once

#include "core/Core_Object.h"

namespace Renderer {

class BufferObject : public Core::Object {
public:
    const char* GetClassName() const override { return "Renderer::BufferObject"; }

    // Called when the object becomes current in a slot, and when it leaves it.
    virtual void Bind() = 0;
    virtual void Unbind() = 0;
    // Index buffers: true for 32-bit indices, false for 16-bit.
    virtual bool IsIndex32() = 0;
    // Address (or offset within the bound buffer) of the first element.
    virtual const void* GetData() = 0;
};

} // namespace Renderer
