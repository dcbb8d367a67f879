// The fixed-function OpenGL 1.x renderer, the only Renderer::IRenderer.
//
// Construction order matters: parameters, full screen at start,
// pixel format, context, extension lists, capabilities, vertical sync, lighting model and hints,
// identity matrices, viewport, texture registry. The window-system pieces go through SDL: the
// pixel format is applied as SDL GL attributes, the context is an SDL GL context, the
// "window-system" extension list is the GLX string, buffer swaps and the swap interval are SDL's.
//
// OpenGL calls go through a record of what was last sent (Internal_GLStateCache.h): while the
// frame savings are on (Renderer_Measures.h) a call that would set what OpenGL already holds is left
// out. The shadow copy the getters read is kept exactly as before; only the OpenGL side is spared.
// Code that changes OpenGL state behind the renderer calls ForgetSentState.
//
// The class is defined in two files: Internal_OGLFrameSavings.cpp holds what serves the frame
// savings alone (what the buffers hold, the kept pictures, the sampling left out), and
// Internal_OGLRenderer.cpp everything else.
//
// Vertical sync: Linux drivers list their swap-control extension in the window-system (GLX) string,
// not in the GL one, so swap control is on when either list names a swap-control extension (or the
// context is EGL, where the swap interval is core). Under Xvfb there is none: the flag is kept and
// the swap interval is left alone.
#pragma once

#include "renderer/Internal_GLStateCache.h"
#include "renderer/Renderer_AdapterInformation.h"
#include "renderer/Renderer_CurrentColorState.h"
#include "renderer/Renderer_IRenderer.h"

#include <string>
#include <vector>

namespace Renderer {

class RasterCommand : public Core::Object {
public:
    const char* GetClassName() const override { return "Renderer::RasterCommand"; }
    virtual void Execute(IRenderer& renderer) = 0;
};

// Copies part of a surface to the screen at Present, clipped to the viewport.
class DrawSurfaceCommand : public RasterCommand {
public:
    DrawSurfaceCommand(Surface* surface, int destinationX, int destinationY, int sourceX, int sourceY, int width,
                       int height, bool flipHorizontally, bool flipVertically);
    ~DrawSurfaceCommand() override;
    const char* GetClassName() const override { return "Renderer::DrawSurfaceCommand"; }
    std::size_t GetSize() const override { return sizeof(DrawSurfaceCommand); }
    void Execute(IRenderer& renderer) override;

private:
    Core::Ptr<Surface> m_surface;
    int m_destinationX, m_destinationY, m_sourceX, m_sourceY, m_width, m_height;
    bool m_flipHorizontally, m_flipVertically;
};

// What the extension lists say the driver can do.
struct Capabilities {
    bool multitexture = false;
    bool swapControl = false;
};
// Multitexturing from "GL_ARB_multitexture" in the GL list; swap control as the banner says.
Capabilities DetectCapabilities(const std::vector<std::string>& glExtensions,
                                const std::vector<std::string>& windowSystemExtensions, bool eglContext);

class OGLRenderer : public IRenderer {
public:
    explicit OGLRenderer(const RenderingParameters& parameters);
    ~OGLRenderer() override;

    const char* GetClassName() const override { return "Renderer::OGLRenderer"; }
    std::size_t GetSize() const override { return sizeof(OGLRenderer); }

    void SetMaterial(const Material& state) override;
    void SetNormalizeNormals(const NormalizeNormalsState& state) override;
    void SetLighting(const LightingState& state) override;
    void SetTextureUnit7(const TextureUnit7State& state) override { SetTextureUnit(7, state); }
    void SetTextureUnit6(const TextureUnit6State& state) override { SetTextureUnit(6, state); }
    void SetTextureUnit5(const TextureUnit5State& state) override { SetTextureUnit(5, state); }
    void SetTextureUnit4(const TextureUnit4State& state) override { SetTextureUnit(4, state); }
    void SetTextureUnit3(const TextureUnit3State& state) override { SetTextureUnit(3, state); }
    void SetTextureUnit2(const TextureUnit2State& state) override { SetTextureUnit(2, state); }
    void SetTextureUnit1(const TextureUnit1State& state) override { SetTextureUnit(1, state); }
    void SetTextureUnit0(const TextureUnit0State& state) override { SetTextureUnit(0, state); }
    void SetLine(const LineState& state) override;
    void SetPoint(const PointState& state) override;
    void SetDithering(const DitheringState& state) override;
    void SetTriangleOffset(const TriangleOffsetState& state) override;
    void SetStencilBuffer(const StencilBufferState& state) override;
    void SetDepthBuffer(const DepthBufferState& state) override;
    void SetShading(const ShadingState& state) override;
    void SetFilling(const FillingState& state) override;
    void SetFog(const FogState& state) override;
    void SetCulling(const CullingState& state) override;
    void SetAlphaTesting(const AlphaTestingState& state) override;
    void SetAlphaBlending(const AlphaBlendingState& state) override;
    void SetScissor(const ScissorState& state) override;
    void SetColorMask(const ColorMaskState& state) override;

    void GetMaterial(Material& state) override { state = m_material; }
    void GetNormalizeNormals(NormalizeNormalsState& state) override { state = m_normalizeNormals; }
    void GetLighting(LightingState& state) override { state = m_lighting; }
    void GetTextureUnit7(TextureUnit7State& state) override { GetTextureUnit(7, state); }
    void GetTextureUnit6(TextureUnit6State& state) override { GetTextureUnit(6, state); }
    void GetTextureUnit5(TextureUnit5State& state) override { GetTextureUnit(5, state); }
    void GetTextureUnit4(TextureUnit4State& state) override { GetTextureUnit(4, state); }
    void GetTextureUnit3(TextureUnit3State& state) override { GetTextureUnit(3, state); }
    void GetTextureUnit2(TextureUnit2State& state) override { GetTextureUnit(2, state); }
    void GetTextureUnit1(TextureUnit1State& state) override { GetTextureUnit(1, state); }
    void GetTextureUnit0(TextureUnit0State& state) override { GetTextureUnit(0, state); }
    void GetLine(LineState& state) override { state = m_line; }
    void GetPoint(PointState& state) override { state = m_point; }
    void GetDithering(DitheringState& state) override { state = m_dithering; }
    void GetTriangleOffset(TriangleOffsetState& state) override { state = m_triangleOffset; }
    void GetStencilBuffer(StencilBufferState& state) override { state = m_stencilBuffer; }
    void GetDepthBuffer(DepthBufferState& state) override { state = m_depthBuffer; }
    void GetShading(ShadingState& state) override { state = m_shading; }
    void GetFilling(FillingState& state) override { state = m_filling; }
    void GetFog(FogState& state) override { state = m_fog; }
    void GetCulling(CullingState& state) override { state = m_culling; }
    void GetAlphaTesting(AlphaTestingState& state) override { state = m_alphaTesting; }
    void GetAlphaBlending(AlphaBlendingState& state) override { state = m_alphaBlending; }
    void GetScissor(ScissorState& state) override { state = m_scissor; }
    void GetColorMask(ColorMaskState& state) override { state = m_colorMask; }

    void SetTexture(int unit, ITexture* texture) override;
    Core::Ptr<ITexture> GetTexture(int unit) override;
    void SetLight(int index, Light* light) override;
    Core::Ptr<Light> GetLight(int index) override;
    Math::Vector4D GetTextureGenerationPlane() override { return m_textureGenerationPlane; }
    void SetCurrentColor(const Math::Color& color) override;
    Math::Color GetCurrentColor() override { return m_currentColor; }

    void SetVertexArray(const void* address) override;
    void SetNormalArray(const void* address) override;
    void SetColorArray(const void* address) override;
    void SetSecondaryColorArray(const void* address) override;
    void SetTexCoordArray(int unit, const void* address) override;
    void SetIndexArray32(const std::uint32_t* address) override;
    void SetIndexArray16(const std::uint16_t* address) override;
    void SetPrimitiveKind(int kind) override { m_primitiveKind = kind; }
    int GetPrimitiveKind() override { return m_primitiveKind; }
    void DrawRange(int first, int last) override;
    void Draw(int count) override;
    void DrawPrimitives(int kind, int firstVertex, int primitiveCount) override;
    void DrawIndexBuffer(int kind, int firstIndex, int primitiveCount) override;
    void SetVertexBuffer(int slot, BufferObject* buffer) override;
    void SetIndexBuffer(BufferObject* buffer) override;
    void DrawSurface(Surface* surface, int destinationX, int destinationY, int sourceX, int sourceY, int width,
                     int height, bool flipHorizontally, bool flipVertically) override;
    void DrawRectangle(float x1, float y1, float x2, float y2) override;
    void EnableLineStipple(bool enabled) override;
    bool IsLineStippleEnabled() override { return m_lineStippleEnabled; }
    void SetLineStipplePattern(std::uint16_t pattern) override;
    std::uint16_t GetLineStipplePattern() override { return m_lineStipplePattern; }
    void SetLineStippleFactor(int factor) override;
    int GetLineStippleFactor() override { return m_lineStippleFactor; }
    void Present() override;

    void SetViewport(const ViewportParameters& viewport) override;
    ViewportParameters GetViewport() override;
    void SetWorldMatrix(const Math::Matrix4x4& matrix) override;
    Math::Matrix4x4 GetWorldMatrix() override { return m_worldMatrix; }
    void SetViewMatrix(const Math::Matrix4x4& matrix) override;
    Math::Matrix4x4 GetViewMatrix() override { return m_viewMatrix; }
    void SetProjectionMatrix(const Math::Matrix4x4& matrix) override;
    Math::Matrix4x4 GetProjectionMatrix() override { return m_projectionMatrix; }
    void SetTextureMatrix(int unit, const Math::Matrix4x4& matrix) override;
    Math::Matrix4x4 GetTextureMatrix(int unit) override;
    bool Project(Math::Vector3D& out, const Math::Vector3D& objectPoint) override;
    bool UnProject(Math::Vector3D& out, const Math::Vector3D& windowPoint) override;
    void ClearColorBuffer(const Math::Color& color) override;
    void ClearDepthBuffer(float depth) override;
    void ClearStencilBuffer(int value) override;
    void Clear(const Math::Color& color, float depth, int stencil) override;
    void ReadPixels(std::vector<std::uint8_t>& buffer) override;
    void SetRenderingParameters(const RenderingParameters& parameters) override { m_parameters = parameters; }
    RenderingParameters GetRenderingParameters() override { return m_parameters; }
    RendererVersion GetVersion() override { return {0, 1, 0}; }
    void ToggleFullScreen() override;
    void EnableVSync(bool enabled) override;
    bool IsVSyncEnabled() override { return m_parameters.verticalSync; }

    // What the buffers hold and the kept pictures (Internal_OGLFrameSavings.cpp).
    bool IsDepthBufferFar() override { return m_depthBufferFar; }
    bool IsColorBufferClear(Math::Color& color) override;
    bool KeepPicture(const void* owner, int index) override;
    bool DrawKeptPicture(const void* owner, int index) override;
    void ForgetKeptPictures(const void* owner) override;

    // Read-only views for tools and tests.
    const std::vector<std::string>& GetGLExtensions() const { return m_glExtensions; }
    const std::vector<std::string>& GetGLUExtensions() const { return m_gluExtensions; }
    const std::vector<std::string>& GetWindowSystemExtensions() const { return m_windowSystemExtensions; }
    bool IsMultitextureSupported() const { return m_multitexture; }
    int GetTextureUnitCount() const { return m_textureUnitCount; }
    bool IsSwapControlSupported() const { return m_swapControl; }
    int GetActiveTextureUnit() const { return m_activeTextureUnit; }
    int GetPixelFormat() const { return m_pixelFormat; }
    const ViewportParameters& GetStoredViewport() const { return m_viewport; }

    // Forgets every value last sent to OpenGL, so that each setting is sent again: for code that
    // has changed OpenGL state without the renderer.
    void ForgetSentState() { m_sent.ForgetAll(); }
    // What textures change behind the renderer: an upload binds its new name on OpenGL's active
    // unit; a deletion unbinds the name from every unit.
    void NoteTextureBound();
    void NoteTextureDeleted(unsigned handle);

private:
    void ChoosePixelFormat();
    void CreateContext();
    void FillGLExtensions();
    void FillGLUExtensions();
    void FillWGLExtensions();
    void DetectCapabilities();
    void SetVSync();
    void LoadModelView();
    // Selection for the texture-unit states and SetTexture: unit K when multitexturing reaches it,
    // else unit 0 without an OpenGL call.
    void SelectUnit(int unit, int limit);
    void SetTextureUnit(int unit, const TexturingState& state);
    void GetTextureUnit(int unit, TexturingState& state) { state = m_textureUnits[unit]; }

    // The frame savings' own parts (Internal_OGLFrameSavings.cpp).
    // A texture's sampling parameters, left out where the texture's record says OpenGL holds them.
    void SendSampling(ITexture& texture, unsigned target, const TexturingState& state);
    // Before a draw: unit 0's mipmapped texture sampled with or without its mipmaps, as the
    // drawers' magnified hint says.
    void SyncMinification();
    // What a clear of the depth buffer to `depth` leaves of IsDepthBufferFar, and of the colour
    // buffer to `color` of IsColorBufferClear.
    void NoteDepthClear(float depth);
    void NoteColorClear(const Math::Color& color);
    // The scissor box, if on, holds the whole window.
    bool ScissorHoldsWindow() const;
    // Deletes every kept picture's texture, whoever kept it: before the context goes.
    void ReleaseKeptPictures();

    // The OpenGL side of the setters: each records its values and says whether they must go out.
    template <typename... Values>
    bool Send(int slot, const Values&... values);
    void SendSwitch(int slot, unsigned capability, bool on);
    void SendClientArray(int enabledSlot, unsigned array, const void* address);
    void LoadMatrix(unsigned mode, int slot, const float* matrix);
    void ForgetArrayPointers();
    // OpenGL's active texture unit (what the last selection sent), or -1 when not known.
    int OpenGLUnit() const;
    // The record of `base` for OpenGL's active unit, or none when that unit is not known or not
    // below `count`.
    int UnitSlot(int base, int count) const;
    // Every draw goes through here: smoothing set for its primitives, then the fill measures.
    template <typename DrawCall>
    void Measured(int kind, DrawCall&& draw);

    RenderingParameters m_parameters;
    bool m_multitexture = false;
    int m_textureUnitCount = 1;
    bool m_swapControl = false;
    Core::Ptr<ITexture> m_textures[32];
    Math::Matrix4x4 m_worldMatrix;
    Math::Matrix4x4 m_viewMatrix;
    Math::Matrix4x4 m_modelViewMatrix;
    Math::Matrix4x4 m_projectionMatrix;
    Math::Matrix4x4 m_textureMatrices[8];
    ViewportParameters m_viewport;
    int m_activeTextureUnit = 0;
    Core::Ptr<BufferObject> m_vertexBuffers[16];
    Core::Ptr<BufferObject> m_indexBuffer;
    const void* m_vertexArray = nullptr;
    const void* m_colorArray = nullptr;
    const void* m_secondaryColorArray = nullptr;
    const void* m_texCoordArrays[32] = {};
    const void* m_normalArray = nullptr;
    const void* m_indexArray = nullptr;
    bool m_index16 = false;
    int m_elementCount = 0;
    int m_firstElement = 0;
    int m_lastElement = 0;
    int m_primitiveKind = kTriangles;
    Math::Color m_currentColor{0.0f, 0.0f, 0.0f, 1.0f};
    Material m_material{0.2f, 0.2f, 0.2f, 1.0f, 0.8f, 0.8f, 0.8f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    Core::Ptr<Light> m_lights[8];
    std::vector<Core::Ptr<RasterCommand>> m_rasterCommands;
    Math::Vector4D m_textureGenerationPlane{0.0f, 0.0f, 0.0f, 0.0f};
    ColorMaskState m_colorMask;
    ScissorState m_scissor;
    AlphaBlendingState m_alphaBlending;
    AlphaTestingState m_alphaTesting;
    CullingState m_culling;
    FogState m_fog;
    FillingState m_filling;
    ShadingState m_shading;
    DepthBufferState m_depthBuffer;
    StencilBufferState m_stencilBuffer;
    TriangleOffsetState m_triangleOffset;
    DitheringState m_dithering;
    PointState m_point;
    LineState m_line;
    TexturingState m_textureUnits[8];
    LightingState m_lighting;
    NormalizeNormalsState m_normalizeNormals;
    int m_savedWindowX = 0;
    int m_savedWindowY = 0;
    bool m_lineStippleEnabled = false;
    std::uint16_t m_lineStipplePattern = 0xAAAA;
    int m_lineStippleFactor = 1;
    std::vector<std::string> m_glExtensions;
    std::vector<std::string> m_gluExtensions;
    std::vector<std::string> m_windowSystemExtensions;
    Core::Ptr<RenderingContext> m_context;
    int m_pixelFormat = 0;
    AdapterHolder m_adapter;
    GLStateCache m_sent;
    bool m_depthBufferFar = false;
    bool m_colorBufferClear = false;
    Math::Color m_clearColor;
    // The kept pictures: an OpenGL texture of the window's size each.
    struct KeptPicture {
        const void* owner = nullptr;
        int index = 0;
        unsigned handle = 0;
        int width = 0;
        int height = 0;
    };
    std::vector<KeptPicture> m_keptPictures;
};

// For the textures: what their uploads and deletions change behind the current renderer.
void NoteTextureBound();
void NoteTextureDeleted(unsigned handle);

} // namespace Renderer
