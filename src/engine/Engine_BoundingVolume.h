// The box every scene node carries: a local box in the node's own space, the same corners in
// world space (refreshed by the node's update or draw), and a translucent cube mesh that shows it.
//
// Constructing a volume draws three values from the process's random generator for the cube's
// colour, so creating scene nodes shifts any seeded random sequence; copies draw nothing.
//
// The cube is only drawn when a node shows its bounds, which almost none ever does, so the mesh is
// made at its first use (UpdateDebugMesh or GetDebugMesh) from the colour kept until then, holding
// what it would hold had it been made at once: a level of thousands of nodes builds no meshes.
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
    // Both boxes copied; the debug mesh is cloned (or, not made yet, its colour copied).
    BoundingVolume(const BoundingVolume& other);
    BoundingVolume& operator=(const BoundingVolume&) = delete;
    ~BoundingVolume();

    // Each world corner = matrix applied to the same local corner; centre and faces are kept.
    void Transform(const Math::Matrix4x4& matrix);
    // This world box becomes the box that also encloses other's world box.
    void MergeInto(const BoundingVolume& other);
    // Both boxes = box; a debug mesh already made shows it.
    void SetLocalBox(const Math::Box& box);
    // A new cube of this colour (made at first use), the boxes the cube of half-size 5.
    void CreateDebugMesh(const Math::Color& color);
    // Debug mesh vertex i = world corner i (the mesh made first if need be).
    void UpdateDebugMesh();
    // The debug mesh, made at the first call: its vertices are those of the last UpdateDebugMesh
    // or SetLocalBox, (0, 0, 0) before either.
    Core::Ptr<Mesh> GetDebugMesh();
    bool HasDebugMesh() const { return m_debugMesh.Get() != nullptr; }

    const Math::Box& GetWorldBox() const { return m_worldBox; }
    Math::Box& GetWorldBox() { return m_worldBox; }
    const Math::Box& GetLocalBox() const { return m_localBox; }

private:
    Mesh& MakeDebugMesh();
    void ShowWorldBox();

    Math::Box m_worldBox;
    Math::Box m_localBox;
    Core::Ptr<Mesh> m_debugMesh;
    Math::Color m_debugColor;
    // Before the mesh is made: whether SetLocalBox has set its vertices to the local box's corners.
    bool m_debugShowsLocalBox = false;
};

} // namespace Engine
