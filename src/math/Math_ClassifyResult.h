// Result codes of every shape classification: the Math shapes, the frustum test and the 2D
// collision engine all return these. The values are fixed: scripts and saved results see them
// as plain integers.
#pragma once

namespace Math {

enum ClassifyResult : int {
    // The shapes cross in one point (written), a point lies on the shape, or (line against a
    // circle) the two crossing points were written.
    ClassifyCrossing = 0,
    ClassifyNoIntersection = 1,
    // A point outside a circle, circles apart, a box outside a frustum.
    ClassifyOutside = 2,
    // A point inside a circle, this circle inside the other, a box inside a frustum.
    ClassifyInside = 3,
    ClassifyFront = 8,
    ClassifyBack = 9,
    ClassifyTangent = 13,
    ClassifyOneIntersection = 14,
    ClassifyTwoIntersections = 15,
    // Collinear and overlapping, or identical circles.
    ClassifyCollinearOverlapping = 19,
    ClassifyParallel = 20,
    ClassifyCollinearDisjoint = 21,
    ClassifyRaysOverlapInSegment = 22,
    ClassifyRaysOverlapInRay = 23,
    // The other circle lies inside this one.
    ClassifyContains = 26,
    ClassifyTouchInside = 27,
    ClassifyTouchOutside = 28,
};

} // namespace Math
