// The renderer interface: everything that draws goes through one Renderer::IRenderer, whose only
// implementation is the fixed-function OpenGL renderer (Internal_OGLRenderer). The renderer keeps
// a shadow copy of every setting it makes: getters return that copy without asking OpenGL (the
// viewport excepted), setters always issue their OpenGL calls, and OpenGL errors are not checked.
// All operations run on the main thread with the renderer's context current.
#pragma once

#include "core/Core_Object.h"
#include "math/Math_Color.h"
#include "math/Math_Matrix4x4.h"
#include "math/Math_Vector3D.h"
#include "math/Math_Vector4D.h"
#include "renderer/Renderer_AlphaBlendingState.h"
#include "renderer/Renderer_AlphaTestingState.h"
#include "renderer/Renderer_ColorMaskState.h"
#include "renderer/Renderer_CullingState.h"
#include "renderer/Renderer_DepthBufferState.h"
#include "renderer/Renderer_DitheringState.h"
#include "renderer/Renderer_FillingState.h"
#include "renderer/Renderer_FogState.h"
#include "renderer/Renderer_LightingState.h"
#include "renderer/Renderer_LineState.h"
#include "renderer/Renderer_MaterialState.h"
#include "renderer/Renderer_NormalizeNormalsState.h"
#include "renderer/Renderer_PointState.h"
#include "renderer/Renderer_PrimitiveKind.h"
#include "renderer/Renderer_ScissorState.h"
#include "renderer/Renderer_ShadingState.h"
#include "renderer/Renderer_StencilBufferState.h"
#include "renderer/Renderer_TexturingState.h"
#include "renderer/Renderer_TriangleOffsetState.h"

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace Renderer {

class ITexture;
class Light;
class Surface;
class BufferObject;

struct ViewportParameters {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float nearValue = 0.0f;
    float farValue = 1.0f;

    bool operator==(const ViewportParameters&) const = default;
};

// What the renderer is made for. The window is the SDL window the application draws into (the
// renderer needs nothing of the window but its native handle); it is not owned.
struct RenderingParameters {
    RenderingParameters() = default;
    // Refresh rate and colour bits from the desktop's current display mode, 24 depth bits, 8 stencil
    // bits, no multisampling, no window, windowed, no vertical sync.
    RenderingParameters(int widthValue, int heightValue);

    int width = 0;
    int height = 0;
    int refreshRate = 0;
    int multisampleCount = 0;
    int colorBits = 32;
    int depthBits = 24;
    int stencilBits = 8;
    SDL_Window* window = nullptr;
    bool fullScreen = false;
    bool verticalSync = false;
};

// The renderer's version triple (0, 1, 0).
struct RendererVersion {
    int major = 0;
    int minor = 1;
    int revision = 0;
};

class IRenderer : public Core::Object {
public:
    const char* GetClassName() const override { return "Renderer::IRenderer"; }

    // Render states: 25 setters, then 25 getters, in the same order of kinds.
    virtual void SetMaterial(const Material& state) = 0;
    virtual void SetNormalizeNormals(const NormalizeNormalsState& state) = 0;
    virtual void SetLighting(const LightingState& state) = 0;
    virtual void SetTextureUnit7(const TextureUnit7State& state) = 0;
    virtual void SetTextureUnit6(const TextureUnit6State& state) = 0;
    virtual void SetTextureUnit5(const TextureUnit5State& state) = 0;
    virtual void SetTextureUnit4(const TextureUnit4State& state) = 0;
    virtual void SetTextureUnit3(const TextureUnit3State& state) = 0;
    virtual void SetTextureUnit2(const TextureUnit2State& state) = 0;
    virtual void SetTextureUnit1(const TextureUnit1State& state) = 0;
    virtual void SetTextureUnit0(const TextureUnit0State& state) = 0;
    virtual void SetLine(const LineState& state) = 0;
    virtual void SetPoint(const PointState& state) = 0;
    virtual void SetDithering(const DitheringState& state) = 0;
    virtual void SetTriangleOffset(const TriangleOffsetState& state) = 0;
    virtual void SetStencilBuffer(const StencilBufferState& state) = 0;
    virtual void SetDepthBuffer(const DepthBufferState& state) = 0;
    virtual void SetShading(const ShadingState& state) = 0;
    virtual void SetFilling(const FillingState& state) = 0;
    virtual void SetFog(const FogState& state) = 0;
    virtual void SetCulling(const CullingState& state) = 0;
    virtual void SetAlphaTesting(const AlphaTestingState& state) = 0;
    virtual void SetAlphaBlending(const AlphaBlendingState& state) = 0;
    virtual void SetScissor(const ScissorState& state) = 0;
    virtual void SetColorMask(const ColorMaskState& state) = 0;

    virtual void GetMaterial(Material& state) = 0;
    virtual void GetNormalizeNormals(NormalizeNormalsState& state) = 0;
    virtual void GetLighting(LightingState& state) = 0;
    virtual void GetTextureUnit7(TextureUnit7State& state) = 0;
    virtual void GetTextureUnit6(TextureUnit6State& state) = 0;
    virtual void GetTextureUnit5(TextureUnit5State& state) = 0;
    virtual void GetTextureUnit4(TextureUnit4State& state) = 0;
    virtual void GetTextureUnit3(TextureUnit3State& state) = 0;
    virtual void GetTextureUnit2(TextureUnit2State& state) = 0;
    virtual void GetTextureUnit1(TextureUnit1State& state) = 0;
    virtual void GetTextureUnit0(TextureUnit0State& state) = 0;
    virtual void GetLine(LineState& state) = 0;
    virtual void GetPoint(PointState& state) = 0;
    virtual void GetDithering(DitheringState& state) = 0;
    virtual void GetTriangleOffset(TriangleOffsetState& state) = 0;
    virtual void GetStencilBuffer(StencilBufferState& state) = 0;
    virtual void GetDepthBuffer(DepthBufferState& state) = 0;
    virtual void GetShading(ShadingState& state) = 0;
    virtual void GetFilling(FillingState& state) = 0;
    virtual void GetFog(FogState& state) = 0;
    virtual void GetCulling(CullingState& state) = 0;
    virtual void GetAlphaTesting(AlphaTestingState& state) = 0;
    virtual void GetAlphaBlending(AlphaBlendingState& state) = 0;
    virtual void GetScissor(ScissorState& state) = 0;
    virtual void GetColorMask(ColorMaskState& state) = 0;

    // Units 0 to 31; binding does not switch texturing on (that is the unit's state).
    virtual void SetTexture(int unit, ITexture* texture) = 0;
    virtual Core::Ptr<ITexture> GetTexture(int unit) = 0;
    // Lights 0 to 7.
    virtual void SetLight(int index, Light* light) = 0;
    virtual Core::Ptr<Light> GetLight(int index) = 0;
    virtual Math::Vector4D GetTextureGenerationPlane() = 0;
    virtual void SetCurrentColor(const Math::Color& color) = 0;
    virtual Math::Color GetCurrentColor() = 0;

    // Client arrays: the caller keeps them alive and unchanged until the draws that use them.
    virtual void SetVertexArray(const void* address) = 0;
    virtual void SetNormalArray(const void* address) = 0;
    virtual void SetColorArray(const void* address) = 0;
    virtual void SetSecondaryColorArray(const void* address) = 0;
    virtual void SetTexCoordArray(int unit, const void* address) = 0;
    virtual void SetIndexArray32(const std::uint32_t* address) = 0;
    virtual void SetIndexArray16(const std::uint16_t* address) = 0;
    virtual void SetPrimitiveKind(int kind) = 0;
    virtual int GetPrimitiveKind() = 0;
    virtual void DrawRange(int first, int last) = 0;
    virtual void Draw(int count) = 0;
    virtual void DrawPrimitives(int kind, int firstVertex, int primitiveCount) = 0;
    virtual void DrawIndexBuffer(int kind, int firstIndex, int primitiveCount) = 0;
    virtual void SetVertexBuffer(int slot, BufferObject* buffer) = 0;
    virtual void SetIndexBuffer(BufferObject* buffer) = 0;
    // Queued until Present, which draws it over the finished frame.
    virtual void DrawSurface(Surface* surface, int destinationX, int destinationY, int sourceX, int sourceY,
                             int width, int height, bool flipHorizontally, bool flipVertically) = 0;
    virtual void DrawRectangle(float x1, float y1, float x2, float y2) = 0;
    virtual void EnableLineStipple(bool enabled) = 0;
    virtual bool IsLineStippleEnabled() = 0;
    virtual void SetLineStipplePattern(std::uint16_t pattern) = 0;
    virtual std::uint16_t GetLineStipplePattern() = 0;
    virtual void SetLineStippleFactor(int factor) = 0;
    virtual int GetLineStippleFactor() = 0;
    virtual void Present() = 0;

    virtual void SetViewport(const ViewportParameters& viewport) = 0;
    // Read back from OpenGL, not from the stored record.
    virtual ViewportParameters GetViewport() = 0;
    virtual void SetWorldMatrix(const Math::Matrix4x4& matrix) = 0;
    virtual Math::Matrix4x4 GetWorldMatrix() = 0;
    virtual void SetViewMatrix(const Math::Matrix4x4& matrix) = 0;
    virtual Math::Matrix4x4 GetViewMatrix() = 0;
    virtual void SetProjectionMatrix(const Math::Matrix4x4& matrix) = 0;
    virtual Math::Matrix4x4 GetProjectionMatrix() = 0;
    virtual void SetTextureMatrix(int unit, const Math::Matrix4x4& matrix) = 0;
    virtual Math::Matrix4x4 GetTextureMatrix(int unit) = 0;
    virtual bool Project(Math::Vector3D& out, const Math::Vector3D& objectPoint) = 0;
    virtual bool UnProject(Math::Vector3D& out, const Math::Vector3D& windowPoint) = 0;
    virtual void ClearColorBuffer(const Math::Color& color) = 0;
    virtual void ClearDepthBuffer(float depth) = 0;
    virtual void ClearStencilBuffer(int value) = 0;
    virtual void Clear(const Math::Color& color, float depth, int stencil) = 0;
    // The back buffer, bottom row first, 3 bytes per pixel, rows padded to 4 bytes. The buffer is
    // sized to fit.
    virtual void ReadPixels(std::vector<std::uint8_t>& buffer) = 0;
    virtual void SetRenderingParameters(const RenderingParameters& parameters) = 0;
    virtual RenderingParameters GetRenderingParameters() = 0;
    virtual RendererVersion GetVersion() = 0;
    virtual void ToggleFullScreen() = 0;
    virtual void EnableVSync(bool enabled) = 0;
    virtual bool IsVSyncEnabled() = 0;

    // What the drawers may use to spare fill while the frame savings are on (Renderer_Measures.h).
    // The renderer keeps track either way; whether to use it is the drawers' choice.
    // - True while every value of the depth buffer is the far value 1: a clear to 1 covered the
    //   whole buffer with depth writing on, and no draw has tested and written depth since. A draw
    //   that tests "less" without writing, all of whose fragments lie nearer than 1, then passes the
    //   test everywhere.
    virtual bool IsDepthBufferFar() = 0;
    // - True while the colour buffer holds one colour all over: a clear of the whole window with
    //   every channel written, and no draw since (a Present leaves the back buffer unknown).
    //   `color` is then the colour it was cleared to.
    virtual bool IsColorBufferClear(Math::Color& color) = 0;
    // - Kept pictures, for a drawer that draws the same bottom layers frame after frame: a copy of
    //   the whole window's colour buffer as it stands, and later that copy drawn back over the whole
    //   window pixel for pixel (without blending, tests, depth writes or filtering, so every pixel
    //   gets exactly the kept colour; the depth and stencil buffers are left alone). Each drawer
    //   keeps its pictures under its own address and an index of its choosing. Keep answers false
    //   where the renderer cannot keep one (no texture of the window's size), Draw where there is no
    //   picture under that name of the window's present size. Every OpenGL setting is the same after
    //   either as before. The fill measures name a kept picture's draws kKeptPictureName.
    virtual bool KeepPicture(const void* owner, int index) = 0;
    virtual bool DrawKeptPicture(const void* owner, int index) = 0;
    virtual void ForgetKeptPictures(const void* owner) = 0;
};

// Makes the renderer and the current renderer; returns it counted.
Core::Ptr<IRenderer> CreateRenderer(const RenderingParameters& parameters);
// The current renderer (null before any was made). The pointer is not cleared when the renderer
// goes: nothing may use it after the application has released its renderer.
Core::Ptr<IRenderer> GetRenderer();
// True when the current renderer's GL extension list holds exactly this name.
bool IsExtensionSupported(const char* name);

} // namespace Renderer
