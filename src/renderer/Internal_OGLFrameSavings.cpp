// The OpenGL renderer's frame savings (Renderer_Measures.h): what it knows its buffers to hold, the
// pictures it keeps of its colour buffer for the drawers, and the texture sampling it leaves out.
// These are OGLRenderer members (Internal_OGLRenderer.h); the rest of the class is in
// Internal_OGLRenderer.cpp, whose draws, clears and Present end what each of them ends.
//
// - What the buffers hold is tracked whether the savings are on or off; the drawers use it only
//   while they are on. A clear counts when it reaches the whole window: the scissor box, if on,
//   holds the window, and for the colour buffer every channel is written.
// - A kept picture is an RGBA texture of the window's size, copied from the colour buffer and drawn
//   back as one unfiltered quad. Both go around the renderer's record of what it sent (the
//   attribute and matrix stacks put back every setting they touch), so the record stays true.
//   Without GL_ARB_texture_non_power_of_two only a window whose sides are powers of two is kept.
// - Sampling: a texture's parameters are left out where its own record says OpenGL holds them, and
//   while the drawers say their texels are magnified a mipmapped texture is sampled from its first
//   level alone.
#include "renderer/Internal_OGLRenderer.h"

#include "renderer/Internal_GLExtensions.h"
#include "renderer/Internal_Measures.h"
#include "renderer/Renderer_ITexture.h"
#include "renderer/Renderer_Measures.h"

#include <GL/gl.h>

#include <algorithm>

namespace Renderer {

// ---------------------------------------------------------------------------------------------
// What the buffers hold

bool OGLRenderer::ScissorHoldsWindow() const
{
    return !m_scissor.enabled ||
           (m_scissor.x <= 0 && m_scissor.y <= 0 && m_scissor.x + m_scissor.width >= m_parameters.width &&
            m_scissor.y + m_scissor.height >= m_parameters.height);
}

void OGLRenderer::NoteDepthClear(float depth)
{
    if (!m_depthBuffer.writeEnabled)
        return;
    if (depth != 1.0f) {
        m_depthBufferFar = false;
        return;
    }
    // A part cleared to 1 leaves a far buffer far.
    if (ScissorHoldsWindow())
        m_depthBufferFar = true;
}

void OGLRenderer::NoteColorClear(const Math::Color& color)
{
    const bool everyChannel = m_colorMask.red && m_colorMask.green && m_colorMask.blue && m_colorMask.alpha;
    m_colorBufferClear = everyChannel && ScissorHoldsWindow();
    m_clearColor = color;
}

bool OGLRenderer::IsColorBufferClear(Math::Color& color)
{
    if (!m_colorBufferClear)
        return false;
    color = m_clearColor;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Kept pictures

bool OGLRenderer::KeepPicture(const void* owner, int index)
{
    const int width = m_parameters.width;
    const int height = m_parameters.height;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const bool anySize = ContainsExtension(m_glExtensions, "GL_ARB_texture_non_power_of_two");
    const auto powerOfTwo = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
    if (width <= 0 || height <= 0 || width > largest || height > largest ||
        (!anySize && !(powerOfTwo(width) && powerOfTwo(height))))
        return false;
    auto it = std::find_if(m_keptPictures.begin(), m_keptPictures.end(),
                           [&](const KeptPicture& p) { return p.owner == owner && p.index == index; });
    if (it == m_keptPictures.end()) {
        KeptPicture picture;
        picture.owner = owner;
        picture.index = index;
        it = m_keptPictures.insert(m_keptPictures.end(), picture);
    }
    // The texture unit's binding and OpenGL's active unit come back as they were.
    glPushAttrib(GL_TEXTURE_BIT);
    if (m_multitexture)
        GetExtensionEntryPoints().glActiveTextureARB(GL_TEXTURE0_ARB);
    if (it->handle == 0) {
        GLuint handle = 0;
        glGenTextures(1, &handle);
        it->handle = handle;
    }
    glBindTexture(GL_TEXTURE_2D, it->handle);
    if (it->width != width || it->height != height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        it->width = width;
        it->height = height;
    }
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    glPopAttrib();
    return true;
}

bool OGLRenderer::DrawKeptPicture(const void* owner, int index)
{
    const int width = m_parameters.width;
    const int height = m_parameters.height;
    auto it = std::find_if(m_keptPictures.begin(), m_keptPictures.end(),
                           [&](const KeptPicture& p) { return p.owner == owner && p.index == index; });
    if (it == m_keptPictures.end() || it->handle == 0 || it->width != width || it->height != height)
        return false;
    StampDrawingCall();
    // Everything set below comes back with the attribute and matrix stacks.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT |
                 GL_SCISSOR_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT | GL_LIGHTING_BIT | GL_FOG_BIT |
                 GL_STENCIL_BUFFER_BIT);
    for (int unit = m_multitexture ? m_textureUnitCount - 1 : 0; unit >= 0; --unit) {
        if (m_multitexture)
            GetExtensionEntryPoints().glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
        glDisable(GL_TEXTURE_GEN_Q);
    }
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    for (GLenum capability : {GL_BLEND, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_FOG, GL_LIGHTING,
                              GL_CULL_FACE, GL_SCISSOR_TEST, GL_DITHER, GL_COLOR_LOGIC_OP, GL_POLYGON_SMOOTH,
                              GL_POLYGON_STIPPLE, GL_COLOR_SUM, GL_MULTISAMPLE})
        glDisable(capability);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, width, height);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, it->handle);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const bool measuring = IsFillMeasuring();
    if (measuring)
        BeginMeasuredDraw(kKeptPictureName);
    // Each pixel's centre samples the texel it was copied from.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(0, 0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2i(width, 0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2i(width, height);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2i(0, height);
    glEnd();
    if (measuring)
        EndMeasuredDraw();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glPopAttrib();
    m_colorBufferClear = false;
    return true;
}

void OGLRenderer::ForgetKeptPictures(const void* owner)
{
    for (const KeptPicture& picture : m_keptPictures) {
        if (picture.owner != owner || picture.handle == 0)
            continue;
        const GLuint handle = picture.handle;
        glDeleteTextures(1, &handle);
    }
    m_keptPictures.erase(std::remove_if(m_keptPictures.begin(), m_keptPictures.end(),
                                        [&](const KeptPicture& p) { return p.owner == owner; }),
                         m_keptPictures.end());
}

void OGLRenderer::ReleaseKeptPictures()
{
    for (const KeptPicture& picture : m_keptPictures) {
        const GLuint handle = picture.handle;
        glDeleteTextures(1, &handle);
    }
    m_keptPictures.clear();
}

// ---------------------------------------------------------------------------------------------
// Texture sampling

void OGLRenderer::SendSampling(ITexture& texture, unsigned target, const TexturingState& state)
{
    const GLint magnification = static_cast<GLint>(GlMagnificationFilter(state.filter));
    const GLint minification =
        static_cast<GLint>(GlMinificationFilter(state.filter, texture.HasMipmaps() && !AreDrawsMagnified()));
    const GLint wrapS = static_cast<GLint>(GlTextureWrap(state.wrapS));
    const GLint wrapT = static_cast<GLint>(GlTextureWrap(state.wrapT));
    // The texture's own record holds only while OpenGL is known to have this very texture bound
    // where the parameters go; otherwise they go out and the record is left as it was.
    const int unit = OpenGLUnit();
    const bool recorded = target == GL_TEXTURE_2D && texture.GetType() == 1 && unit >= 0 &&
                          m_sent.Recorded(GLStateCache::kBinding2D + unit, -1) == static_cast<int>(texture.GetHandle());
    ITexture::SentSampling unknown;
    ITexture::SentSampling& sent = recorded ? texture.GetSentSampling() : unknown;
    const bool savings = recorded && AreFrameSavingsOn();
    auto send = [&](unsigned& last, GLenum name, GLint value) {
        if (!savings || last != static_cast<unsigned>(value))
            glTexParameteri(target, name, value);
        last = static_cast<unsigned>(value);
    };
    send(sent.magnification, GL_TEXTURE_MAG_FILTER, magnification);
    send(sent.minification, GL_TEXTURE_MIN_FILTER, minification);
    send(sent.wrapS, GL_TEXTURE_WRAP_S, wrapS);
    if (target != GL_TEXTURE_1D)
        send(sent.wrapT, GL_TEXTURE_WRAP_T, wrapT);
}

void OGLRenderer::SyncMinification()
{
    ITexture* texture = m_textures[0].Get();
    const TexturingState& unit = m_textureUnits[0];
    if (!texture || !unit.enabled || unit.oneDimensional || !texture->HasMipmaps() || texture->GetType() != 1)
        return;
    // Only where OpenGL is known to have this texture bound on its active unit 0.
    if (OpenGLUnit() != 0 ||
        m_sent.Recorded(GLStateCache::kBinding2D, -1) != static_cast<int>(texture->GetHandle()))
        return;
    const auto minification = static_cast<GLint>(GlMinificationFilter(unit.filter, !AreDrawsMagnified()));
    ITexture::SentSampling& sent = texture->GetSentSampling();
    if (sent.minification == static_cast<unsigned>(minification))
        return;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minification);
    sent.minification = static_cast<unsigned>(minification);
}

} // namespace Renderer
