// The geometry of the collision pass's shape tests, as functions of plain values: the shapes at
// the start and at the end of a sub-step (and, where a held point's path matters, how the moving
// object turns and travels) go in, and a short list of what was found comes out. Nothing here
// knows a collision object or a result record; the pair and static tests of DynamicObject turn
// the lists into records, in the order the list gives them.
//
// Choices the geometry leaves open: a shape (or point) whose path over a sub-step has zero
// length finds nothing, since its fraction would not be a number. A degenerate segment (ends
// closer than 0.0005) keeps its raw direction, so its normals come out short rather than unit;
// its contacts are still reported.
#pragma once

#include <array>
#include <cstdint>

#include "math/Math_Circle2D.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Vector2D.h"

namespace Collision2D {

// Turns p about the origin by degrees (counter-clockwise, y up).
Math::Vector2D RotatePoint(const Math::Vector2D& p, float degrees);

namespace Sweep {

// How an object moves over a whole frame: from (oldPosition, oldOrientation) by displacement and
// a turn of rotation degrees about its local origin. t is the fraction of the frame.
struct FrameMotion {
    Math::Point2D oldPosition;
    float oldOrientation = 0.0f;
    Math::Vector2D displacement;
    float rotation = 0.0f;

    // A local point placed at time t.
    Math::Point2D AtTime(const Math::Point2D& p, float t) const;
    // A point relative to the object carried by the motion over a time t, and back.
    Math::Point2D ByDelta(const Math::Point2D& p, float t) const;
    Math::Point2D ByNegativeDelta(const Math::Point2D& p, float t) const;
};

// The moving object over one sub-step of `step` (a share of the frame): held points' paths are
// seen from its position at the sub-step's end, `pivot`.
struct SubStep {
    FrameMotion motion;
    float step = 1.0f;
    Math::Point2D pivot;

    // The path of a held point q over the sub-step, seen from the moving object.
    Math::Vector2D RelativePath(const Math::Point2D& q) const;
    // p carried with the object over a time t, turning about `about`.
    Math::Point2D CarryBy(const Math::Point2D& p, const Math::Point2D& about, float t) const;
};

struct SweptContact {
    Math::Point2D point;
    Math::Vector2D normal;
    // Negative before the shapes meet; records keep it at 0 or more.
    float penetration = 0.0f;
};

enum class ContactEvent : std::uint8_t {
    // The shapes meet at fraction `value` of the sub-step.
    Crossing,
    // The shapes already overlap where the motion starts, `value` deep.
    Overlap,
    // The shapes touch at the sub-step's end.
    Touching,
    // Touching along a held segment, kept beside what the sub-step recorded before.
    SegmentTouching,
    // An overlap found by the segment-against-segment probes (as deep as the best still counts).
    SegmentOverlap,
    // A segment lying flat on the other, meeting at fraction `value`: two contacts at once.
    Flat,
};

struct Contact {
    ContactEvent event = ContactEvent::Crossing;
    float value = 0.0f;
    SweptContact first;
    // Flat only.
    SweptContact second;
};

// What one test found, in the order found. `approached` tells that some probe saw the shapes
// moving toward each other, `hit` that some probe found a crossing (each such crossing is also
// listed, as a Crossing or Flat).
class Contacts {
public:
    // The most any one test lists (the segment-against-segment test: seven).
    static constexpr int kCapacity = 8;

    bool approached = false;
    bool hit = false;

    int size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const Contact& operator[](int index) const { return m_items[static_cast<std::size_t>(index)]; }
    const Contact* begin() const { return m_items.data(); }
    const Contact* end() const { return m_items.data() + m_count; }

    void Add(ContactEvent event, float value, const SweptContact& first, const SweptContact& second = {});

private:
    std::array<Contact, kCapacity> m_items{};
    int m_count = 0;
};

// ---------------------------------------------------------------------------------------------
// Moving shapes. c0 and c1 are a circle's centre at the start and end of the sub-step, cEnd
// where it stands at the end of the frame (penetrations are measured there).

// A circle moving against a held circle.
Contacts SweepCircleAgainstCircle(const Math::Point2D& c0, const Math::Point2D& c1, float r, const Math::Point2D& cEnd,
                                  const Math::Circle2D& held);

// A segment (where it is at the sub-step's end) traced back over the sub-step against a held
// circle: the circle's points seen from the segment. framesLeft is the number of sub-steps after
// this one.
Contacts SweepSegmentEndAgainstCircle(const SubStep& moving, const Math::LineSegment2D& segment,
                                      const Math::Circle2D& circle, float framesLeft);

// A circle moving against a segment of the other moving object, held where it is at the
// sub-step's end; `moving` is the circle's object (the segment's ends are seen from it).
Contacts SweepCircleAgainstSegment(const SubStep& moving, const Math::Point2D& c0, const Math::Point2D& c1, float r,
                                   const Math::Point2D& cEnd, const Math::LineSegment2D& segment);

// A circle moving against a resting circle; oldCentre is where the circle stood when the frame
// began (an overlap's penetration is measured there).
Contacts SweepMovingCircleAgainstRestingCircle(const Math::Point2D& c0, const Math::Point2D& c1, float r,
                                               const Math::Point2D& frameEnd, const Math::Point2D& oldCentre,
                                               const Math::Circle2D& resting);

// A circle moving against a resting segment: its leading point against the segment, then the
// segment's ends against the circle. stepRadius measures an overlap's penetration.
Contacts SweepMovingCircleAgainstRestingSegment(const SubStep& moving, const Math::Point2D& c0,
                                                const Math::Point2D& c1, float r, float stepRadius,
                                                const Math::Point2D& frameEnd, const Math::LineSegment2D& segment);

// One moving segment against a held one in one sub-step.
struct SegmentSweep {
    SubStep moving;
    // Sub-steps from the start of this one to the frame's end.
    float framesLeft = 1.0f;
    // The moving object's position at the sub-step's start: what its points turn about.
    Math::Point2D o0;
    Math::LineSegment2D start;
    Math::LineSegment2D end;
    // The moving segment's ends at the frame's end.
    Math::Point2D aEnd, bEnd;
    // The moving segment's left normal at the start.
    Math::Vector2D nd;
    Math::LineSegment2D fixed;
    // The held segment's direction and left normal.
    Math::Vector2D ds, ns;
    // How a held end point's path is found to run exactly along the held segment's normal:
    // against dynamic objects by its dot with that normal, against static segments by its dot
    // with the segment's direction.
    bool alongNormalByNormal = false;

    // Fills nd, ds and ns from start and fixed.
    void SetNormals();
    Math::Point2D OneStepLater(const Math::Point2D& p) const { return moving.CarryBy(p, o0, moving.step); }
    Math::Point2D AtFrameEnd(const Math::Point2D& p) const { return moving.CarryBy(p, o0, framesLeft * moving.step); }
};

Contacts SweepSegmentAgainstSegment(const SegmentSweep& sweep);

// ---------------------------------------------------------------------------------------------
// Shapes at rest: the one or two points a classification reports as a contact, in the order it
// gave them. Only crossing or touching boundaries count: a segment or circle wholly inside a
// circle is no contact.

struct ContactPoints {
    int count = 0;
    Math::Point2D points[2];
};

bool ClassifySegmentSegment(const Math::LineSegment2D& a, const Math::LineSegment2D& b, ContactPoints& contact);
bool ClassifySegmentCircle(const Math::LineSegment2D& a, const Math::Circle2D& b, ContactPoints& contact);
bool ClassifyCircleSegment(const Math::Circle2D& a, const Math::LineSegment2D& b, ContactPoints& contact);
bool ClassifyCircleCircle(const Math::Circle2D& a, const Math::Circle2D& b, ContactPoints& contact);

// The normals resting contacts carry.
Math::Vector2D LeftNormal(const Math::LineSegment2D& segment);
Math::Vector2D RightNormal(const Math::LineSegment2D& segment);
// Unit vector from one centre to the other (left as it is below 0.0005).
Math::Vector2D CentreToCentre(const Math::Circle2D& from, const Math::Circle2D& to);

} // namespace Sweep
} // namespace Collision2D
