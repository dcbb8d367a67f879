// Render states: small counted records of one area of the fixed-function pipeline each (depth test,
// blending, one texture unit, fog, ...). A state does nothing by itself: Apply hands it to the
// renderer's set operation of its kind, which keeps a shadow copy and issues the OpenGL calls, and
// Capture copies the renderer's shadow copy back (OpenGL is never queried). Passes hold lists of
// states; techniques capture and restore them around a draw.
//
// The settings are plain public fields with no validation: every integer code outside its table
// takes the table's fallback (see the Gl* functions below), so nothing here can fail.
#pragma once

#include "core/Core_Object.h"

namespace Renderer {

class IRenderer;

class State : public Core::Object {
public:
    State() = default;
    State(const State&) = default;
    State& operator=(const State&) = default;

    const char* GetClassName() const override { return "Renderer::State"; }
    std::size_t GetSize() const override { return sizeof(State); }

    // Hands this state to the renderer's set operation of its kind.
    virtual void Apply(IRenderer& renderer);
    // Overwrites this state's fields with the renderer's current values of its kind.
    virtual void Capture(IRenderer& renderer);
    // Back to the defaults of the kind.
    virtual void Reset();
};

// Code tables shared by the states and the renderer. The results are OpenGL enumerants (GLenum),
// kept as unsigned so that this header stays free of GL headers.
unsigned GlComparison(int code);       // 0..7: never, less, equal, lequal, greater, gequal, notequal, always; else never
unsigned GlBlendFactor(int code);      // 0..10 as OpenGL's list from GL_ZERO to GL_SRC_ALPHA_SATURATE; else zero
unsigned GlStencilOperation(int code); // 0..5: keep, zero, replace, incr, decr, invert; else keep
unsigned GlCullFace(int code);         // 0 back, else front
unsigned GlShadeModel(int code);       // 1 smooth, else flat
unsigned GlPolygonMode(int code);      // 0 point, 1 line, else fill
unsigned GlFogMode(int code);          // 0 linear, 1 exp, else exp2
unsigned GlTextureEnvironment(int code); // 0 replace, 1 decal, 2 modulate, else blend
unsigned GlTextureWrap(int code);      // 0 repeat, 1 clamp, 2 clamp to edge, 3 clamp to border, else clamp
// Magnification and minification filters of a filter code; the mipmap minification filters are
// chosen only for a texture that has mipmaps.
unsigned GlMagnificationFilter(int code);
unsigned GlMinificationFilter(int code, bool hasMipmaps);

} // namespace Renderer
