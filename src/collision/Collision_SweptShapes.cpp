/*
 * Finds when and where moving segments and circles meet others during one sub-step, and also
 * classifies the contact points of shapes held in place. Each sweep reduces its moving shape to a
 * few telling points, shoots a ray from such a point along its path, and compares the distance to
 * the hit with the path's length. Where the other body's points matter, SubStep::RelativePath
 * gives their path as seen from the moving body. Results gather in a Contacts list: crossing and
 * flat entries carry a fraction of the sub-step, overlap entries a depth or distance, touching
 * entries zero. SegmentSweep needs its normals filled in before SweepSegmentAgainstSegment reads
 * them.
 */
#include "collision/Collision_SweptShapes.h"

#include <algorithm>
#include <cmath>

#include "math/Math_ClassifyResult.h"
#include "math/Math_Constants.h"
#include "math/Math_Line2D.h"
#include "math/Math_Ray2D.h"

namespace Collision2D {

// Turns p about the origin, so callers subtract a pivot first if they need another centre.
// Positive degrees take the x axis towards the y axis: (1, 0) turned by 90 becomes (0, 1), up to
// rounding.
Math::Vector2D RotatePoint(const Math::Vector2D& p, float degrees)
{
    const float radians = degrees * Math::kDegreesToRadians;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return Math::Vector2D(p.x * c - p.y * s, p.x * s + p.y * c);
}

namespace Sweep {

// Here p is in the body's own coordinates: the full orientation at t is applied before the
// position is added, since turning afterwards would swing the position about the origin too. With
// oldOrientation 30, rotation 20 and t 0.5 the point is turned by 40 degrees.
Math::Point2D FrameMotion::AtTime(const Math::Point2D& p, float t) const
{
    return RotatePoint(p, oldOrientation + rotation * t) + oldPosition + displacement * t;
}

// Applies just the motion made within t, without the old orientation and position, so p must
// already be turned as the body is and be given relative to the centre of rotation.
Math::Point2D FrameMotion::ByDelta(const Math::Point2D& p, float t) const
{
    return RotatePoint(p, rotation * t) + displacement * t;
}

// Turns by the opposite angle first and then takes off the displacement, which is itself not
// turned. RelativePath builds on this to see a resting point from the moving body.
Math::Point2D FrameMotion::ByNegativeDelta(const Math::Point2D& p, float t) const
{
    return RotatePoint(p, -(rotation * t)) - displacement * t;
}

// The result is a displacement, not a position. Without rotation it is the same for every q: a
// displacement of (2, 0) and a step of 0.5 give (-1, 0). With rotation it grows with the distance
// from pivot, so each point needs its own call.
Math::Vector2D SubStep::RelativePath(const Math::Point2D& q) const
{
    const Math::Vector2D local = q - pivot;
    return motion.ByNegativeDelta(local, step) - local;
}

// The centre of rotation is passed in separately from pivot, and t need not equal step;
// SweepSegmentEndAgainstCircle uses this to carry a point over several remaining sub-steps at
// once.
Math::Point2D SubStep::CarryBy(const Math::Point2D& p, const Math::Point2D& about, float t) const
{
    return motion.ByDelta(p - about, t) + about;
}

// Entries keep the order in which they were added, and m_count stops at kCapacity, so the index
// stays inside m_items.
void Contacts::Add(ContactEvent event, float value, const SweptContact& first, const SweptContact& second)
{
    // No test lists more than kCapacity; a further entry would replace the last.
    const int slot = m_count < kCapacity ? m_count++ : kCapacity - 1;
    m_items[static_cast<std::size_t>(slot)] = Contact{event, value, first, second};
}

// Reads start and fixed, so both must be set before the call, and it must be repeated if either
// changes. The normals point to the left of the direction from a to b, so swapping a segment's
// ends flips its normal and with it the outcome of the direction tests in the probes.
void SegmentSweep::SetNormals()
{
    Math::Vector2D d = start.b - start.a;
    d.Normalize();
    nd = Math::Vector2D(-d.y, d.x);
    ds = fixed.b - fixed.a;
    ds.Normalize();
    ns = Math::Vector2D(-ds.y, ds.x);
}

namespace {
Math::Vector2D Direction(const Math::LineSegment2D& segment)
{
    Math::Vector2D d = segment.b - segment.a;
    d.Normalize();
    return d;
}
} // namespace

// The side depends on the order of the ends: for (0, 0) to (2, 0) the result is (0, 1), and
// RightNormal gives (0, -1).
Math::Vector2D LeftNormal(const Math::LineSegment2D& segment)
{
    const Math::Vector2D d = Direction(segment);
    return Math::Vector2D(-d.y, d.x);
}

Math::Vector2D RightNormal(const Math::LineSegment2D& segment)
{
    const Math::Vector2D d = Direction(segment);
    return Math::Vector2D(d.y, -d.x);
}

// Unit vector from one centre to the other (left as it is below 0.0005).
Math::Vector2D CentreToCentre(const Math::Circle2D& from, const Math::Circle2D& to)
{
    Math::Vector2D v = to.centre - from.centre;
    v.Normalize();
    return v;
}


// Writes count just for a crossing or a collinear overlap, and the return value reads it in either
// case, so contact has to arrive with a count of zero.
bool ClassifySegmentSegment(const Math::LineSegment2D& a, const Math::LineSegment2D& b, ContactPoints& contact)
{
    Math::Point2D point;
    Math::LineSegment2D overlap;
    const int code = a.ClassifyToLineSegment(b, point, overlap);
    if (code == Math::ClassifyCrossing) {
        contact.points[0] = point;
        contact.count = 1;
    } else if (code == Math::ClassifyCollinearOverlapping) {
        contact.points[0] = overlap.a;
        contact.points[1] = overlap.b;
        contact.count = 2;
    }
    return contact.count > 0;
}

namespace {
// Shared by the three circle classifiers, which first filter out the codes that should not count
// for their pair of shapes. The touch codes therefore yield a point for two circles, the tangent
// and single-intersection codes for a segment with a circle.
int PointCountOfCircleCode(int code)
{
    switch (code) {
    case Math::ClassifyTangent:
    case Math::ClassifyOneIntersection:
    case Math::ClassifyTouchInside:
    case Math::ClassifyTouchOutside:
        return 1;
    case Math::ClassifyTwoIntersections:
        return 2;
    default:
        return 0;
    }
}
} // namespace

bool ClassifySegmentCircle(const Math::LineSegment2D& a, const Math::Circle2D& b, ContactPoints& contact)
{
    const int code = a.ClassifyToCircle(b, contact.points[0], contact.points[1]);
    // The two comparisons bind tighter than the conditional, so either touch code gives 0. The
    // classify call may already have written to points, so count decides what is valid there.
    contact.count = code == Math::ClassifyTouchInside || code == Math::ClassifyTouchOutside ? 0 : PointCountOfCircleCode(code);
    return contact.count > 0;
}

bool ClassifyCircleSegment(const Math::Circle2D& a, const Math::LineSegment2D& b, ContactPoints& contact)
{
    const int code = a.ClassifyToLineSegment(b, contact.points[0], contact.points[1]);
    contact.count = code == Math::ClassifyTouchInside || code == Math::ClassifyTouchOutside ? 0 : PointCountOfCircleCode(code);
    return contact.count > 0;
}

// Filters the opposite codes to the segment variants: touching from inside or outside keeps its
// one point, while tangent and single intersection are dropped.
bool ClassifyCircleCircle(const Math::Circle2D& a, const Math::Circle2D& b, ContactPoints& contact)
{
    const int code = a.ClassifyToCircle(b, contact.points[0], contact.points[1]);
    contact.count = code == Math::ClassifyTangent || code == Math::ClassifyOneIntersection ? 0 : PointCountOfCircleCode(code);
    return contact.count > 0;
}



namespace {
// Marks an end point for which no hit was found. It has to exceed every real path length, because
// the sweeps take the end with the smaller distance and then accept it if that distance is within
// the path.
inline constexpr float kNoCandidateDistance = 2000000.0f;

Math::Vector2D Unit(Math::Vector2D v)
{
    v.Normalize();
    return v;
}

// Positive when b lies counter-clockwise from a. With a segment's left normal as a, the sign tells
// whether b points backwards (positive) or forwards (negative) along that segment.
float Cross(const Math::Vector2D& a, const Math::Vector2D& b)
{
    return a.x * b.y - a.y * b.x;
}

float Distance(const Math::Point2D& p, const Math::Point2D& q)
{
    return (p - q).GetLength();
}



// A crossing found by one probe of the segment-against-segment test, resolved after all four.
struct SegmentProbe {
    bool set = false;
    Math::Point2D point;
    // Distance from the start of the probed point's path to the crossing. Divided by len it gives
    // the fraction of the sub-step, so set must imply a len above zero.
    float d = 0.0f;
    float len = 0.0f;
};

// End point x of the moving segment (x0 at the start, x1 at the end of the sub-step) against the
// static segment; fixedEnd is the static end named with it.
void ProbeMovingEnd(Contacts& out, const SegmentSweep& g, const Math::Point2D& x0, const Math::Point2D& x1,
                    const Math::Point2D& xEnd, const Math::Point2D& fixedEnd, SegmentProbe& probe)
{
    const Math::Vector2D m = x1 - x0;
    const float len = m.GetLength();
    // An end point that does not move in the sub-step has no path to cross anything with.
    if (len == 0.0f)
        return;
    const Math::Vector2D u = Unit(m);
    // The end must move against the static normal and not against the moving segment's own normal;
    // otherwise the two faces are not closing. Sliding exactly parallel gives zero and still
    // passes. The negated form also rejects a direction that is not a number.
    if (!(Math::DotProduct(g.ns, u) <= 0.0f && Math::DotProduct(g.nd, u) >= 0.0f))
        return;
    out.approached = true;
    Math::Point2D p;
    Math::LineSegment2D overlap;
    const int code = g.fixed.ClassifyToRay(Math::Ray2D(x0, u), p, overlap);
    if (code == Math::ClassifyCrossing) {
        // The ray has no end, so a crossing farther away than the path is long is not reached in
        // this sub-step. The function still returns then: a point with the segment ahead of it is
        // not behind it, and needs no overlap test.
        if (Distance(p, x0) <= len) {
            out.hit = true;
            probe.set = true;
            probe.point = p;
            probe.d = Distance(p, x0);
            probe.len = len;
        }
        return;
    }
    if (code == Math::ClassifyCollinearOverlapping) {
        // The product is negative just when x0 lies strictly between the static ends. For ends at
        // 0 and 4 on a line, x0 at 1 gives -1 * 3 = -3, while x0 at 5 gives -5 * -1 = 5 and no
        // contact.
        if (Math::DotProduct(g.fixed.a - x0, g.fixed.b - x0) < 0.0f) {
            SweptContact contact;
            contact.point = x1;
            contact.normal = g.ns;
            contact.penetration = Math::DotProduct(-g.ns, xEnd - fixedEnd);
            out.Add(ContactEvent::SegmentTouching, 0.0f, contact);
        }
        return;
    }
    // Nothing lies ahead, so look back along the static normal: a hit means that x0 has already
    // passed through the segment, and the distance to it is the depth at the start of the
    // sub-step.
    if (g.fixed.ClassifyToRay(Math::Ray2D(x0, g.ns), p, overlap) == Math::ClassifyCrossing) {
        SweptContact contact;
        contact.point = p;
        contact.normal = g.ns;
        contact.penetration = Math::DotProduct(-g.ns, xEnd - p);
        out.Add(ContactEvent::SegmentOverlap, Distance(x0, p), contact);
    }
}

// A static end point against the moving segment, seen from the segment. behind tells whether the
// point lies on the side from which it can already be inside the segment's reach.
void ProbeStaticEnd(Contacts& out, const SegmentSweep& g, const Math::Point2D& x, bool behind,
                    SegmentProbe& probe)
{
    // The roles are reversed here: the moving segment is held at its start and the static point
    // travels. Its direction test is therefore the mirror image of the one in ProbeMovingEnd.
    const Math::Vector2D q = g.moving.RelativePath(x);
    const float len = q.GetLength();
    const Math::Vector2D u = Unit(q);
    if (!(Math::DotProduct(g.ns, u) >= 0.0f))
        return;
    out.approached = true;
    Math::Point2D p;
    Math::LineSegment2D overlap;
    // The test on len comes first so that a recorded probe can later be divided by its length.
    if (len > 0.0f && Math::DotProduct(g.nd, u) <= 0.0f &&
        g.start.ClassifyToRay(Math::Ray2D(x, u), p, overlap) == Math::ClassifyCrossing && Distance(p, x) <= len) {
        const float along = g.alongNormalByNormal ? Math::DotProduct(u, g.ns) : Math::DotProduct(g.ds, u);
        // A path whose chosen cosine is exactly 1 or -1 is listed as touching instead of crossing.
        // The flag on g selects whether that means a path along the static normal or one along the
        // static segment. This case does not return, so the overlap test below still runs.
        if (along != 1.0f && along != -1.0f) {
            out.hit = true;
            probe.set = true;
            probe.point = p;
            probe.d = Distance(p, x);
            probe.len = len;
            return;
        }
        SweptContact contact;
        contact.point = g.OneStepLater(p);
        contact.normal = -g.nd;
        contact.penetration = Math::DotProduct(-g.nd, g.AtFrameEnd(p) - x);
        out.Add(ContactEvent::SegmentTouching, 0.0f, contact);
    }
    // Shooting along the moving segment's normal finds the segment only if the static point is on
    // its far side; the behind flag, worked out by the caller, rules out points that merely lie
    // past the segment's end.
    if (behind && g.start.ClassifyToRay(Math::Ray2D(x, g.nd), p, overlap) == Math::ClassifyCrossing) {
        SweptContact contact;
        contact.point = x;
        contact.normal = -g.nd;
        contact.penetration = Math::DotProduct(g.nd, g.AtFrameEnd(p) - x);
        out.Add(ContactEvent::SegmentOverlap, Distance(p, x), contact);
    }
}

// The leading point of a circle that moves len along u from c0 towards a segment whose unit
// direction is d and whose normal n faces the circle: a crossing or a collinear touch within the
// motion ends the sweep; a leading point already behind the segment adds an overlap, measured from
// overlapEnd. True when the segment's end points need no look.
bool SweepLeadingPoint(const Math::LineSegment2D& segment, const Math::Vector2D& d, const Math::Vector2D& n,
    const Math::Point2D& c0, const Math::Point2D& leading, const Math::Vector2D& u, float len,
    const Math::Point2D& crossingEnd, const Math::Point2D& overlapEnd, Contacts& out)
{
    // Both callers return early on a motion of zero length, which the divisions by len below rely
    // on.
    Math::Point2D crossing;
    Math::LineSegment2D overlap;
    const int code = segment.ClassifyToRay(Math::Ray2D(leading, u), crossing, overlap);
    if (code == Math::ClassifyCrossing) {
        // A crossing beyond len adds nothing but still returns true: the leading point is heading
        // for the inside of the segment, so its ends are not looked at. Penetration is how far
        // crossingEnd lies past the crossing against n, clamped so that a circle that ends in
        // front of it reports zero.
        const float travel = Distance(crossing, leading);
        if (travel <= len) {
            SweptContact contact;
            contact.point = crossing;
            contact.normal = n;
            contact.penetration = std::max(0.0f, Math::DotProduct(crossingEnd - crossing, -n));
            out.Add(ContactEvent::Crossing, travel / len, contact);
        }
        return true;
    }
    if (code == Math::ClassifyCollinearOverlapping) {
        // The leading point slides along the segment's own line here, so the nearer end decides
        // how far it travels before the touch.
        const float travel = std::min(Distance(segment.a, leading), Distance(segment.b, leading));
        if (travel <= len) {
            SweptContact contact;
            contact.point = leading;
            contact.normal = Unit(c0 - leading);
            out.Add(ContactEvent::Crossing, travel / len, contact);
        }
        return true;
    }
    Math::Point2D behind;
    if (segment.ClassifyToRay(Math::Ray2D(leading, n), behind, overlap) == Math::ClassifyCrossing) {
        SweptContact contact;
        contact.point = leading;
        contact.normal = n;
        Math::Point2D foot;
        contact.penetration = overlapEnd.ProjectOntoLine(segment.a, d, foot);
        out.Add(ContactEvent::Overlap, Distance(leading, behind), contact);
    }
    // False after an overlap found with nothing ahead, so the caller goes on to the end points and
    // the list may then hold an overlap followed by an end point's contact.
    return code != Math::ClassifyNoIntersection;
}

} // namespace

// A circle moving from c0 to c1 against a held circle. A motion of zero length finds nothing:
// its fraction would not be a number and its direction is undefined.
Contacts SweepCircleAgainstCircle(const Math::Point2D& c0, const Math::Point2D& c1, float r, const Math::Point2D& cEnd,
                                  const Math::Circle2D& held)
{
    // Finds the point h on the path's line nearest to the held centre, then steps back to where
    // the centres are exactly the sum of the radii apart. From (0, 0) to (10, 0) with r 1 against
    // radius 1 at (6, 0): a is 6, b is 0, along is 2, travel is 4, so the crossing is at 0.4 and
    // the contact point is (5, 0).
    Contacts out;
    const Math::Vector2D m = c1 - c0;
    const float len = m.GetLength();
    if (len == 0.0f)
        return out;
    const Math::Vector2D u = Unit(m);
    const Math::Vector2D g = held.centre - c0;
    const float dist = g.GetLength();
    if (!(Math::DotProduct(Unit(g), u) >= 0.0f))
        return out;
    out.approached = true;
    const Math::Line2D lambda(held.centre, Math::Vector2D(-u.y, u.x));
    Math::Point2D h;
    const float a = c0.ProjectOntoLine2D(lambda, h);
    const float b = Distance(held.centre, h);
    const double s = static_cast<double>(held.radius) + static_cast<double>(r);
    // At its closest the path stays farther away than both radii together, so the circles miss.
    // The check also keeps the root below from receiving a negative number.
    if (static_cast<double>(b) > s)
        return out;
    const float along = static_cast<float>(std::sqrt(s * s - static_cast<double>(b) * static_cast<double>(b)));
    const float travel = a - along;

    const Math::Point2D touching = h - u * along;
    const Math::Vector2D n = Unit(touching - held.centre);
    SweptContact contact;
    contact.point = held.centre + n * held.radius;
    contact.normal = n;
    contact.penetration = std::max(0.0f, Math::DotProduct(-n, (cEnd - n * r) - contact.point));
    // A negative travel puts the first touch behind the start, so the circles already overlap and
    // the depth is the sum of the radii less the starting distance. A touch beyond len leaves the
    // list empty, though approached stays set.
    if (travel >= 0.0f) {
        if (travel <= len)
            out.Add(ContactEvent::Crossing, travel / len, contact);
    } else {
        out.Add(ContactEvent::Overlap, static_cast<float>(s - static_cast<double>(dist)), contact);
    }
    return out;
}

// A's segment (a1 b1, where it is at the sub-step's end) traced back over the sub-step against
// a held circle: the circle's points seen from the segment. k is the number of sub-steps left
// after this one.
Contacts SweepSegmentEndAgainstCircle(const SubStep& moving, const Math::LineSegment2D& segment,
                                      const Math::Circle2D& circle, float k)
{
    // Three cases follow, told apart by the distance from the centre to the segment's line: the
    // circle reaches over the inside of the segment, it reaches over the line with the foot not
    // strictly between the ends, or it just touches the line. A larger distance finds nothing.
    Contacts out;
    const Math::Point2D& a1 = segment.a;
    const Math::Point2D& b1 = segment.b;
    const Math::Vector2D d = Unit(b1 - a1);
    const Math::Vector2D n(-d.y, d.x);
    auto atFrameEnd = [&](const Math::Point2D& p) { return moving.CarryBy(p, moving.pivot, k * moving.step); };
    const float r = circle.radius;
    Math::Point2D foot;
    const float dist = circle.centre.ProjectOntoLine(a1, d, foot);
    // Negative when the foot of the centre lies strictly between the ends, zero when it falls on
    // an end, positive when it is outside.
    const float between = Math::DotProduct(a1 - foot, b1 - foot);

    if (r > dist && between < 0.0f) {
        const Math::Vector2D m = moving.RelativePath(foot);
        const float len = m.GetLength();
        if (len == 0.0f)
            return out;
        const Math::Vector2D u = Unit(m);
        // The path runs backwards in time, so moving against n on it means that the segment itself
        // advances along its left normal.
        if (!(Math::DotProduct(n, u) <= 0.0f))
            return out;
        out.approached = true;
        Math::Point2D exit;
        Math::Point2D second;
        if (Math::Ray2D(foot, u).ClassifyToCircle(circle, exit, second) != Math::ClassifyOneIntersection)
            return out;
        // The foot is inside the circle, and e is how far back it must go to get out. With len 4
        // and e 1 it entered after 3 of 4 units, at fraction 0.75. If len is shorter than e, the
        // foot was inside from the start and the entry is an overlap.
        const float e = Distance(foot, exit);
        SweptContact contact;
        contact.point = exit;
        contact.normal = Unit(exit - circle.centre);
        contact.penetration = std::max(0.0f, Math::DotProduct(exit - atFrameEnd(foot), contact.normal));
        if (len >= e)
            out.Add(ContactEvent::Crossing, (len - e) / len, contact);
        else
            out.Add(ContactEvent::Overlap, std::max(0.0f, Math::DotProduct(exit - foot, contact.normal)), contact);
        return out;
    }
    if (r > dist) {
        struct EndPoint {
            Math::Point2D p;
            float d = kNoCandidateDistance;
            float len = 0.0f;
            Math::Point2D exit;
        };
        EndPoint ends[2];
        ends[0].p = a1;
        ends[1].p = b1;
        for (EndPoint& end : ends) {
            const int where = end.p.ClassifyToCircle(circle);
            if (where == Math::ClassifyOutside)
                continue;
            const Math::Vector2D m = moving.RelativePath(end.p);
            const float len = m.GetLength();
            if (len == 0.0f)
                continue;
            const Math::Vector2D u = Unit(m);
            if (!(Math::DotProduct(n, u) <= 0.0f))
                continue;
            out.approached = true;
            end.len = len;
            // An end inside the circle is measured from its place at the start of the sub-step to
            // the exit, so d over len is already the fraction. An end exactly on the rim gets d
            // equal to len, which puts the contact at fraction 1.
            if (where == Math::ClassifyInside) {
                Math::Point2D second;
                if (Math::Ray2D(end.p, u).ClassifyToCircle(circle, end.exit, second) == Math::ClassifyOneIntersection)
                    end.d = Distance(end.p + m, end.exit);
            } else {
                end.d = len;
                end.exit = end.p;
            }
        }
        // The smaller distance wins, and on a tie the second end is taken. If neither end found
        // anything, d still holds the marker and neither branch below adds a contact, so the
        // normal computed from an unset exit goes unused.
        const EndPoint& taken = ends[1].d > ends[0].d ? ends[0] : ends[1];
        SweptContact contact;
        contact.point = taken.exit;
        contact.normal = Unit(taken.exit - circle.centre);
        contact.penetration = std::max(0.0f, Math::DotProduct(taken.exit - atFrameEnd(taken.p), contact.normal));
        if (taken.d <= taken.len)
            out.Add(ContactEvent::Crossing, taken.d / taken.len, contact);
        else if (taken.d != kNoCandidateDistance)
            out.Add(ContactEvent::Overlap, Math::DotProduct(taken.exit - taken.p, contact.normal), contact);
        return out;
    }
    // Exact tangency, with the foot allowed to fall on an end point as well. The contact is at the
    // foot and its value is zero.
    if (r == dist && between <= 0.0f) {
        const Math::Vector2D u = Unit(moving.RelativePath(foot));
        if (!(Math::DotProduct(n, u) <= 0.0f))
            return out;
        out.approached = true;
        SweptContact contact;
        contact.point = foot;
        contact.normal = Unit(foot - circle.centre);
        contact.penetration = std::max(0.0f, Math::DotProduct(foot - atFrameEnd(foot), contact.normal));
        out.Add(ContactEvent::Touching, 0.0f, contact);
    }
    return out;
}

// A circle moving from c0 to c1 against A's segment held where it is at the sub-step's end.
Contacts SweepCircleAgainstSegment(const SubStep& moving, const Math::Point2D& c0, const Math::Point2D& c1, float r,
                                   const Math::Point2D& cEnd, const Math::LineSegment2D& segment)
{
    Contacts out;
    const Math::Point2D& a1 = segment.a;
    const Math::Point2D& b1 = segment.b;
    const Math::Vector2D d = Unit(b1 - a1);
    const Math::Vector2D n(-d.y, d.x);
    const Math::Vector2D m = c1 - c0;
    const float len = m.GetLength();
    if (len == 0.0f)
        return out;
    const Math::Vector2D u = Unit(m);
    // The point of the circle that faces the segment when the circle is on its left side; the
    // order of the segment's ends therefore decides which side is solid.
    const Math::Point2D leading = c0 - n * r;

    if (Math::DotProduct(n, u) <= 0.0f) {
        out.approached = true;
        // A true result settles the sweep even if nothing was added. Both end positions are the
        // same here, as the radius does not differ between the crossing and the overlap case.
        if (SweepLeadingPoint(segment, d, n, c0, leading, u, len, cEnd - n * r, cEnd - n * r, out))
            return out;
    }

    // The segment's end points seen from the moving circle.
    struct EndPoint {
        Math::Point2D p;
        float d = kNoCandidateDistance;
        float len = 0.0f;
        Math::Vector2D u;
        bool approaching = false;
    };
    EndPoint ends[2];
    ends[0].p = a1;
    ends[1].p = b1;
    // Each end point travels towards the circle held at c0, so the hit distance over the path
    // length is the fraction at which the circle reaches that end.
    for (EndPoint& end : ends) {
        const Math::Vector2D path = moving.RelativePath(end.p);
        end.len = path.GetLength();
        if (end.len == 0.0f)
            continue;
        end.u = Unit(path);
        if (!(Math::DotProduct(n, end.u) >= 0.0f))
            continue;
        end.approaching = true;
        out.approached = true;
        Math::Point2D first;
        Math::Point2D second;
        if (Math::Ray2D(end.p, end.u).ClassifyToCircle(Math::Circle2D(c0, r), first, second) !=
            Math::ClassifyNoIntersection)
            end.d = Distance(first, end.p);
    }
    const EndPoint& taken = ends[1].d > ends[0].d ? ends[0] : ends[1];
    // An end that does not move relative to the circle has no fraction, so leaving here protects
    // the division below.
    if (taken.len == 0.0f)
        return out;
    if (taken.d <= taken.len) {
        const float f = taken.d / taken.len;
        SweptContact contact;
        contact.point = taken.p;
        // The normal runs from the end point to the circle's centre at the moment of contact: for
        // c0 (0, 0), c1 (8, 0) and f 0.25 that centre is (2, 0).
        contact.normal = Unit(c0 + (c1 - c0) * f - taken.p);
        contact.penetration =
            std::max(0.0f, Math::DotProduct(taken.p - (cEnd - contact.normal * r), contact.normal));
        out.Add(ContactEvent::Crossing, f, contact);
        return out;
    }
    Math::Point2D inside;
    Math::Point2D second;
    // Shooting backwards from the end and leaving the circle exactly once means that the end
    // starts inside it. The distance back to the rim is the overlap value.
    if (taken.approaching && Math::Ray2D(taken.p, -taken.u).ClassifyToCircle(Math::Circle2D(c0, r), inside, second) ==
                                 Math::ClassifyOneIntersection) {
        SweptContact contact;
        contact.point = taken.p;
        contact.normal = Unit(c0 - taken.p);
        contact.penetration =
            std::max(0.0f, Math::DotProduct(taken.p - (cEnd - contact.normal * r), contact.normal));
        out.Add(ContactEvent::Overlap, Distance(inside, taken.p), contact);
    }
    return out;
}

// A's circle moving from c0 to c1 against a resting circle.
Contacts SweepMovingCircleAgainstRestingCircle(const Math::Point2D& c0, const Math::Point2D& c1, float r,
                                               const Math::Point2D& frameEnd, const Math::Point2D& oldCentre,
                                               const Math::Circle2D& resting)
{
    // Same geometry as SweepCircleAgainstCircle, but approached is not set here and an overlap
    // measures its penetration from oldCentre. From (0, 0) to (8, 0) with r 1 against radius 4 at
    // (5, 4): d is 5, h is 4, reach is 5, z is 3, so a is 2 and the crossing is at 0.25 with the
    // centre at (2, 0).
    Contacts out;
    const Math::Vector2D w0 = c1 - c0;
    const float len = w0.GetLength();
    // A circle turning about its own centre does not move against anything resting.
    if (len == 0.0f)
        return out;
    const Math::Vector2D q0 = resting.centre - c0;
    const float distance = q0.GetLength();
    const Math::Vector2D q = Unit(q0);
    const Math::Vector2D w = Unit(w0);
    if (!(Math::DotProduct(q, w) >= 0.0f))
        return out;
    Math::Point2D foot;
    const float d = c0.ProjectOntoLine2D(Math::Line2D(resting.centre, Math::Vector2D(-w.y, w.x)), foot);
    const float h = Distance(resting.centre, foot);
    const float reach = r + resting.radius;
    // Has to precede the root, which would otherwise be taken of a negative number on a miss.
    if (h > reach)
        return out;
    const float z = static_cast<float>(
        std::sqrt(static_cast<double>(reach) * reach - static_cast<double>(h) * static_cast<double>(h)));
    const float a = d - z;

    SweptContact contact;
    const Math::Point2D centre = foot - w * z;
    contact.normal = Unit(centre - resting.centre);
    contact.point = resting.centre + contact.normal * resting.radius;
    // From zero up the touch lies ahead and must fall within len; below zero the circles overlap
    // at the start, and the value is reach less the starting distance between the centres.
    if (a >= 0.0f) {
        if (a > len)
            return out;
        contact.penetration =
            std::max(0.0f, Math::DotProduct(-contact.normal, (frameEnd - contact.normal * r) - contact.point));
        out.Add(ContactEvent::Crossing, a / len, contact);
    } else {
        contact.penetration =
            std::max(0.0f, Math::DotProduct(-contact.normal, (oldCentre - contact.normal * r) - contact.point));
        out.Add(ContactEvent::Overlap, reach - distance, contact);
    }
    return out;
}

// A's circle moving from c0 to c1 against a resting segment: its leading point against the
// segment, then the segment's ends against the circle.
Contacts SweepMovingCircleAgainstRestingSegment(const SubStep& moving, const Math::Point2D& c0,
                                                const Math::Point2D& c1, float r, float stepRadius,
                                                const Math::Point2D& frameEnd, const Math::LineSegment2D& segment)
{
    Contacts out;
    const Math::Vector2D dir = Unit(segment.b - segment.a);
    const Math::Vector2D g(-dir.y, dir.x);
    const Math::Point2D leading = c0 - g * r;
    const Math::Vector2D w0 = c1 - c0;
    const float len = w0.GetLength();
    if (len == 0.0f)
        return out;
    const Math::Vector2D w = Unit(w0);

    // The leading point is tried just for motion towards or along the segment. A crossing is
    // measured with r and an overlap with stepRadius, so the two arguments are not interchangeable
    // when the radii differ.
    if (Math::DotProduct(g, w) <= 0.0f
        && SweepLeadingPoint(segment, dir, g, c0, leading, w, len, frameEnd - g * r, frameEnd - g * stepRadius, out))
        return out;

    struct EndPoint {
        Math::Point2D p;
        Math::Vector2D m;
        float len = 0.0f;
        float d = kNoCandidateDistance;
    };
    EndPoint ends[2];
    ends[0].p = segment.a;
    ends[1].p = segment.b;
    const Math::Circle2D start(c0, r);
    for (EndPoint& end : ends) {
        const Math::Vector2D path = moving.RelativePath(end.p);
        end.len = path.GetLength();
        if (end.len == 0.0f)
            continue;
        // Stored before the direction test, because the overlap check after the loop needs the
        // direction even for an end without a hit.
        end.m = Unit(path);
        Math::Point2D first;
        Math::Point2D second;
        if (Math::DotProduct(g, end.m) >= 0.0f &&
            Math::Ray2D(end.p, end.m).ClassifyToCircle(start, first, second) != Math::ClassifyNoIntersection)
            end.d = Distance(end.p, first);
    }
    const EndPoint& taken = ends[1].d > ends[0].d ? ends[0] : ends[1];
    if (taken.len == 0.0f)
        return out;
    if (taken.d <= taken.len) {
        const float f = taken.d / taken.len;
        SweptContact contact;
        contact.point = taken.p;
        contact.normal = Unit(c0 + (c1 - c0) * f - taken.p);
        contact.penetration =
            std::max(0.0f, Math::DotProduct(taken.p - (frameEnd - contact.normal * r), contact.normal));
        out.Add(ContactEvent::Crossing, f, contact);
        return out;
    }
    Math::Point2D inside;
    Math::Point2D second;
    // The direction test repeats the one from the loop, as the end taken may have failed it. One
    // intersection on the way back means that the end lies inside the starting circle.
    if (Math::DotProduct(g, -taken.m) <= 0.0f &&
        Math::Ray2D(taken.p, -taken.m).ClassifyToCircle(start, inside, second) == Math::ClassifyOneIntersection) {
        SweptContact contact;
        contact.point = taken.p;
        contact.normal = Unit(c0 - taken.p);
        contact.penetration =
            std::max(0.0f, Math::DotProduct(taken.p - (frameEnd - contact.normal * stepRadius), contact.normal));
        out.Add(ContactEvent::Overlap, Distance(taken.p, inside), contact);
    }
    return out;
}

// Runs up to four probes and then turns them into at most one crossing or flat contact, the
// nearest. Touching and overlap entries are added by the probes themselves, so they come before it
// in the list.
Contacts SweepSegmentAgainstSegment(const SegmentSweep& g)
{
    Contacts out;
    SegmentProbe probeA;
    SegmentProbe probeB;
    SegmentProbe probeSA;
    SegmentProbe probeSB;
    ProbeMovingEnd(out, g, g.start.a, g.end.a, g.aEnd, g.fixed.a, probeA);
    ProbeMovingEnd(out, g, g.start.b, g.end.b, g.bEnd, g.fixed.b, probeB);
    // Static end b is skipped once moving end a has hit, and static end a once moving end b has,
    // so those pairs cannot occur together and the chain below has no case for them. The sign test
    // asks whether the moving b lies on the static a's side of static b; the next call mirrors it.
    if (!probeA.set)
        ProbeStaticEnd(out, g, g.fixed.b, Cross(g.ns, g.start.b - g.fixed.b) > 0.0f, probeSB);
    if (!probeB.set)
        ProbeStaticEnd(out, g, g.fixed.a, Cross(g.ns, g.start.a - g.fixed.a) < 0.0f, probeSA);

    auto movingContact = [&](const SegmentProbe& probe, const Math::Point2D& frameEnd) {
        SweptContact contact;
        contact.point = probe.point;
        contact.normal = g.ns;
        contact.penetration = Math::DotProduct(-g.ns, frameEnd - probe.point);
        return contact;
    };
    // The contact sits at the static end itself, while the probe's point is on the moving segment
    // and is carried to the frame's end to measure how far it passes x along nd.
    auto staticContact = [&](const SegmentProbe& probe, const Math::Point2D& x) {
        SweptContact contact;
        contact.point = x;
        contact.normal = -g.nd;
        contact.penetration = Math::DotProduct(g.nd, g.AtFrameEnd(probe.point) - x);
        return contact;
    };
    auto single = [&](const SegmentProbe& probe, const SweptContact& contact) {
        out.Add(ContactEvent::Crossing, probe.d / probe.len, contact);
    };
    // Both points of a flat contact carry the static normal and the first contact's penetration.
    auto flat = [&](const SegmentProbe& probe, const SweptContact& first, Math::Point2D secondPoint) {
        SweptContact second = first;
        second.point = secondPoint;
        SweptContact firstContact = first;
        firstContact.normal = g.ns;
        second.normal = g.ns;
        out.Add(ContactEvent::Flat, probe.d / probe.len, firstContact, second);
    };
    constexpr float kFlatTolerance = 0.0005f;
    const SweptContact contactA = movingContact(probeA, g.aEnd);
    const SweptContact contactB = movingContact(probeB, g.bEnd);
    // Distances are compared, not fractions. Hits at 1.0000 and 1.0003 become one flat contact
    // with two points; at 1.0000 and 1.0010 the nearer one stands alone.
    if (probeA.set && probeB.set) {
        if (std::fabs(probeA.d - probeB.d) <= kFlatTolerance)
            flat(probeA, contactA, probeB.point);
        else if (probeA.d < probeB.d)
            single(probeA, contactA);
        else
            single(probeB, contactB);
    } else if (probeA.set && probeSA.set) {
        // The flat contact reaches from the moving end's hit to the static end, for segments that
        // cover each other only in part.
        if (std::fabs(probeA.d - probeSA.d) <= kFlatTolerance)
            flat(probeA, contactA, g.fixed.a);
        else if (probeSA.d <= probeA.d)
            single(probeSA, staticContact(probeSA, g.fixed.a));
        else
            single(probeA, contactA);
    } else if (probeA.set) {
        single(probeA, contactA);
    } else if (probeB.set && probeSB.set) {
        if (std::fabs(probeB.d - probeSB.d) <= kFlatTolerance)
            flat(probeB, contactB, g.fixed.b);
        else if (probeSB.d <= probeB.d)
            single(probeSB, staticContact(probeSB, g.fixed.b));
        else
            single(probeB, contactB);
    } else if (probeB.set) {
        single(probeB, contactB);
    } else if (probeSA.set && probeSB.set) {
        if (Math::IsInRange(probeSA.d, probeSB.d, kFlatTolerance)) {
            // Both static ends hit together, so the moving segment spans the whole static one. The
            // normal is left unset because flat writes the static normal into both points.
            SweptContact first;
            first.point = g.fixed.a;
            first.penetration = Math::DotProduct(-g.ns, g.AtFrameEnd(probeSA.point) - g.fixed.a);
            flat(probeSA, first, g.fixed.b);
        } else if (probeSB.d <= probeSA.d) {
            single(probeSB, staticContact(probeSB, g.fixed.b));
        } else {
            single(probeSA, staticContact(probeSA, g.fixed.a));
        }
    } else if (probeSA.set) {
        single(probeSA, staticContact(probeSA, g.fixed.a));
    } else if (probeSB.set) {
        single(probeSB, staticContact(probeSB, g.fixed.b));
    }
    return out;
}

} // namespace Sweep
} // namespace Collision2D
