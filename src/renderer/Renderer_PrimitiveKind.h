// Primitive kind codes shared by the renderer (Renderer_IRenderer.h), meshes, render items and
// screen objects; kept apart so that a header naming one needs nothing else of the renderer.
#pragma once

namespace Renderer {

enum PrimitiveKind : int {
    kPoints = 0,
    kLines = 1,
    kLineStrip = 2,
    kNoPrimitive = 3,
    kTriangles = 4,
    kTriangleStrip = 5,
    kTriangleFan = 6,
};

} // namespace Renderer
