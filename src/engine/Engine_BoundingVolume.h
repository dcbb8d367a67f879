// The box every scene node carries: a local box in the node's own space, the same corners in
// world space (refreshed by the node's update or draw), and a translucent cube mesh that shows it.
//
// Constructing a volume draws three values from the process's random generator for the cube's
// colour, so creating scene nodes shifts any seeded random sequence; copies draw nothing.
#pragma once

#include "core/Core_Object.h"
#include "math/Math_Box.h"
#include "math/Math_Color.h"
#include "math/Math_Matrix4x4.h"
#include "engine/Engine_Mesh.h"

namespace Engine {


class BoundingVolume {
public:
    BoundingVolume();
    // Both boxes copied; the debug mesh is cloned.
    BoundingVolume(const BoundingVolume& other);
    BoundingVolume& operator=(const BoundingVolume&) = delete;
    ~BoundingVolume();

    // Each world corner = matrix applied to the same local corner; centre and faces are kept.
    void Transform(const Math::Matrix4x4& matrix);
    // This world box becomes the box that also encloses other's world box.
    void MergeInto(const BoundingVolume& other);
    void SetLocalBox(const Math::Box& box);
    void CreateDebugMesh(const Math::Color& color);
    // Debug mesh vertex i = world corner i.
    void UpdateDebugMesh();
    Core::Ptr<Mesh> GetDebugMesh() const;

    const Math::Box& GetWorldBox() const { return m_worldBox; }
    Math::Box& GetWorldBox() { return m_worldBox; }
    const Math::Box& GetLocalBox() const { return m_localBox; }

private:
    Math::Box m_worldBox;
    Math::Box m_localBox;
    Core::Ptr<Mesh> m_debugMesh;
};

} // namespace Engine
