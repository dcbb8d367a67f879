// What the render queue (Internal_RenderQueue.h) draws from: a draw request as it is filed into a
// list, and, while the frame savings are on, how each item of a list shows and where the list
// draws, worked out before the list is drawn. The kept-picture cache (Internal_KeptPictureCache.h)
// reads them too, to tell a list's leading run of large sprites.
#pragma once

#include <array>

#include "core/Core_Object.h"
#include "engine/Engine_Mesh.h"
#include "engine/Engine_QuadCoverage.h"
#include "math/Math_Color.h"
#include "math/Math_Matrix4x4.h"
#include "math/Math_Vector3D.h"
#include "renderer/Renderer_Effect.h"
#include "renderer/Renderer_IRenderer.h"
#include "renderer/Renderer_ITexture.h"
#include "renderer/Renderer_PrimitiveKind.h"
#include "renderer/Renderer_ScissorState.h"

namespace Engine {

// One world-space draw request, copied into the queue's lists.
struct RenderItem {
    Math::Matrix4x4 worldTransformation;
    Math::Matrix4x4 textureTransformation;
    Math::Color color{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Ptr<Renderer::Effect> effect;
    Core::Ptr<Mesh> mesh;
    Core::Ptr<Renderer::ITexture> texture;
    int primitiveKind = Renderer::kTriangles;
    // Used only by items without a mesh (lines and points).
    const Math::Vector3D* vertices = nullptr;
    float depthKey = 0.0f;
    // The mesh's draw range; -1 names none, and such an item is not queued.
    int rangeIndex = -1;
    int vertexCount = 0;
    // Blend factor codes, used only with particle blending.
    int sourceBlend = 6;
    int destinationBlend = 7;
    // Drawn with an identity view matrix.
    bool screenSpace = false;
    // Drawn as the queue's unit quad with its sprite effect and the item's texture.
    bool builtInQuad = false;
    bool overlay = false;
    // Drawn with the queue's particle effect set to the item's blend codes and texture.
    bool particleBlending = false;
    // A sprite's frame: the part of its quad that can show (not known for other items).
    QuadCoverage coverage;
};

// How an item shows, worked out before its list is drawn (savings on).
struct ItemView {
    bool skip = false;
    bool magnified = false;
    bool trimmed = false;
    bool solid = false;
    bool depthPasses = false;
    bool axisAligned = false;
    // Window pixels of the kept part of the quad: left, bottom, right, top.
    float box[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The scissor box the sprite is drawn in.
    Renderer::ScissorState scissor;
    // A sprite lying square on the window whose frame has strips is drawn once per strip
    // instead, in each strip's box (the boxes never overlap), unblended where it is solid.
    int stripCount = 0;
    std::array<Renderer::ScissorState, QuadCoverage::kMaxStrips> stripScissors{};
    std::array<bool, QuadCoverage::kMaxStrips> stripSolid{};
};

// Where the list being drawn draws (savings on).
struct DrawingArea {
    Renderer::ViewportParameters viewport;
    // Window pixels of the viewport within the list's scissor box: left, bottom, right, top.
    float box[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The list's own scissor box, back after the draws cut to boxes of their own.
    Renderer::ScissorState scissor;
    // The depth buffer held only the far value when the list began.
    bool depthBufferFar = false;
};

} // namespace Engine
