// Outline circles: a leaf that draws a list of line segments in one colour (a polygon of segments
// every `step` degrees). No frustum test.
#pragma once

#include <vector>

#include "engine/Engine_Node.h"
#include "math/Math_Color.h"
#include "math/Math_Vector3D.h"

namespace Engine {

// Appends the segments of a line-list shape as a render item without a mesh (kind 1).
void SubmitLineList(const Node& node, const std::vector<Math::Vector3D>& vertices, const Math::Color& color,
                    float opacity);

class Circle : public Node {
public:
    // step in whole degrees; the framework uses 5.
    Circle(float radius, int step);
    Circle(const Circle& other);

    Core::Object* Clone() override;

    void Update(float dt) override;
    void Render(const Math::Frustum& frustum) override;
    void SubmitToRenderQueue() override;
    void SubmitTree() override { SubmitToRenderQueue(); }

    // Segments from (r, 0, 0) around to the largest multiple of step not above 360 degrees; the
    // first segment is degenerate. A step below 1 is taken as 1.
    void Tessellate(float radius, int step);

    const std::vector<Math::Vector3D>& GetVertices() const { return m_vertices; }
    void SetModulationColor(const Math::Color& color) { m_color = color; }
    const Math::Color& GetModulationColor() const { return m_color; }
    void SetOpacity(float opacity) { m_opacity = opacity; }
    float GetOpacity() const { return m_opacity; }

private:
    std::vector<Math::Vector3D> m_vertices;
    Math::Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    float m_opacity = 1.0f;
};

} // namespace Engine
