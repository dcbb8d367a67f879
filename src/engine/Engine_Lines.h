// Line lists: a leaf that draws segments (two vertices each) in one colour. No frustum test.
#pragma once

#include <vector>

#include "engine/Engine_Node.h"
#include "math/Math_Color.h"
#include "math/Math_Vector3D.h"

namespace Engine {

class Lines : public Node {
public:
    Lines() = default;
    // Vertices copied; colour white and opacity 1 (owners push theirs before every draw).
    Lines(const Lines& other);

    Core::Object* Clone() override;

    void Update(float dt) override;
    void Render(const Math::Frustum& frustum) override;
    void SubmitToRenderQueue() override;
    void SubmitTree() override { SubmitToRenderQueue(); }

    void AddSegment(const Math::Vector3D& start, const Math::Vector3D& end);
    int GetSegmentCount() const { return static_cast<int>(m_vertices.size() / 2); }
    // Segment i must exist; out-of-range indexes are ignored (setters) or give the origin.
    void SetSegmentStart(int i, const Math::Vector3D& point);
    Math::Vector3D GetSegmentStart(int i) const;
    void SetSegmentEnd(int i, const Math::Vector3D& point);
    Math::Vector3D GetSegmentEnd(int i) const;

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
