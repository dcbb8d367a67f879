/*
 * Builds an axis-aligned box from the corners of other boxes: a scan finds the extremes, the
 * margin widens them, and the corners and face planes follow from those six numbers. Merging two
 * boxes runs the same code on a pair first copied into a process-wide buffer. That buffer is meant
 * to be created before the first merge and lasts until it is destroyed.
 */
#include "math/Math_Box.h"

#include <array>
#include <cassert>
#include <optional>

namespace Math {

namespace {

// Two boxes: held by value, present only between CreateBoxMergeBuffer and DestroyBoxMergeBuffer.
std::optional<std::array<Box, 2>> g_boxMergeBuffer;

// The order of the edges decides which way the normal points: swapping edgeA and edgeB would turn
// the face inward.
void SetFace(Plane& face, const Vector3D& origin, const Vector3D& edgeA, const Vector3D& edgeB)
{
    face.SetPointNormal(origin, CrossProduct(edgeA - origin, edgeB - origin));
}

} // namespace

Box EncloseBoxes(std::span<const Box> boxes, float margin)
{
    Box result;
    if (boxes.empty())
        return result;
    if (margin < 0.0f)
        margin = 0.0f;

    // The scan starts from a real corner. Started from zero, boxes lying between x = 5 and x = 7
    // would get a minimum of 0.
    Vector3D minimum = boxes[0].corners[0];
    Vector3D maximum = minimum;
    for (const Box& box : boxes) {
        for (const Vector3D& corner : box.corners) {
            if (corner.x > maximum.x)
                maximum.x = corner.x;
            if (corner.x < minimum.x)
                minimum.x = corner.x;
            if (corner.y > maximum.y)
                maximum.y = corner.y;
            if (corner.y < minimum.y)
                minimum.y = corner.y;
            if (corner.z > maximum.z)
                maximum.z = corner.z;
            if (corner.z < minimum.z)
                minimum.z = corner.z;
        }
    }

    result.centre = Vector3D((minimum.x + maximum.x) / 2.0f, (minimum.y + maximum.y) / 2.0f,
                             (minimum.z + maximum.z) / 2.0f);

    // With x from 2 to 6 and a margin of 1, x0 is 1 and x1 is 7, while centre.x stays 4.
    const float x1 = maximum.x + margin;
    const float y1 = maximum.y + margin;
    const float z1 = maximum.z + margin;
    const float x0 = minimum.x - margin;
    const float y0 = minimum.y - margin;
    const float z0 = minimum.z - margin;
    Vector3D* c = result.corners;
    c[0] = Vector3D(x1, y1, z1);
    c[1] = Vector3D(x0, y1, z1);
    c[2] = Vector3D(x0, y1, z0);
    c[3] = Vector3D(x1, y1, z0);
    c[4] = Vector3D(x1, y0, z1);
    c[5] = Vector3D(x0, y0, z1);
    c[6] = Vector3D(x0, y0, z0);
    c[7] = Vector3D(x1, y0, z0);

    SetFace(result.faces[0], c[0], c[3], c[1]);
    SetFace(result.faces[1], c[4], c[5], c[7]);
    SetFace(result.faces[2], c[4], c[0], c[5]);
    SetFace(result.faces[3], c[6], c[2], c[7]);
    SetFace(result.faces[4], c[4], c[7], c[0]);
    SetFace(result.faces[5], c[5], c[1], c[6]);
    return result;
}

Box MergeBoxes(const Box& a, const Box& b, float margin)
{
    assert(g_boxMergeBuffer && "MergeBoxes called outside CreateBoxMergeBuffer/DestroyBoxMergeBuffer");
    // Where NDEBUG removes the assert, a local pair gives the same result without the buffer.
    if (!g_boxMergeBuffer) {
        const Box pair[2] = {a, b};
        return EncloseBoxes(pair, margin);
    }
    (*g_boxMergeBuffer)[0] = a;
    (*g_boxMergeBuffer)[1] = b;
    return EncloseBoxes(*g_boxMergeBuffer, margin);
}

void CreateBoxMergeBuffer()
{
    // Calls are not counted: a second create keeps the buffer, and a single destroy then ends it.
    if (!g_boxMergeBuffer)
        g_boxMergeBuffer.emplace();
}

void DestroyBoxMergeBuffer()
{
    g_boxMergeBuffer.reset();
}

} // namespace Math
