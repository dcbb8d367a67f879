/*
 * Supplies do-nothing defaults for the state operations, which concrete states override, and turns
 * the small integer codes held in states into OpenGL enumerants. Each translation is a pure
 * function with a fallback, so an unknown code still yields a valid enumerant.
 */
#include "renderer/Renderer_State.h"

#include <GL/gl.h>

namespace Renderer {

void State::Apply(IRenderer&) {}

void State::Capture(IRenderer&) {}

void State::Reset() {}

unsigned GlComparison(int code)
{
    static const GLenum table[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_GEQUAL, GL_NOTEQUAL, GL_ALWAYS};
    // The range test must come before the table read: 3 gives GL_LEQUAL, while -1 and 8 give
    // GL_NEVER.
    return code >= 0 && code < 8 ? table[code] : GL_NEVER;
}

unsigned GlBlendFactor(int code)
{
    static const GLenum table[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
    // The bound of 11 is the table's length and has to change with it.
    return code >= 0 && code < 11 ? table[code] : GL_ZERO;
}

unsigned GlStencilOperation(int code)
{
    static const GLenum table[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};
    return code >= 0 && code < 6 ? table[code] : GL_KEEP;
}

unsigned GlCullFace(int code)
{
    return code == 0 ? GL_BACK : GL_FRONT;
}

unsigned GlShadeModel(int code)
{
    return code == 1 ? GL_SMOOTH : GL_FLAT;
}

unsigned GlPolygonMode(int code)
{
    return code == 0 ? GL_POINT : code == 1 ? GL_LINE : GL_FILL;
}

unsigned GlFogMode(int code)
{
    return code == 0 ? GL_LINEAR : code == 1 ? GL_EXP : GL_EXP2;
}

unsigned GlTextureEnvironment(int code)
{
    switch (code) {
    case 0: return GL_REPLACE;
    case 1: return GL_DECAL;
    case 2: return GL_MODULATE;
    default: return GL_BLEND;
    }
}

unsigned GlTextureWrap(int code)
{
    switch (code) {
    case 0: return GL_REPEAT;
    case 1: return GL_CLAMP;
    case 2: return GL_CLAMP_TO_EDGE;
    case 3: return GL_CLAMP_TO_BORDER;
    default: return GL_CLAMP;
    }
}

unsigned GlMagnificationFilter(int code)
{
    return code == 1 ? GL_LINEAR : GL_NEAREST;
}

unsigned GlMinificationFilter(int code, bool hasMipmaps)
{
    // OpenGL treats a texture without its mipmaps as incomplete under a mipmap filter, hence the
    // plain filter when hasMipmaps is false. Codes other than 0 and 1 ignore the flag.
    if (code == 0)
        return hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    if (code == 1)
        return hasMipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    return GL_NEAREST;
}

} // namespace Renderer
