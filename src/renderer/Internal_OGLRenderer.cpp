#include "renderer/Internal_OGLRenderer.h"

#include "renderer/Internal_CheckedCall.h"
#include "renderer/Internal_GLExtensions.h"
#include "renderer/Internal_Measures.h"
#include "renderer/Internal_TextureOGL.h"
#include "renderer/Renderer_BufferObject.h"
#include "renderer/Renderer_ITexture.h"
#include "renderer/Renderer_Light.h"
#include "renderer/Renderer_Measures.h"
#include "renderer/Renderer_Surface.h"
#include "platform/PAL_Window.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace Renderer {

namespace {

OGLRenderer* g_currentRenderer = nullptr;

void Switch(GLenum capability, bool on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void SwitchClientState(GLenum array, const void* address)
{
    if (address)
        glEnableClientState(array);
    else
        glDisableClientState(array);
}

GLenum PrimitiveMode(int kind, bool& drawable)
{
    static const GLenum modes[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_POINTS, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                   GL_TRIANGLE_FAN};
    drawable = kind >= 0 && kind <= 6 && kind != kNoPrimitive;
    return drawable ? modes[kind] : GL_POINTS;
}

// Vertices needed for n primitives of a kind.
int VertexCount(int kind, int n)
{
    switch (kind) {
    case kPoints: return n;
    case kLines: return 2 * n;
    case kLineStrip: return n + 1;
    case kTriangles: return 3 * n;
    case kTriangleStrip:
    case kTriangleFan: return n + 2;
    default: return 0;
    }
}

bool IsEglDriver()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") != 0;
}

} // namespace

Capabilities DetectCapabilities(const std::vector<std::string>& glExtensions,
                                const std::vector<std::string>& windowSystemExtensions, bool eglContext)
{
    Capabilities c;
    c.multitexture = ContainsExtension(glExtensions, "GL_ARB_multitexture");
    c.swapControl = ContainsExtension(glExtensions, "WGL_EXT_swap_control") ||
                    ContainsExtension(windowSystemExtensions, "GLX_EXT_swap_control") ||
                    ContainsExtension(windowSystemExtensions, "GLX_MESA_swap_control") ||
                    ContainsExtension(windowSystemExtensions, "GLX_SGI_swap_control") || eglContext;
    return c;
}

RenderingParameters::RenderingParameters(int widthValue, int heightValue) : width(widthValue), height(heightValue)
{
    const DisplayMode current = DisplayModes::GetCurrentDisplayMode();
    refreshRate = current.refreshRate;
    colorBits = current.colorBits;
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

OGLRenderer::OGLRenderer(const RenderingParameters& parameters) : m_parameters(parameters)
{
    m_viewport = {0, 0, parameters.width, parameters.height, 0.0f, 1.0f};
    Adapter* adapter = m_adapter.Get();

    if (m_parameters.fullScreen) {
        adapter->SetRequestedMode(
            {m_parameters.width, m_parameters.height, m_parameters.colorBits, m_parameters.refreshRate});
        if (adapter->TestFullScreen()) {
            adapter->SetFullScreen(true, m_parameters.window);
            m_parameters.fullScreen = adapter->IsFullScreen();
        } else {
            m_parameters.fullScreen = false;
        }
    }

    ChoosePixelFormat();
    CreateContext();
    FillGLExtensions();
    FillGLUExtensions();
    FillWGLExtensions();
    DetectCapabilities();
    SetVSync();

    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    glHint(GL_FOG_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    SendSwitch(GLStateCache::kLineSmooth, GL_LINE_SMOOTH, true);
    SendSwitch(GLStateCache::kPointSmooth, GL_POINT_SMOOTH, true);

    SetWorldMatrix(Math::Matrix4x4::Identity());
    SetViewMatrix(Math::Matrix4x4::Identity());
    SetProjectionMatrix(Math::Matrix4x4::Identity());
    SelectUnit(0, 8);
    SetTextureMatrix(0, Math::Matrix4x4::Identity());
    SelectUnit(0, 8);

    SetViewport({0, 0, m_parameters.width, m_parameters.height, 0.0f, 1.0f});
    CreateTextureRegistry();
    Surface::PrepareLargeBlocksAsAllocated();
}

OGLRenderer::~OGLRenderer()
{
    ReleaseKeptPictures();
    DestroyTextureRegistry();
    ReleaseMeasuringQueries();
    m_context.Reset();
    if (m_parameters.fullScreen)
        m_adapter.Get()->SetFullScreen(false, m_parameters.window);
    m_rasterCommands.clear();
    for (Core::Ptr<Light>& light : m_lights)
        light.Reset();
    for (Core::Ptr<BufferObject>& buffer : m_vertexBuffers)
        buffer.Reset();
    m_indexBuffer.Reset();
    for (Core::Ptr<ITexture>& texture : m_textures)
        texture.Reset();
    if (g_currentRenderer == this)
        g_currentRenderer = nullptr;
}

void OGLRenderer::ChoosePixelFormat()
{
    PixelFormat request;
    request.colorBits = m_parameters.colorBits;
    request.depthBits = m_parameters.depthBits;
    request.stencilBits = m_parameters.stencilBits;
    request.samples = m_parameters.multisampleCount;
    request.multisample = m_parameters.multisampleCount != 0;
    request.swapMethod = 1;
    m_pixelFormat = m_adapter.Get()->ChoosePixelFormat(request);
    if (PAL::Window* window = PAL::Window::FromHandle(m_parameters.window))
        window->SetPixelFormat(m_pixelFormat);

    // Applying a format to the window: SDL builds the context from these attributes.
    if (const PixelFormat* format = m_adapter.Get()->FindPixelFormat(m_pixelFormat)) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, format->redBits);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, format->greenBits);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, format->blueBits);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format->alphaBits);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format->depthBits);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format->stencilBits);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, format->multisample ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, format->multisample ? format->samples : 0);
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

void OGLRenderer::CreateContext()
{
    m_context = VW_NEW(Internal_OGLRenderer) RenderingContext(m_parameters.window);
    m_context->MakeCurrent();
}

void OGLRenderer::FillGLExtensions()
{
    m_glExtensions = SplitExtensionString(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
}

void OGLRenderer::FillGLUExtensions()
{
    m_gluExtensions = SplitExtensionString(reinterpret_cast<const char*>(gluGetString(GLU_EXTENSIONS)));
}

void OGLRenderer::FillWGLExtensions()
{
    m_windowSystemExtensions = m_context->GetExtensions().windowSystem;
}

void OGLRenderer::DetectCapabilities()
{
    const Capabilities c = Renderer::DetectCapabilities(m_glExtensions, m_windowSystemExtensions, IsEglDriver());
    m_multitexture = c.multitexture && GetExtensionEntryPoints().glActiveTextureARB;
    m_textureUnitCount = 1;
    if (m_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        m_textureUnitCount = units;
    }
    m_swapControl = c.swapControl;
}

void OGLRenderer::SetVSync()
{
    if (!m_swapControl)
        return;
    VW_RENDERER_CHECK(SDL_GL_SetSwapInterval(m_parameters.verticalSync ? 1 : 0) != 0, "SDL_GL_SetSwapInterval",
                      "Renderer::OGLRenderer::SetVSync");
}

void OGLRenderer::EnableVSync(bool enabled)
{
    m_parameters.verticalSync = enabled;
    SetVSync();
}

// ---------------------------------------------------------------------------------------------
// What was last sent to OpenGL

template <typename... Values>
bool OGLRenderer::Send(int slot, const Values&... values)
{
    return m_sent.Send(slot, AreFrameSavingsOn(), values...);
}

void OGLRenderer::SendSwitch(int slot, unsigned capability, bool on)
{
    if (Send(slot, on))
        Switch(capability, on);
}

void OGLRenderer::SendClientArray(int enabledSlot, unsigned array, const void* address)
{
    if (Send(enabledSlot, address != nullptr))
        SwitchClientState(array, address);
}

void OGLRenderer::LoadMatrix(unsigned mode, int slot, const float* matrix)
{
    if (!m_sent.SendMatrix(slot, AreFrameSavingsOn(), matrix))
        return;
    if (Send(GLStateCache::kMatrixMode, mode))
        glMatrixMode(mode);
    glLoadMatrixf(matrix);
}

void OGLRenderer::ForgetArrayPointers()
{
    for (int slot : {GLStateCache::kVertexPointer, GLStateCache::kNormalPointer, GLStateCache::kColorPointer,
                     GLStateCache::kSecondaryColorPointer})
        m_sent.Forget(slot);
    for (int unit = 0; unit < GLStateCache::kUnits; ++unit)
        m_sent.Forget(GLStateCache::kTexCoordPointer + unit);
}

int OGLRenderer::OpenGLUnit() const
{
    // Without multitexturing OpenGL has one unit and it is never switched.
    return m_multitexture ? m_sent.Recorded(GLStateCache::kActiveTexture, -1) : 0;
}

int OGLRenderer::UnitSlot(int base, int count) const
{
    const int unit = OpenGLUnit();
    return unit >= 0 && unit < count ? base + unit : GLStateCache::kNoSlot;
}

void OGLRenderer::NoteTextureBound()
{
    for (int unit = 0; unit < GLStateCache::kUnits; ++unit)
        m_sent.Forget(GLStateCache::kBinding2D + unit);
}

void OGLRenderer::NoteTextureDeleted(unsigned handle)
{
    for (int unit = 0; unit < GLStateCache::kUnits; ++unit) {
        for (int slot : {GLStateCache::kBinding1D + unit, GLStateCache::kBinding2D + unit}) {
            if (m_sent.Recorded(slot, 0) == static_cast<int>(handle))
                m_sent.Send(slot, false, 0u);
        }
    }
}

void NoteTextureBound()
{
    if (g_currentRenderer)
        g_currentRenderer->NoteTextureBound();
}

void NoteTextureDeleted(unsigned handle)
{
    if (g_currentRenderer)
        g_currentRenderer->NoteTextureDeleted(handle);
}

template <typename DrawCall>
void OGLRenderer::Measured(int kind, DrawCall&& draw)
{
    StampDrawingCall();
    // Line and point smoothing stay on for the whole run, but they change nothing in a filled
    // triangle, while with a perspective projection the software rasterizer makes every triangle
    // draw under them several times dearer on the calling thread. So with the savings on each is
    // on only for the primitives it smooths (and for every primitive while polygons are drawn as
    // lines or points).
    const bool savings = AreFrameSavingsOn();
    const bool filled = GlPolygonMode(m_filling.mode) == GL_FILL;
    const bool lines = kind == kLines || kind == kLineStrip || !filled;
    const bool points = kind == kPoints || !filled;
    SendSwitch(GLStateCache::kLineSmooth, GL_LINE_SMOOTH, !savings || lines);
    SendSwitch(GLStateCache::kPointSmooth, GL_POINT_SMOOTH, !savings || points);
    SyncMinification();
    if (m_depthBuffer.testEnabled && m_depthBuffer.writeEnabled)
        m_depthBufferFar = false;
    m_colorBufferClear = false;
    if (!IsFillMeasuring()) {
        draw();
        return;
    }
    static const std::string kNone;
    BeginMeasuredDraw(m_textures[0] ? m_textures[0]->GetName() : kNone);
    draw();
    EndMeasuredDraw();
}

namespace {

// The window operations of the full-screen switch: through the PAL window when the SDL window is
// one (so it keeps its own style flags), else on the SDL window directly.
void SetBorder(SDL_Window* window, bool border)
{
    if (PAL::Window* w = PAL::Window::FromHandle(window))
        w->SetBorder(border);
    else
        SDL_SetWindowBordered(window, border ? SDL_TRUE : SDL_FALSE);
}

void SetClientSize(SDL_Window* window, int width, int height)
{
    if (PAL::Window* w = PAL::Window::FromHandle(window))
        w->SetClientSize(width, height);
    else
        SDL_SetWindowSize(window, width, height);
}

void SetPosition(SDL_Window* window, int x, int y)
{
    if (PAL::Window* w = PAL::Window::FromHandle(window))
        w->SetPosition(x, y);
    else
        SDL_SetWindowPosition(window, x, y);
}

void GetPosition(SDL_Window* window, int& x, int& y)
{
    if (PAL::Window* w = PAL::Window::FromHandle(window))
        w->GetPosition(x, y);
    else
        SDL_GetWindowPosition(window, &x, &y);
}

void SetVisible(SDL_Window* window, bool visible)
{
    if (PAL::Window* w = PAL::Window::FromHandle(window))
        w->SetVisible(visible);
    else if (visible)
        SDL_ShowWindow(window);
    else
        SDL_HideWindow(window);
}

void SetTopMost(SDL_Window* window, bool topMost)
{
    if (PAL::Window* w = PAL::Window::FromHandle(window))
        w->SetTopMost(topMost);
    else
        SDL_SetWindowAlwaysOnTop(window, topMost ? SDL_TRUE : SDL_FALSE);
}

} // namespace

void OGLRenderer::ToggleFullScreen()
{
    Adapter* adapter = m_adapter.Get();
    SDL_Window* window = m_parameters.window;
    if (!window)
        return;
    if (m_parameters.fullScreen) {
        glFinish();
        adapter->SetFullScreen(false, window);
        SetBorder(window, true);
        SetClientSize(window, m_parameters.width, m_parameters.height);
        SetPosition(window, m_savedWindowX, m_savedWindowY);
        SetVisible(window, true);
        SetTopMost(window, false);
        m_parameters.fullScreen = false;
    } else {
        adapter->SetRequestedMode(
            {m_parameters.width, m_parameters.height, m_parameters.colorBits, m_parameters.refreshRate});
        if (!adapter->TestFullScreen()) {
            SetVSync();
            return;
        }
        glFinish();
        GetPosition(window, m_savedWindowX, m_savedWindowY);
        SetVisible(window, false);
        adapter->SetFullScreen(true, window);
        if (!adapter->IsFullScreen()) {
            // The display refused the mode: stay windowed where the window was.
            SetVisible(window, true);
            SetVSync();
            return;
        }
        SetBorder(window, false);
        SetPosition(window, 0, 0);
        SetClientSize(window, m_parameters.width, m_parameters.height);
        SetVisible(window, true);
        SetTopMost(window, true);
        m_parameters.fullScreen = true;
    }
    SetVSync();
}

// ---------------------------------------------------------------------------------------------
// Render states

void OGLRenderer::SetMaterial(const Material& state)
{
    m_material = state;
    const struct {
        int slot;
        GLenum name;
        const Math::Color& color;
    } colors[] = {{GLStateCache::kMaterialAmbient, GL_AMBIENT, m_material.ambient},
                  {GLStateCache::kMaterialDiffuse, GL_DIFFUSE, m_material.diffuse},
                  {GLStateCache::kMaterialSpecular, GL_SPECULAR, m_material.specular},
                  {GLStateCache::kMaterialEmission, GL_EMISSION, m_material.emission}};
    for (const auto& c : colors) {
        if (Send(c.slot, c.color.r, c.color.g, c.color.b, c.color.a))
            glMaterialfv(GL_FRONT_AND_BACK, c.name, &c.color.r);
    }
    if (Send(GLStateCache::kMaterialShininess, m_material.shininess))
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m_material.shininess);
}

void OGLRenderer::SetNormalizeNormals(const NormalizeNormalsState& state)
{
    m_normalizeNormals = state;
    SendSwitch(GLStateCache::kNormalize, GL_NORMALIZE, state.enabled);
}

void OGLRenderer::SetLighting(const LightingState& state)
{
    m_lighting = state;
    SendSwitch(GLStateCache::kLighting, GL_LIGHTING, state.enabled);
    if (Send(GLStateCache::kLightModelLocalViewer, state.localViewer))
        glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, state.localViewer ? 1.0f : 0.0f);
    const Math::Color& ambient = m_lighting.ambient;
    if (Send(GLStateCache::kLightModelAmbient, ambient.r, ambient.g, ambient.b, ambient.a))
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, &m_lighting.ambient.r);
}

void OGLRenderer::SelectUnit(int unit, int limit)
{
    if (m_multitexture && unit >= 0 && unit < m_textureUnitCount && unit < limit) {
        m_activeTextureUnit = unit;
        if (Send(GLStateCache::kActiveTexture, unit))
            GetExtensionEntryPoints().glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    } else {
        m_activeTextureUnit = 0;
    }
}

void OGLRenderer::SetTextureUnit(int unit, const TexturingState& state)
{
    SelectUnit(unit, 8);
    m_textureUnits[unit] = state;
    ITexture* texture = m_textures[m_activeTextureUnit].Get();
    if (!texture)
        return;
    const GLenum target = state.oneDimensional ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    const int units = GLStateCache::kMatrixUnits;
    SendSwitch(UnitSlot(state.oneDimensional ? GLStateCache::kTexture1D : GLStateCache::kTexture2D, units), target,
               state.enabled);
    // A disabled unit's sampling parameters do not matter until it is enabled again, when this
    // setter sends them. Sending them on every restore made software OpenGL re-validate (and copy)
    // the texture at each draw whenever the restored filter differed from the drawing one.
    if (state.enabled) {
        SendSampling(*texture, target, state);
        if (Send(UnitSlot(GLStateCache::kTexEnvMode, units), state.environmentMode))
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GlTextureEnvironment(state.environmentMode));
    }

    static const GLenum generated[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    static const int generatedSlots[4] = {GLStateCache::kTexGenS, GLStateCache::kTexGenT, GLStateCache::kTexGenR,
                                          GLStateCache::kTexGenQ};
    const int coordinates = state.oneDimensional ? 1 : 4;
    for (int i = 0; i < coordinates; ++i)
        SendSwitch(UnitSlot(generatedSlots[i], units), generated[i], state.textureCoordinateGeneration);
    if (!state.textureCoordinateGeneration)
        return;
    if (!state.oneDimensional) {
        static const GLfloat planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        static const GLenum names[4] = {GL_S, GL_T, GL_R, GL_Q};
        for (int i = 0; i < 4; ++i)
            glTexGenfv(names[i], GL_EYE_PLANE, planes[i]);
        for (int i = 0; i < 4; ++i)
            glTexGeni(names[i], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    } else {
        glTexGenfv(GL_S, GL_OBJECT_PLANE, &m_textureGenerationPlane.x);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    }
}

void OGLRenderer::SetLine(const LineState& state)
{
    m_line = state;
    if (Send(GLStateCache::kLineWidth, state.width))
        glLineWidth(state.width);
}

void OGLRenderer::SetPoint(const PointState& state)
{
    m_point = state;
    if (Send(GLStateCache::kPointSize, state.size))
        glPointSize(state.size);
}

void OGLRenderer::SetDithering(const DitheringState& state)
{
    m_dithering = state;
    SendSwitch(GLStateCache::kDither, GL_DITHER, state.enabled);
}

void OGLRenderer::SetTriangleOffset(const TriangleOffsetState& state)
{
    m_triangleOffset = state;
    SendSwitch(GLStateCache::kPolygonOffsetFill, GL_POLYGON_OFFSET_FILL, state.enabled);
    if (Send(GLStateCache::kPolygonOffset, state.factor, state.units))
        glPolygonOffset(state.factor, state.units);
}

void OGLRenderer::SetStencilBuffer(const StencilBufferState& state)
{
    m_stencilBuffer = state;
    SendSwitch(GLStateCache::kStencilTest, GL_STENCIL_TEST, state.enabled);
    if (Send(GLStateCache::kStencilMask, state.writeMask))
        glStencilMask(state.writeMask);
    const GLenum comparison = GlComparison(state.comparison);
    if (Send(GLStateCache::kStencilFunc, comparison, state.referenceValue, state.comparisonMask))
        glStencilFunc(comparison, state.referenceValue, state.comparisonMask);
    const GLenum fail = GlStencilOperation(state.stencilFailOperation);
    const GLenum depthFail = GlStencilOperation(state.depthFailOperation);
    const GLenum pass = GlStencilOperation(state.depthPassOperation);
    if (Send(GLStateCache::kStencilOp, fail, depthFail, pass))
        glStencilOp(fail, depthFail, pass);
}

void OGLRenderer::SetDepthBuffer(const DepthBufferState& state)
{
    m_depthBuffer = state;
    SendSwitch(GLStateCache::kDepthTest, GL_DEPTH_TEST, state.testEnabled);
    if (Send(GLStateCache::kDepthMask, state.writeEnabled))
        glDepthMask(state.writeEnabled ? GL_TRUE : GL_FALSE);
    const GLenum comparison = GlComparison(state.comparison);
    if (Send(GLStateCache::kDepthFunc, comparison))
        glDepthFunc(comparison);
}

void OGLRenderer::SetShading(const ShadingState& state)
{
    m_shading = state;
    const GLenum mode = GlShadeModel(state.mode);
    if (Send(GLStateCache::kShadeModel, mode))
        glShadeModel(mode);
}

void OGLRenderer::SetFilling(const FillingState& state)
{
    m_filling = state;
    const GLenum mode = GlPolygonMode(state.mode);
    if (Send(GLStateCache::kPolygonMode, mode))
        glPolygonMode(GL_FRONT_AND_BACK, mode);
}

void OGLRenderer::SetFog(const FogState& state)
{
    m_fog = state;
    SendSwitch(GLStateCache::kFog, GL_FOG, state.enabled);
    const GLenum mode = GlFogMode(state.mode);
    if (Send(GLStateCache::kFogMode, mode))
        glFogi(GL_FOG_MODE, static_cast<GLint>(mode));
    const Math::Color& color = m_fog.color;
    if (Send(GLStateCache::kFogColor, color.r, color.g, color.b, color.a))
        glFogfv(GL_FOG_COLOR, &m_fog.color.r);
    if (Send(GLStateCache::kFogDensity, state.density))
        glFogf(GL_FOG_DENSITY, state.density);
    if (Send(GLStateCache::kFogStart, state.start))
        glFogf(GL_FOG_START, state.start);
    if (Send(GLStateCache::kFogEnd, state.end))
        glFogf(GL_FOG_END, state.end);
}

void OGLRenderer::SetCulling(const CullingState& state)
{
    m_culling = state;
    SendSwitch(GLStateCache::kCullFace, GL_CULL_FACE, state.enabled);
    const GLenum face = GlCullFace(state.face);
    if (Send(GLStateCache::kCullFaceMode, face))
        glCullFace(face);
}

void OGLRenderer::SetAlphaTesting(const AlphaTestingState& state)
{
    m_alphaTesting = state;
    SendSwitch(GLStateCache::kAlphaTest, GL_ALPHA_TEST, state.enabled);
    const GLenum comparison = GlComparison(state.comparison);
    if (Send(GLStateCache::kAlphaFunc, comparison, state.referenceValue))
        glAlphaFunc(comparison, state.referenceValue);
}

void OGLRenderer::SetAlphaBlending(const AlphaBlendingState& state)
{
    m_alphaBlending = state;
    SendSwitch(GLStateCache::kBlend, GL_BLEND, state.enabled);
    const GLenum source = GlBlendFactor(state.sourceFactor);
    const GLenum destination = GlBlendFactor(state.destinationFactor);
    if (Send(GLStateCache::kBlendFunc, source, destination))
        glBlendFunc(source, destination);
}

void OGLRenderer::SetScissor(const ScissorState& state)
{
    StampDrawingCall();
    m_scissor = state;
    SendSwitch(GLStateCache::kScissorTest, GL_SCISSOR_TEST, state.enabled);
    if (Send(GLStateCache::kScissorBox, state.x, state.y, state.width, state.height))
        glScissor(state.x, state.y, state.width, state.height);
}

void OGLRenderer::SetColorMask(const ColorMaskState& state)
{
    m_colorMask = state;
    if (Send(GLStateCache::kColorMask, state.red, state.green, state.blue, state.alpha))
        glColorMask(state.red, state.green, state.blue, state.alpha);
}

// ---------------------------------------------------------------------------------------------
// Textures, lights, colour

void OGLRenderer::SetTexture(int unit, ITexture* texture)
{
    SelectUnit(unit, 32);
    if (unit < 0 || unit >= 32)
        return;
    m_textures[unit] = texture;
    const int slot1D = UnitSlot(GLStateCache::kBinding1D, GLStateCache::kUnits);
    const int slot2D = UnitSlot(GLStateCache::kBinding2D, GLStateCache::kUnits);
    if (texture) {
        const bool twoDimensional = texture->GetType() == 1;
        const unsigned handle = texture->GetHandle();
        if (Send(twoDimensional ? slot2D : slot1D, handle))
            glBindTexture(twoDimensional ? GL_TEXTURE_2D : GL_TEXTURE_1D, handle);
    } else {
        if (Send(slot1D, 0u))
            glBindTexture(GL_TEXTURE_1D, 0);
        if (Send(slot2D, 0u))
            glBindTexture(GL_TEXTURE_2D, 0);
    }
}

Core::Ptr<ITexture> OGLRenderer::GetTexture(int unit)
{
    return unit >= 0 && unit < 32 ? m_textures[unit] : nullptr;
}

void OGLRenderer::SetLight(int index, Light* light)
{
    if (index < 0 || index >= 8)
        return;
    m_lights[index] = light;
    LightParameters p;
    if (!MakeLightParameters(light, p))
        return;
    const GLenum id = GL_LIGHT0 + index;
    Switch(id, p.enabled);
    glLightfv(id, GL_AMBIENT, &p.ambient.r);
    glLightfv(id, GL_DIFFUSE, &p.diffuse.r);
    glLightfv(id, GL_SPECULAR, &p.specular.r);
    if (p.kind == LightParameters::kDirectional) {
        const GLfloat position[4] = {-p.direction.x, -p.direction.y, -p.direction.z, 0.0f};
        glLightfv(id, GL_POSITION, position);
        return;
    }
    const GLfloat position[4] = {p.position.x, p.position.y, p.position.z, 1.0f};
    glLightfv(id, GL_POSITION, position);
    if (p.kind == LightParameters::kSpot) {
        const GLfloat direction[3] = {p.direction.x, p.direction.y, p.direction.z};
        glLightf(id, GL_SPOT_CUTOFF, p.cutOff);
        glLightfv(id, GL_SPOT_DIRECTION, direction);
        glLightfv(id, GL_SPOT_EXPONENT, &p.exponent);
    } else {
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    }
    glLightfv(id, GL_CONSTANT_ATTENUATION, &p.constantAttenuation);
    glLightfv(id, GL_LINEAR_ATTENUATION, &p.linearAttenuation);
    glLightfv(id, GL_QUADRATIC_ATTENUATION, &p.quadraticAttenuation);
}

Core::Ptr<Light> OGLRenderer::GetLight(int index)
{
    return index >= 0 && index < 8 ? m_lights[index] : nullptr;
}

void OGLRenderer::SetCurrentColor(const Math::Color& color)
{
    m_currentColor = color;
    if (Send(GLStateCache::kColor, color.r, color.g, color.b, color.a))
        glColor4f(color.r, color.g, color.b, color.a);
}

// ---------------------------------------------------------------------------------------------
// Matrices, viewport, projection, clears

void OGLRenderer::LoadModelView()
{
    m_modelViewMatrix = m_viewMatrix * m_worldMatrix;
    LoadMatrix(GL_MODELVIEW, GLStateCache::kModelView, m_modelViewMatrix.m);
}

void OGLRenderer::SetWorldMatrix(const Math::Matrix4x4& matrix)
{
    m_worldMatrix = matrix;
    LoadModelView();
}

void OGLRenderer::SetViewMatrix(const Math::Matrix4x4& matrix)
{
    m_viewMatrix = matrix;
    LoadModelView();
}

void OGLRenderer::SetProjectionMatrix(const Math::Matrix4x4& matrix)
{
    m_projectionMatrix = matrix;
    LoadMatrix(GL_PROJECTION, GLStateCache::kProjection, m_projectionMatrix.m);
}

void OGLRenderer::SetTextureMatrix(int unit, const Math::Matrix4x4& matrix)
{
    SelectUnit(unit, 8);
    if (unit < 0 || unit >= 8)
        return;
    m_textureMatrices[unit] = matrix;
    LoadMatrix(GL_TEXTURE, UnitSlot(GLStateCache::kTextureMatrix, GLStateCache::kMatrixUnits), matrix.m);
}

Math::Matrix4x4 OGLRenderer::GetTextureMatrix(int unit)
{
    return unit >= 0 && unit < 8 ? m_textureMatrices[unit] : Math::Matrix4x4::Identity();
}

void OGLRenderer::SetViewport(const ViewportParameters& viewport)
{
    StampDrawingCall();
    m_viewport = viewport;
    if (Send(GLStateCache::kViewport, viewport.x, viewport.y, viewport.width, viewport.height))
        glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    if (Send(GLStateCache::kDepthRange, viewport.nearValue, viewport.farValue))
        glDepthRange(viewport.nearValue, viewport.farValue);
}

ViewportParameters OGLRenderer::GetViewport()
{
    GLint box[4] = {};
    GLfloat range[2] = {};
    glGetIntegerv(GL_VIEWPORT, box);
    glGetFloatv(GL_DEPTH_RANGE, range);
    return {box[0], box[1], box[2], box[3], range[0], range[1]};
}

namespace {

bool RunGlu(bool project, const Math::Matrix4x4& modelView, const Math::Matrix4x4& projection,
            const ViewportParameters& viewport, const Math::Vector3D& in, Math::Vector3D& out)
{
    GLdouble model[16], proj[16];
    for (int i = 0; i < 16; ++i) {
        model[i] = modelView.m[i];
        proj[i] = projection.m[i];
    }
    const GLint box[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
    GLdouble x = 0, y = 0, z = 0;
    const GLint ok = project ? gluProject(in.x, in.y, in.z, model, proj, box, &x, &y, &z)
                             : gluUnProject(in.x, in.y, in.z, model, proj, box, &x, &y, &z);
    if (ok != GL_TRUE)
        return false;
    out = Math::Vector3D(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return true;
}

} // namespace

bool OGLRenderer::Project(Math::Vector3D& out, const Math::Vector3D& objectPoint)
{
    return RunGlu(true, m_modelViewMatrix, m_projectionMatrix, m_viewport, objectPoint, out);
}

bool OGLRenderer::UnProject(Math::Vector3D& out, const Math::Vector3D& windowPoint)
{
    return RunGlu(false, m_modelViewMatrix, m_projectionMatrix, m_viewport, windowPoint, out);
}

void OGLRenderer::ClearColorBuffer(const Math::Color& color)
{
    StampDrawingCall();
    NoteColorClear(color);
    glClearColor(color.r, color.g, color.b, color.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void OGLRenderer::ClearDepthBuffer(float depth)
{
    StampDrawingCall();
    NoteDepthClear(depth);
    glClearDepth(depth);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void OGLRenderer::ClearStencilBuffer(int value)
{
    StampDrawingCall();
    glClearStencil(value);
    glClear(GL_STENCIL_BUFFER_BIT);
}

void OGLRenderer::Clear(const Math::Color& color, float depth, int stencil)
{
    StampDrawingCall();
    NoteDepthClear(depth);
    NoteColorClear(color);
    glClearColor(color.r, color.g, color.b, color.a);
    glClearDepth(depth);
    glClearStencil(stencil);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// ---------------------------------------------------------------------------------------------
// Arrays and draws

void OGLRenderer::SetVertexArray(const void* address)
{
    m_vertexArray = address;
    SendClientArray(GLStateCache::kVertexArray, GL_VERTEX_ARRAY, address);
    if (address && Send(GLStateCache::kVertexPointer, address))
        glVertexPointer(3, GL_FLOAT, 0, address);
}

void OGLRenderer::SetNormalArray(const void* address)
{
    m_normalArray = address;
    SendClientArray(GLStateCache::kNormalArray, GL_NORMAL_ARRAY, address);
    if (address && Send(GLStateCache::kNormalPointer, address))
        glNormalPointer(GL_FLOAT, 0, address);
}

void OGLRenderer::SetColorArray(const void* address)
{
    m_colorArray = address;
    SendClientArray(GLStateCache::kColorArray, GL_COLOR_ARRAY, address);
    if (address && Send(GLStateCache::kColorPointer, address))
        glColorPointer(4, GL_FLOAT, 0, address);
}

void OGLRenderer::SetSecondaryColorArray(const void* address)
{
    m_secondaryColorArray = address;
    SendClientArray(GLStateCache::kSecondaryColorArray, GL_SECONDARY_COLOR_ARRAY, address);
    if (address && GetExtensionEntryPoints().glSecondaryColorPointerEXT &&
        Send(GLStateCache::kSecondaryColorPointer, address))
        GetExtensionEntryPoints().glSecondaryColorPointerEXT(3, GL_FLOAT, 16, address);
}

void OGLRenderer::SetTexCoordArray(int unit, const void* address)
{
    if (unit < 0 || unit >= 32)
        return;
    int clientUnit = 0;
    if (m_multitexture && GetExtensionEntryPoints().glClientActiveTextureARB) {
        clientUnit = unit;
        if (Send(GLStateCache::kClientActiveTexture, unit))
            GetExtensionEntryPoints().glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    }
    m_texCoordArrays[unit] = address;
    SendClientArray(GLStateCache::kTexCoordArray + clientUnit, GL_TEXTURE_COORD_ARRAY, address);
    if (address && Send(GLStateCache::kTexCoordPointer + clientUnit, address))
        glTexCoordPointer(2, GL_FLOAT, 0, address);
}

void OGLRenderer::SetIndexArray32(const std::uint32_t* address)
{
    m_indexArray = address;
    m_index16 = false;
}

void OGLRenderer::SetIndexArray16(const std::uint16_t* address)
{
    m_indexArray = address;
    m_index16 = true;
}

void OGLRenderer::Draw(int count)
{
    m_elementCount = count;
    m_firstElement = 0;
    DrawRange(0, count - 1);
}

void OGLRenderer::DrawRange(int first, int last)
{
    m_firstElement = first;
    m_lastElement = last;
    m_elementCount = last - first + 1;
    bool drawable = false;
    const GLenum mode = PrimitiveMode(m_primitiveKind, drawable);
    if (m_vertexArray && m_elementCount > 0 && drawable) {
        Measured(m_primitiveKind, [&] {
            if (m_indexArray) {
                const std::size_t width = m_index16 ? 2 : 4;
                const auto* indices = static_cast<const std::uint8_t*>(m_indexArray) + width * first;
                glDrawElements(mode, m_elementCount, m_index16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices);
            } else {
                glDrawArrays(mode, first, m_elementCount);
            }
        });
        // A draw from a colour array leaves OpenGL's current colour undefined.
        if (m_colorArray)
            m_sent.Forget(GLStateCache::kColor);
    }
    m_elementCount = 0;
    m_firstElement = 0;
    m_lastElement = 0;
}

void OGLRenderer::DrawPrimitives(int kind, int firstVertex, int primitiveCount)
{
    bool drawable = false;
    const GLenum mode = PrimitiveMode(kind, drawable);
    if (!drawable)
        return;
    Measured(kind, [&] { glDrawArrays(mode, firstVertex, VertexCount(kind, primitiveCount)); });
    if (m_colorArray)
        m_sent.Forget(GLStateCache::kColor);
}

void OGLRenderer::DrawIndexBuffer(int kind, int firstIndex, int primitiveCount)
{
    bool drawable = false;
    const GLenum mode = PrimitiveMode(kind, drawable);
    if (!drawable || !m_indexBuffer)
        return;
    const bool wide = m_indexBuffer->IsIndex32();
    const auto* address = static_cast<const std::uint8_t*>(m_indexBuffer->GetData()) + firstIndex * (wide ? 4 : 2);
    Measured(kind, [&] {
        glDrawElements(mode, VertexCount(kind, primitiveCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, address);
    });
    // The buffers' own arrays may hold colours.
    m_sent.Forget(GLStateCache::kColor);
}

void OGLRenderer::SetVertexBuffer(int slot, BufferObject* buffer)
{
    if (slot < 0 || slot >= 16)
        return;
    if (m_vertexBuffers[slot])
        m_vertexBuffers[slot]->Unbind();
    m_vertexBuffers[slot] = buffer;
    if (buffer)
        buffer->Bind();
    // A buffer binding changes what the array addresses mean.
    ForgetArrayPointers();
}

void OGLRenderer::SetIndexBuffer(BufferObject* buffer)
{
    if (m_indexBuffer)
        m_indexBuffer->Unbind();
    m_indexBuffer = buffer;
    if (buffer)
        buffer->Bind();
    ForgetArrayPointers();
}

void OGLRenderer::DrawRectangle(float x1, float y1, float x2, float y2)
{
    Measured(kTriangles, [&] { glRectf(x1, y1, x2, y2); });
}

void OGLRenderer::EnableLineStipple(bool enabled)
{
    m_lineStippleEnabled = enabled;
    SendSwitch(GLStateCache::kLineStipple, GL_LINE_STIPPLE, enabled);
}

void OGLRenderer::SetLineStipplePattern(std::uint16_t pattern)
{
    m_lineStipplePattern = pattern;
    if (Send(GLStateCache::kLineStipplePattern, m_lineStippleFactor, pattern))
        glLineStipple(m_lineStippleFactor, pattern);
}

void OGLRenderer::SetLineStippleFactor(int factor)
{
    m_lineStippleFactor = factor;
    if (Send(GLStateCache::kLineStipplePattern, factor, m_lineStipplePattern))
        glLineStipple(factor, m_lineStipplePattern);
}

// ---------------------------------------------------------------------------------------------
// Raster commands, presentation, read-back

void OGLRenderer::DrawSurface(Surface* surface, int destinationX, int destinationY, int sourceX, int sourceY,
                              int width, int height, bool flipHorizontally, bool flipVertically)
{
    if (!surface)
        return;
    m_rasterCommands.emplace_back(VW_NEW(Internal_OGLRenderer) DrawSurfaceCommand(
        surface, destinationX, destinationY, sourceX, sourceY, width, height, flipHorizontally, flipVertically));
}

void OGLRenderer::Present()
{
    StampDrawingCall();
    if (!m_rasterCommands.empty()) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluOrtho2D(0, m_viewport.width, 0, m_viewport.height);
        DepthBufferState saved;
        GetDepthBuffer(saved);
        DepthBufferState off;
        off.comparison = 1;
        off.testEnabled = false;
        off.writeEnabled = false;
        SetDepthBuffer(off);
        for (const Core::Ptr<RasterCommand>& command : m_rasterCommands)
            command->Execute(*this);
        SetDepthBuffer(saved);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        m_sent.Forget(GLStateCache::kMatrixMode);
        m_rasterCommands.clear();
    }
    if (m_parameters.window)
        SDL_GL_SwapWindow(m_parameters.window);
    // What the back buffer holds after a swap is not known.
    m_colorBufferClear = false;
    StampPresentEnd();
}

void OGLRenderer::ReadPixels(std::vector<std::uint8_t>& buffer)
{
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (alignment < 1)
        alignment = 1;
    const int width = std::max(0, m_parameters.width);
    const int height = std::max(0, m_parameters.height);
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + alignment - 1) / alignment * alignment;
    buffer.assign(row * height, 0);
    if (buffer.empty())
        return;
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, buffer.data());
}

DrawSurfaceCommand::DrawSurfaceCommand(Surface* surface, int destinationX, int destinationY, int sourceX,
                                       int sourceY, int width, int height, bool flipHorizontally,
                                       bool flipVertically)
    : m_destinationX(destinationX), m_destinationY(destinationY), m_sourceX(sourceX), m_sourceY(sourceY),
      m_width(width), m_height(height), m_flipHorizontally(flipHorizontally), m_flipVertically(flipVertically)
{
    m_surface = surface;
}

DrawSurfaceCommand::~DrawSurfaceCommand() = default;

void DrawSurfaceCommand::Execute(IRenderer& renderer)
{
    const int surfaceWidth = m_surface->GetWidth();
    const int surfaceHeight = m_surface->GetHeight();
    int sourceX = m_sourceX;
    int sourceY = m_sourceY;
    // A source origin outside the surface would make OpenGL read outside the pixel vector.
    if (sourceX < 0 || sourceY < 0 || sourceX >= surfaceWidth || sourceY >= surfaceHeight)
        return;
    const int width = std::min(m_width, surfaceWidth - sourceX);
    const int height = std::min(m_height, surfaceHeight - sourceY);

    const ViewportParameters& viewport = static_cast<OGLRenderer&>(renderer).GetStoredViewport();
    const int dx0 = m_destinationX, dy0 = m_destinationY, dx1 = dx0 + width, dy1 = dy0 + height;
    const int ix0 = std::max(dx0, 0), iy0 = std::max(dy0, 0);
    const int ix1 = std::min(dx1, viewport.width), iy1 = std::min(dy1, viewport.height);
    if (ix1 - ix0 <= 0 || iy1 - iy0 <= 0)
        return;
    const int cw = ix1 - ix0, ch = iy1 - iy0;
    sourceX += ix0 - dx0;
    sourceY += iy0 - dy0;

    int rasterX = ix0, rasterY = iy0;
    float zoomX = 1.0f, zoomY = 1.0f;
    if (m_flipHorizontally) {
        rasterX = ix0 + cw;
        zoomX = -1.0f;
    }
    if (m_flipVertically) {
        rasterY = iy0 + ch;
        zoomY = -1.0f;
    }

    GLint alignment, rowLength, skipPixels, skipRows;
    GLfloat savedZoomX, savedZoomY;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    glGetFloatv(GL_ZOOM_X, &savedZoomX);
    glGetFloatv(GL_ZOOM_Y, &savedZoomY);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, surfaceWidth);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, sourceX);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, sourceY);
    glPixelZoom(zoomX, zoomY);
    glRasterPos2i(rasterX, rasterY);
    glDrawPixels(cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, m_surface->GetPixels());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
    glPixelZoom(savedZoomX, savedZoomY);
    glRasterPos2i(0, 0);
}

// ---------------------------------------------------------------------------------------------
// Free functions

Core::Ptr<IRenderer> CreateRenderer(const RenderingParameters& parameters)
{
    auto* renderer = VW_NEW(Internal_OGLRenderer) OGLRenderer(parameters);
    g_currentRenderer = renderer;
    return Core::Ptr<IRenderer>(renderer);
}

Core::Ptr<IRenderer> GetRenderer()
{
    return Core::Ptr<IRenderer>(g_currentRenderer);
}

bool IsExtensionSupported(const char* name)
{
    return g_currentRenderer && ContainsExtension(g_currentRenderer->GetGLExtensions(), name);
}

} // namespace Renderer
