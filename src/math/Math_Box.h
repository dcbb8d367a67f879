// Box record: the bounding volume of scene nodes and meshes, and the enclosing box of a list of
// boxes.
#pragma once

#include <span>

#include "math/Math_Plane.h"
#include "math/Math_Vector3D.h"

namespace Math {

// Corner order of boxes made by EncloseBoxes: 0 (max x, max y, max z), 1 (min x, max y, max z),
// 2 (min x, max y, min z), 3 (max x, max y, min z), 4 (max x, min y, max z),
// 5 (min x, min y, max z), 6 (min x, min y, min z), 7 (max x, min y, min z).
// Faces: 0 top (+y), 1 bottom (-y), 2 front (+z), 3 back (-z), 4 right (+x), 5 left (-x), with
// outward normals whose length is the face's area.
class Box {
public:
    Vector3D centre;
    Vector3D corners[8];
    Plane faces[6];

    Box() = default;
};

// The box around every corner of every box, grown by margin on each side (a negative margin
// counts as 0); the centre ignores the margin. An empty list gives a zero box.
Box EncloseBoxes(std::span<const Box> boxes, float margin);

// EncloseBoxes of a and b through the process-wide two-entry merge buffer. Main thread only,
// between CreateBoxMergeBuffer and DestroyBoxMergeBuffer.
Box MergeBoxes(const Box& a, const Box& b, float margin);
void CreateBoxMergeBuffer();
void DestroyBoxMergeBuffer();

} // namespace Math
