// The pair tests of a collision pass: bounding rectangles sub-step by sub-step, the driver that
// walks the sub-steps of two shape-tested objects and turns what the shape tests found into
// result records, and the shape tests between two dynamic objects: discrete (objects at rest),
// swept between two moving objects and swept with one moving object. The geometry itself is in
// Collision_SweptShapes; the tests against static geometry are in Collision_DynamicObjectStatic.
//
// What a geometric test finds goes to a small recorder: the pair's DGEO_C records, with the
// fraction shared by the calls of a sub-step.
//
// Records are finished, mirrored or copied to the partner only when the call wrote a contact into
// them, so that a contact later than one already held never leaves an empty or stale record
// behind.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_SweptShapes.h"
#include "collision/Internal_ContactRecording.h"

namespace Collision2D {

namespace {
using namespace Recording;

// The object's bounding rectangle at fraction t of its motion.
//
// Each sub-step's rectangle is placed from the object's own pose at t, turned about its local
// origin like the old and current rectangles. Deriving it from the previous sub-step's world
// rectangle instead would turn it about the world origin (far from where the object is once it
// rotates), let the axis-aligned bound grow with every step, and carry an object whose own
// sub-step count is below the pair's past the end of its motion.
KelRect RectangleAtTime(const DynamicObject& object, const Math::Point2D& positionAtT, float t)
{
    // The angle runs linearly from the old orientation: an old orientation of 10 and a rotation of
    // 20 give 15 at t = 0.25. positionAtT must belong to the same t, otherwise the rectangle mixes
    // two poses.
    KelRect result;
    TransformRectangle(object.GetBoundingRectangle(), result, positionAtT.x, positionAtT.y,
                       object.GetOldOrientation() + object.GetRotation() * t);
    return result;
}

// Fills the rectangle record under construction of self and does not advance the list. The caller
// writes one record per side, with the roles swapped, and then advances both.
void RecordRectangleContact(DynamicObject& self, const DynamicObject& partner, const KelRect& intersection,
                            const Math::Point2D& selfPosition, float t, std::uint8_t layerIndex)
{
    BRECT_C& record = self.GetResults().GetCurrentRectangleResult();
    record.rectangleIntersection = intersection;
    // The slot is shifted by kDynamicObjectBase before packing, exactly as for the shape records
    // at the end of CollideWithDynamicObject, so both kinds of result name a partner the same way.
    record.id = PackCollisionId(partner.GetSlotIndex() + kDynamicObjectBase, layerIndex, partner.GetZCollision());
    record.contactPosition = selfPosition;
    record.contactOrientation = self.GetOldOrientation() + self.GetRotation() * t;
    record.partnerOwner = partner.GetOwner();
}

// Here t is a fraction of the whole frame, not of a sub-step. Callers convert first, so a sub-step
// fraction passed directly would place the object far too late in its motion.
void SetContactPose(DynamicObject& object, DGEO_C& record, float t)
{
    // Transforming the local origin gives the object's position at t, in the same convention as
    // the rectangle pass.
    record.contactPosition = object.TransformAtTime(Math::Point2D(), t);
    record.contactOrientation = object.GetOldOrientation() + object.GetRotation() * t;
}


// One contacting pair of shapes of two dynamic objects: a record of its own on each side, the
// partner's holding the same points with the normals negated. Both records are written before
// either list advances, since advancing may grow (and move) the lists.
void RecordShapePair(DynamicObject& a, DynamicObject& b, ShapeKind kindA, std::uint32_t userIdA, ShapeKind kindB,
                     std::uint32_t userIdB, const ContactPoints& contact, const Math::Vector2D& normal)
{
    DGEO_C& geometryA = a.GetResults().GetCurrentGeometryResult();
    DGEO_C& geometryB = b.GetResults().GetCurrentGeometryResult();
    // A record goes into the list named by the other object's shape kind. A segment of A touching
    // a circle of B lands in A's circle list and in B's segment list.
    ShapeContact_C& recordA = CurrentShapeRecord(geometryA, kindB);
    recordA.numberOfIntersectedPoints = contact.count;
    for (int k = 0; k < contact.count; ++k) {
        recordA.contactPoint[k] = contact.points[k];
        recordA.normal[k] = normal;
    }
    // The resting tests deliver points and no depth, so both sides store zero.
    recordA.penetrationDistance = 0.0f;
    recordA.userId = userIdB;
    OwnUserIds(recordA, kindA)[0] = static_cast<std::int32_t>(userIdA);

    // B's record is filled from A's finished one, so both hold the same points in the same order.
    // A normal of (0, 1) on A's side becomes (0, -1) here.
    ShapeContact_C& recordB = CurrentShapeRecord(geometryB, kindA);
    recordB.numberOfIntersectedPoints = recordA.numberOfIntersectedPoints;
    for (int k = 0; k < recordA.numberOfIntersectedPoints; ++k) {
        recordB.contactPoint[k] = recordA.contactPoint[k];
        recordB.normal[k] = -recordA.normal[k];
    }
    recordB.penetrationDistance = 0.0f;
    recordB.userId = userIdA;
    OwnUserIds(recordB, kindB)[0] = static_cast<std::int32_t>(userIdB);

    AdvanceShapeRecord(geometryA, kindB);
    AdvanceShapeRecord(geometryB, kindA);
}


// ---------------------------------------------------------------------------------------------
// Swept tests between two moving objects: what one call keeps about each of the two objects.

struct SweepSide {
    DynamicObject* object;
    // Points at the caller's fraction, which outlives this object: the tests of one sub-step pass
    // the same one along, so a contact found by an earlier test still competes with those of a
    // later one. The driver starts it at 2, above any real fraction.
    float* fraction;
    // Belongs to a single call, unlike the fraction. It has to be false on entry, because the
    // sweeps read it to decide whether the reverse test runs and who needs a mirrored record.
    bool* hit;
    // Starts at the object's collision thickness and shrinks with each overlap taken, so it is
    // both the depth limit and the shallowest overlap so far.
    float bestDepth;
    // Set by a motion test through PairRecorder::Approached and read in FinishSweep, where it
    // keeps a side that was approached but not hit from being marked as hit.
    bool approached = false;
    // Whether the sub-record under construction of each list holds a contact of this call. The
    // next-record step and the mirror only act on such records, so a list never gains a record
    // that holds no contact of this sub-step.
    bool pendingLineSegment = false;
    bool pendingCircle = false;

    DGEO_C& Geometry() { return object->GetResults().GetCurrentGeometryResult(); }
    // The kind names the list, which is the kind of the other object's shape and not of this
    // side's own shape.
    bool& Pending(ShapeKind kind) { return kind == ShapeKind::LineSegment ? pendingLineSegment : pendingCircle; }
};

// Who the contact is about: the receiving object's own shape and the other object's shape.
struct ShapePair {
    ShapeKind ownKind;
    std::uint32_t ownUserId;
    // Selects the list that receives the record, while ownKind selects which own-id field inside
    // that record is filled.
    ShapeKind otherKind;
    std::uint32_t otherUserId;
};

void WriteSweptContact(ShapeContact_C& record, const SweptContact& contact, const ShapePair& pair)
{
    // A swept contact has one point. PairRecorder::Flat raises the count to 2 afterwards when the
    // shapes meet along a stretch.
    record.numberOfIntersectedPoints = 1;
    record.contactPoint[0] = contact.point;
    record.normal[0] = contact.normal;
    // A contact found before the shapes meet has no depth yet.
    record.penetrationDistance = std::max(0.0f, contact.penetration);
    record.userId = pair.otherUserId;
    OwnUserIds(record, pair.ownKind)[0] = static_cast<std::int32_t>(pair.ownUserId);
    const ShapeKind otherOwnKind = pair.ownKind == ShapeKind::LineSegment ? ShapeKind::Circle : ShapeKind::LineSegment;
    // Records are reused once a list's count is reset, so the id field of the kind that did not
    // take part is overwritten. Otherwise an id from a discarded contact would remain in it.
    OwnUserIds(record, otherOwnKind)[0] = kNoShapeUserId;
}

// A contact at fraction f of the sub-step: an earlier one replaces everything recorded for the
// object in this sub-step, an equal one is added beside it, a later one is ignored.
bool RecordCrossing(SweepSide& side, float f, const SweptContact& contact, const ShapePair& pair)
{
    *side.hit = true;
    // The hit flag is already set at this point, so a contact later than the one held still makes
    // the call count as a hit although nothing is written. With 0.3 held, a crossing at 0.5 ends
    // here and leaves the pending flags as they were.
    if (*side.fraction < f)
        return false;
    DGEO_C& geometry = side.Geometry();
    // The first crossing of a sub-step takes this branch, since any f up to 1 lies below the
    // starting value of 2. Later ones take it only when they are strictly earlier.
    if (*side.fraction > f) {
        *side.fraction = f;
        // Setting the counts to zero discards the records without touching their contents. Both
        // lists go, including what earlier tests of the same sub-step stored: with contacts held
        // at 0.6, a crossing at 0.4 makes all of them obsolete.
        geometry.currentLineSegmentsNumber = 0;
        geometry.currentCirclesNumber = 0;
        // The flags must fall together with the counts. A flag left set would make the next equal
        // contact or FinishList advance past a record that no longer counts.
        side.pendingLineSegment = false;
        side.pendingCircle = false;
    } else if (side.Pending(pair.otherKind)) {
        // An equal fraction with an unfinished record in this list: step past it so that the new
        // contact does not overwrite it. If nothing is pending, the current record is already
        // free.
        AdvanceShapeRecord(geometry, pair.otherKind);
    }
    WriteSweptContact(CurrentShapeRecord(geometry, pair.otherKind), contact, pair);
    // The record stays under construction until an equal contact or FinishList advances the list,
    // which lets Flat add a second point and MirrorContact copy it.
    side.Pending(pair.otherKind) = true;
    // True tells the caller that the record under construction is the one just written.
    return true;
}

// Touching along a held segment: kept beside whatever the sub-step recorded before.
void RecordSegmentTouching(SweepSide& side, const SweptContact& contact, const ShapePair& pair)
{
    *side.hit = true;
    DGEO_C& geometry = side.Geometry();
    // Only the starting value of 2 is above 1, so this branch means nothing has been recorded yet.
    // With a crossing held at 0.4, the touching contact is added beside it and the fraction stays
    // 0.4, whereas RecordTouching would drop it as later.
    if (*side.fraction > 1.0f) {
        *side.fraction = 1.0f;
        geometry.currentLineSegmentsNumber = 0;
        geometry.currentCirclesNumber = 0;
        side.pendingLineSegment = false;
        side.pendingCircle = false;
    } else if (side.Pending(pair.otherKind)) {
        AdvanceShapeRecord(geometry, pair.otherKind);
    }
    WriteSweptContact(CurrentShapeRecord(geometry, pair.otherKind), contact, pair);
    side.Pending(pair.otherKind) = true;
}

// The shapes already overlap where the motion starts. Only overlaps shallower than the object's
// thickness, and than every overlap taken before in this call, count.
void RecordOverlap(SweepSide& side, float depth, const SweptContact& contact, const ShapePair& pair)
{
    // The comparison is strict, so a depth equal to the limit is refused, and the negated form
    // refuses a NaN depth as well. A refused overlap does not set the hit flag.
    if (!(side.bestDepth > depth))
        return;
    side.bestDepth = depth;
    // An overlap counts as a crossing at fraction 0, so it displaces every later contact. With a
    // thickness of 5 and depths 3, 4 and 2, the 3 and the 2 are recorded side by side and the 4 is
    // skipped. The 2 stays under construction and is the one that can be mirrored.
    RecordCrossing(side, 0.0f, contact, pair);
}

void RecordTouching(SweepSide& side, const SweptContact& contact, const ShapePair& pair)
{
    // Fraction 1 is the end of the sub-step, so touching is kept only if no earlier contact is
    // held, and beside others that also have fraction 1.
    RecordCrossing(side, 1.0f, contact, pair);
}

// Copies the sub-record under construction of one side into the other's, normals negated.
void MirrorContact(SweepSide& from, ShapeKind fromList, SweepSide& to, ShapeKind toList)
{
    // Copies just the one record under construction; records the source list has already advanced
    // past are not revisited. Nothing pending means this call wrote nothing, and the current
    // record may then hold old data.
    if (!from.Pending(fromList))
        return;
    const ShapeContact_C& source = CurrentShapeRecord(from.Geometry(), fromList);
    ShapeContact_C& target = CurrentShapeRecord(to.Geometry(), toList);
    target.numberOfIntersectedPoints = source.numberOfIntersectedPoints;
    // All points are copied, used or not. The count copied above says how many of them are valid.
    for (int k = 0; k < kContactPointCount; ++k) {
        target.contactPoint[k] = source.contactPoint[k];
        target.normal[k] = -source.normal[k];
    }
    target.penetrationDistance = source.penetrationDistance;
    // The source's list is chosen by the target's shape kind, and the other way round.
    target.userId = static_cast<std::uint32_t>(OwnUserIds(source, toList)[0]);
    // Worked through: segment 7 of A hits circle 3 of B. A's circle list holds userId 3 with own
    // segment id 7, and the copy in B's segment list holds userId 7 with own circle id 3.
    OwnUserIds(target, fromList)[0] = static_cast<std::int32_t>(source.userId);
    // Without this flag FinishList would skip the copy and the next contact would overwrite it.
    // The target must not have a pending record of its own, since nothing is advanced before the
    // write.
    to.Pending(toList) = true;
}

void FinishList(SweepSide& side, ShapeKind list)
{
    if (!side.Pending(list))
        return;
    AdvanceShapeRecord(side.Geometry(), list);
    // Clearing the flag makes a second call for the same list do nothing, so a record cannot be
    // advanced twice.
    side.Pending(list) = false;
}

// After both walks: every contact ends up on both sides. An object marked hit only through the
// mirror takes the end of the sub-step as its fraction.
void FinishSweep(SweepSide& a, ShapeKind listA, SweepSide& b, ShapeKind listB)
{
    // A hit while B was neither hit nor approached. B is promoted to a full hit with the copied
    // record, so the blocks below treat both sides alike.
    if (*a.hit && !b.approached && !*b.hit) {
        *b.fraction = 1.0f;
        *b.hit = true;
        // The copy has to be taken before FinishList runs on A, because finishing clears the
        // pending flag that the mirror depends on.
        MirrorContact(a, listA, b, listB);
    }
    if (*b.hit) {
        if (!a.approached && !*a.hit) {
            *a.fraction = 1.0f;
            *a.hit = true;
            MirrorContact(b, listB, a, listA);
        }
        // Still not hit means A was approached in its own test. It receives the record, but its
        // hit flag stays false and its fraction is left alone, so the driver gives it B's contact
        // time.
        if (!*a.hit) {
            MirrorContact(b, listB, a, listA);
            FinishList(a, listA);
        }
        FinishList(b, listB);
    }
    if (*a.hit) {
        // The same case with the roles exchanged: B was approached without being hit, so it gets a
        // copy and no hit flag.
        if (!*b.hit) {
            MirrorContact(a, listA, b, listB);
            FinishList(b, listB);
        }
        // When both sides have hits of their own, neither block copies anything and each side just
        // finishes its own list.
        FinishList(a, listA);
    }
}

// What a motion test does with what it finds, for a pair of dynamic objects: the records of the
// receiving object and the fraction shared by the calls of the sub-step.
struct PairRecorder {
    // A reference, because one SweepSide serves all shape pairs of a call. The recorder itself is
    // rebuilt for each pair, as only the kinds and user ids change.
    SweepSide& side;
    ShapePair pair;

    void Approached() { side.approached = true; }
    void Crossing(float f, const SweptContact& contact) { RecordCrossing(side, f, contact, pair); }
    void Overlap(float depth, const SweptContact& contact) { RecordOverlap(side, depth, contact, pair); }
    void Touching(const SweptContact& contact) { RecordTouching(side, contact, pair); }
    // The segment-against-segment probes.
    void MarkHit() { *side.hit = true; }
    void SegmentTouching(const SweptContact& contact) { RecordSegmentTouching(side, contact, pair); }
    void SegmentOverlap(float depth, const SweptContact& contact)
    {
        // Unlike RecordOverlap this accepts an equal depth. An overlap exactly as deep as the
        // thickness counts, and two segments overlapping by the same depth are both recorded.
        if (!(side.bestDepth >= depth))
            return;
        side.bestDepth = depth;
        RecordCrossing(side, 0.0f, contact, pair);
    }
    // Two shapes meeting along a stretch at one moment: the record gets both ends of the stretch
    // as its contact points.
    void Flat(float f, const SweptContact& first, const SweptContact& second)
    {
        // If the first point is refused as too late, the current record does not belong to this
        // contact and the second point must not be written into it.
        if (!RecordCrossing(side, f, first, pair))
            return;
        ShapeContact_C& record = CurrentShapeRecord(side.Geometry(), pair.otherKind);
        record.numberOfIntersectedPoints = 2;
        record.contactPoint[1] = second.point;
        record.normal[1] = second.normal;
    }
};
// After the walks of a test with one moving object: B gets a copy of A's latest contact.
bool FinishRestingSweep(SweepSide& a, ShapeKind listA, ShapeKind listB, DynamicObject& partner)
{
    // The flag can be true with nothing pending, when this call only found contacts later than one
    // held from an earlier test. The mirror and both finishes then do nothing, and true is still
    // returned.
    if (!*a.hit)
        return false;
    // SweepSide needs somewhere to point. The mirror and the finishing step read neither the
    // fraction nor the flag, so B's side gets throwaway values.
    float unusedFraction = 2.0f;
    bool unusedHit = false;
    SweepSide b{&partner, &unusedFraction, &unusedHit, 0.0f};
    MirrorContact(a, listA, b, listB);
    FinishList(b, listB);
    // A is finished last, since the mirror reads A's record while it is still under construction.
    FinishList(a, listA);
    return true;
}

} // namespace


// Steps both objects through the frame together and stops at the first sub-step in which their
// rectangles intersect, leaving one record on each side. Without an intersection neither result
// list changes.
void DynamicObject::CollideBoundingRectangles(DynamicObject& partner, std::uint8_t layerIndex)
{
    stepBoundingRectangle = oldBoundingRectangle;
    partner.stepBoundingRectangle = partner.oldBoundingRectangle;
    // The finer division of the two is used for both, so that the poses compared belong to the
    // same moment. Counts of 4 and 10 give n = 10, and the object with 4 is also placed at 0.1,
    // 0.2 and so on up to 1.
    const int n = std::max(subStepCount, partner.subStepCount);
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // The position is stored in the object as well as used here, so after the pass it holds
        // the pose of the last sub-step tested.
        interpolatedPosition = TransformAtTime(Math::Point2D(), t);
        partner.interpolatedPosition = partner.TransformAtTime(Math::Point2D(), t);
        const KelRect rectangleX = RectangleAtTime(*this, interpolatedPosition, t);
        const KelRect rectangleY = RectangleAtTime(partner, partner.interpolatedPosition, t);
        KelRect intersection;
        if (IntersectRectangles(rectangleX, rectangleY, intersection)) {
            // Both records share the intersection and the time, but each stores its own object's
            // pose and names the other as partner.
            RecordRectangleContact(*this, partner, intersection, interpolatedPosition, t, layerIndex);
            RecordRectangleContact(partner, *this, intersection, partner.interpolatedPosition, t, layerIndex);
            results.AdvanceRectangleResult();
            partner.results.AdvanceRectangleResult();
            // At most one rectangle contact per pair and frame; going on would add a record for
            // every further sub-step spent overlapping.
            return;
        }
        // Reached only when this sub-step found nothing. After a hit the step rectangles therefore
        // still show the last placement before the contact, which is the old rectangle if the hit
        // came in sub-step 1.
        stepBoundingRectangle = rectangleX;
        partner.stepBoundingRectangle = rectangleY;
    }
}

// Picks the test by who is moving, lets the shape tests write into the geometry record under
// construction of each object, then adds poses and ids and advances both result lists once. The
// order of the pair matters: with one moving object, the swept tests run only when that object is
// this one.
void DynamicObject::CollideWithDynamicObject(DynamicObject& partner, std::uint8_t layerIndex)
{
    DynamicObject& x = *this;
    DynamicObject& y = partner;
    const std::uint8_t* index = &layerIndex;
    bool found = false;

    if (x.moving && y.moving) {
        const int n = std::max(x.subStepCount, y.subStepCount);
        const float step = 1.0f / static_cast<float>(n);
        // The walk ends with the first sub-step that has a contact, so the result is the earliest
        // contact to within one sub-step, and the fractions then order the contacts inside it.
        for (int i = 1; i <= n && !found; ++i) {
            // Reset for every sub-step. 2 stands for nothing found yet and must stay above 1, or a
            // touching at fraction 1 would not be seen as the first contact.
            float fractionX = 2.0f;
            float fractionY = 2.0f;
            bool hitX = false;
            bool hitY = false;
            const float subStep = static_cast<float>(i);
            // Gathers the per-call flags over the four tests. The variables a and b are cleared
            // between calls, because a flag left true would suppress the reverse test and change
            // how the next call mirrors its records.
            auto collect = [&](bool a, bool b) {
                hitX = hitX || a;
                hitY = hitY || b;
            };
            bool a = false;
            bool b = false;
            x.SweepLineSegmentsWithLineSegments(y, index, step, subStep, fractionX, fractionY, &n, a, b);
            collect(a, b);
            a = b = false;
            x.SweepLineSegmentsWithCircles(y, index, step, subStep, fractionX, fractionY, &n, a, b);
            collect(a, b);
            a = b = false;
            // Here y supplies the segments and x the circles. The fractions and flags are swapped
            // with the objects, so a and fractionX still describe x.
            y.SweepLineSegmentsWithCircles(x, index, step, subStep, fractionY, fractionX, &n, b, a);
            collect(a, b);
            a = b = false;
            x.SweepCirclesWithCircles(y, index, step, subStep, fractionX, fractionY, a, b);
            collect(a, b);

            DGEO_C& recordX = x.results.GetCurrentGeometryResult();
            DGEO_C& recordY = y.results.GetCurrentGeometryResult();
            if (hitX) {
                // With n = 10, sub-step 3 and fraction 0.5 this is 0.2 + 0.05 = 0.25 of the frame.
                const float tX = static_cast<float>(i - 1) / static_cast<float>(n) + fractionX / static_cast<float>(n);
                SetContactPose(x, recordX, tX);
                // An object without a hit of its own holds only mirrored contacts, so its pose is
                // taken at the time of the object that was hit.
                if (!hitY)
                    SetContactPose(y, recordY, tX);
            }
            if (hitY) {
                // Each object that was hit uses its own fraction, so the two contact times may
                // differ within the sub-step.
                const float tY = static_cast<float>(i - 1) / static_cast<float>(n) + fractionY / static_cast<float>(n);
                SetContactPose(y, recordY, tY);
                if (!hitX)
                    SetContactPose(x, recordX, tY);
            }
            found = hitX || hitY;
        }
    } else if (x.moving) {
        // A resting partner needs no sub-steps, so the moving object's own count decides.
        const int n = x.subStepCount;
        const float step = 1.0f / static_cast<float>(n);
        for (int i = 1; i <= n && !found; ++i) {
            float fraction = 2.0f;
            const float subStep = static_cast<float>(i);
            // All four run every time.
            bool hit = x.SweepLineSegmentsAgainstLineSegments(y, index, step, subStep, fraction);
            // The call stands to the left of the || so that an earlier hit cannot short-circuit
            // it. A skipped test could hide a contact with a smaller fraction, and the shared
            // fraction would then be wrong.
            hit = x.SweepLineSegmentsAgainstCircles(y, index, step, subStep, fraction) || hit;
            hit = x.SweepCirclesAgainstLineSegments(y, index, step, subStep, fraction) || hit;
            hit = x.SweepCirclesAgainstCircles(y, index, step, subStep, fraction) || hit;
            if (hit) {
                const float t = static_cast<float>(i - 1) / static_cast<float>(n) + fraction / static_cast<float>(n);
                SetContactPose(x, x.results.GetCurrentGeometryResult(), t);
                DGEO_C& recordY = y.results.GetCurrentGeometryResult();
                // The partner is at rest, so the pose it had at the start of the frame holds at
                // any contact time.
                recordY.contactPosition = y.oldPosition;
                recordY.contactOrientation = y.oldOrientation;
                found = true;
            }
        }
    } else if (x.updateOnIdle) {
        // The discrete tests read the shapes as placed where the frame began, which is why the
        // poses recorded below are the old ones.
        bool hit = x.CollideLineSegmentsWithLineSegments(y, index);
        hit = x.CollideLineSegmentsWithCircles(y, index) || hit;
        hit = x.CollideCirclesWithLineSegments(y, index) || hit;
        hit = x.CollideCirclesWithCircles(y, index) || hit;
        if (hit) {
            DGEO_C& recordX = x.results.GetCurrentGeometryResult();
            DGEO_C& recordY = y.results.GetCurrentGeometryResult();
            recordX.contactPosition = x.oldPosition;
            recordX.contactOrientation = x.oldOrientation;
            recordY.contactPosition = y.oldPosition;
            recordY.contactOrientation = y.oldOrientation;
            found = true;
        }
    }

    // Without a contact neither list advances, so the next pair writes into the same records.
    if (!found)
        return;
    DGEO_C& recordX = x.results.GetCurrentGeometryResult();
    recordX.id = PackCollisionId(y.slotIndex + kDynamicObjectBase, layerIndex, y.zCollision);
    recordX.partnerOwner = y.owner;
    DGEO_C& recordY = y.results.GetCurrentGeometryResult();
    recordY.id = PackCollisionId(x.slotIndex + kDynamicObjectBase, layerIndex, x.zCollision);
    recordY.partnerOwner = x.owner;
    // Advancing comes last, since from here on the current record is a new one. Each pair
    // therefore adds a single geometry record per object, however many shape contacts it holds.
    x.results.AdvanceGeometryResult();
    y.results.AdvanceGeometryResult();
}

// ---------------------------------------------------------------------------------------------
// Shape tests: swept between two moving objects, swept with one moving object, discrete, and
// against static geometry.


void DynamicObject::SweepLineSegmentsWithLineSegments(DynamicObject& partner, const std::uint8_t*, float step, float i,
                                                      float& fractionA, float& fractionB, const int* count, bool& hitA,
                                                      bool& hitB)
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    // With a step of 0.1, sub-step 3 runs from 0.2 to 0.3 of the frame.
    SubStepBounds(step, i, t0, t1);
    // Each side is limited by its own object's thickness, so the same overlap can count for one
    // object and be too deep for the other.
    SweepSide a{this, &fractionA, &hitA, collisionThickness};
    SweepSide b{&partner, &fractionB, &hitB, partner.collisionThickness};
    // Both objects are brought to the end of the sub-step before any pair is tested.
    interpolatedPosition = TransformAtTime(Math::Point2D(), t1);
    partner.interpolatedPosition = partner.TransformAtTime(Math::Point2D(), t1);
    const Math::Point2D startPositionA = TransformAtTime(Math::Point2D(), t0);
    const Math::Point2D startPositionB = partner.TransformAtTime(Math::Point2D(), t0);
    // Includes the current sub-step: with 10 in total and i = 3 it is 8. The segment against
    // circle tests pass one less.
    const float stepsLeft = static_cast<float>(*count) - i + 1.0f;
    const auto* entriesA = GetLineSegments();
    const auto* entriesB = partner.GetLineSegments();
    auto placeSegment = [&](const DynamicObject& object, const Math::LineSegment2D& local, const Math::LineSegment2D& old,
                            Math::LineSegment2D& stepCopy, Math::LineSegment2D& start) {
        // Sub-step 1 starts from the stored placement, so the sweep continues from where the
        // previous frame left the shape. Later ones compute the start from the pose at t0.
        // Comparing floats for equality works because i is converted from a small integer.
        start = i == 1.0f ? old
                          : Math::LineSegment2D(object.TransformAtTime(local.a, t0), object.TransformAtTime(local.b, t0));
        stepCopy.a = object.TransformAtTime(local.a, t1);
        stepCopy.b = object.TransformAtTime(local.b, t1);
    };
    // Both lists are null-checked because an object without a current frame has none. FinishSweep
    // still runs and finds nothing pending.
    if (entriesA && entriesB) {
        // Bounded by the active count and not by the vector's size, since later entries may be
        // left over from another frame.
        for (int j = 0; j < activeLineSegmentCount; ++j) {
            const Math::LineSegment2D* localA = lineSegments[Slot(j)];
            if (!localA)
                continue;
            Math::LineSegment2D startA;
            // A reference into the object's step shapes: the lambda writes the end placement
            // there, and the partner's reverse test below reads it.
            Math::LineSegment2D& endA = stepLineSegments[Slot(j)];
            placeSegment(*this, *localA, oldLineSegments[Slot(j)], endA, startA);
            const std::uint32_t userIdA = (*entriesA)[Slot(j)]->userId;
            for (int k = 0; k < partner.activeLineSegmentCount; ++k) {
                const Math::LineSegment2D* localB = partner.lineSegments[Slot(k)];
                if (!localB)
                    continue;
                Math::LineSegment2D startB;
                Math::LineSegment2D& endB = partner.stepLineSegments[Slot(k)];
                placeSegment(partner, *localB, partner.oldLineSegments[Slot(k)], endB, startB);
                const std::uint32_t userIdB = (*entriesB)[Slot(k)]->userId;
                PairRecorder recorderA{a, {ShapeKind::LineSegment, userIdA, ShapeKind::LineSegment, userIdB}};
                // In the first half of the test A moves over the sub-step while B stands where it
                // began.
                Replay(recorderA, Sweep::SweepSegmentAgainstSegment(SegmentMotion(
                                      *this, step, stepsLeft, startPositionA, *localA, startA, endA, startB, true)));
                // In the second half B moves while A already stands at its end placement. The flag
                // covers the whole call, so once any pair has hit A, the remaining pairs skip this
                // half.
                if (!hitA) {
                    PairRecorder recorderB{b, {ShapeKind::LineSegment, userIdB, ShapeKind::LineSegment, userIdA}};
                    Replay(recorderB, Sweep::SweepSegmentAgainstSegment(SegmentMotion(
                                          partner, step, stepsLeft, startPositionB, *localB, startB, endB, endA, true)));
                }
            }
        }
    }
    FinishSweep(a, ShapeKind::LineSegment, b, ShapeKind::LineSegment);
}

// Segments of this object against circles of the partner, both moving. The driver calls it a
// second time with the objects exchanged to cover the opposite combination.
void DynamicObject::SweepLineSegmentsWithCircles(DynamicObject& partner, const std::uint8_t*, float step, float i,
                                                 float& fractionA, float& fractionB, const int* count, bool& hitA,
                                                 bool& hitB)
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    SubStepBounds(step, i, t0, t1);
    SweepSide a{this, &fractionA, &hitA, collisionThickness};
    SweepSide b{&partner, &fractionB, &hitB, partner.collisionThickness};
    interpolatedPosition = TransformAtTime(Math::Point2D(), t1);
    partner.interpolatedPosition = partner.TransformAtTime(Math::Point2D(), t1);
    // Leaves out the current sub-step: 10 in total and i = 3 give 7, where the segment against
    // segment test uses 8.
    const float remaining = static_cast<float>(*count) - i;
    const auto* entriesA = GetLineSegments();
    const auto* entriesB = partner.GetCircles();
    if (entriesA && entriesB) {
        // Each side's held points are seen from the object whose shape moves in its test.
        const Sweep::SubStep motionA = SubStepOf(*this, step);
        const Sweep::SubStep motionB = SubStepOf(partner, step);
        for (int j = 0; j < activeLineSegmentCount; ++j) {
            const Math::LineSegment2D* local = lineSegments[Slot(j)];
            if (!local)
                continue;
            // Only the end copy takes part: the segment is traced back from it.
            Math::LineSegment2D& end = stepLineSegments[Slot(j)];
            end.a = TransformAtTime(local->a, t1);
            end.b = TransformAtTime(local->b, t1);
            const std::uint32_t userIdA = (*entriesA)[Slot(j)]->userId;
            for (int k = 0; k < partner.activeCircleCount; ++k) {
                const Math::Circle2D* circle = partner.circles[Slot(k)];
                if (!circle)
                    continue;
                // As with segments, sub-step 1 begins at the stored old centre and later ones at
                // the pose for t0.
                const Math::Point2D c0 =
                    i == 1.0f ? partner.oldCircles[Slot(k)].centre : partner.TransformAtTime(circle->centre, t0);
                const Math::Point2D c1 = partner.TransformAtTime(circle->centre, t1);
                partner.stepCircles[Slot(k)].centre = c1;
                const std::uint32_t userIdB = (*entriesB)[Slot(k)]->userId;
                PairRecorder recorderA{a, {ShapeKind::LineSegment, userIdA, ShapeKind::Circle, userIdB}};
                // The circle is held at its starting centre for the segment's own test; the
                // reverse test below moves it from c0 to c1 against the segment's end placement.
                Replay(recorderA, Sweep::SweepSegmentEndAgainstCircle(motionA, end, Math::Circle2D(c0, circle->radius),
                                                                      remaining));
                if (!hitA) {
                    PairRecorder recorderB{b, {ShapeKind::Circle, userIdB, ShapeKind::LineSegment, userIdA}};
                    Replay(recorderB, Sweep::SweepCircleAgainstSegment(motionB, c0, c1, circle->radius,
                                                                       partner.TransformAtTime(circle->centre, 1.0f),
                                                                       end));
                }
            }
        }
    }
    // The lists are crossed: A's contacts are with circles and B's are with segments. Exchanging
    // the two kinds would look at the wrong pending flags and lose the records.
    FinishSweep(a, ShapeKind::Circle, b, ShapeKind::LineSegment);
}

void DynamicObject::SweepCirclesWithCircles(DynamicObject& partner, const std::uint8_t*, float step, float i,
                                            float& fractionA, float& fractionB, bool& hitA, bool& hitB)
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    SubStepBounds(step, i, t0, t1);
    SweepSide a{this, &fractionA, &hitA, collisionThickness};
    SweepSide b{&partner, &fractionB, &hitB, partner.collisionThickness};
    const auto* entriesA = GetCircles();
    const auto* entriesB = partner.GetCircles();
    if (entriesA && entriesB) {
        for (int j = 0; j < activeCircleCount; ++j) {
            const Math::Circle2D* circleA = circles[Slot(j)];
            if (!circleA)
                continue;
            const Math::Point2D startA = i == 1.0f ? oldCircles[Slot(j)].centre : TransformAtTime(circleA->centre, t0);
            const Math::Point2D endA = TransformAtTime(circleA->centre, t1);
            // Only the centre is written. The radius in the same entry is read further down for
            // the reverse test, so it must already be set when the sweep starts.
            stepCircles[Slot(j)].centre = endA;
            // Passed along with the sub-step's own path, so the geometric test also knows where
            // the circle ends the frame.
            const Math::Point2D frameEndA = TransformAtTime(circleA->centre, 1.0f);
            const std::uint32_t userIdA = (*entriesA)[Slot(j)]->userId;
            for (int k = 0; k < partner.activeCircleCount; ++k) {
                const Math::Circle2D* circleB = partner.circles[Slot(k)];
                if (!circleB)
                    continue;
                const Math::Point2D startB =
                    i == 1.0f ? partner.oldCircles[Slot(k)].centre : partner.TransformAtTime(circleB->centre, t0);
                const Math::Point2D endB = partner.TransformAtTime(circleB->centre, t1);
                partner.stepCircles[Slot(k)].centre = endB;
                const std::uint32_t userIdB = (*entriesB)[Slot(k)]->userId;
                PairRecorder recorderA{a, {ShapeKind::Circle, userIdA, ShapeKind::Circle, userIdB}};
                // A moves against B at its start, and only if A has no hit in this call does B
                // then move against A at its end.
                Replay(recorderA, Sweep::SweepCircleAgainstCircle(startA, endA, circleA->radius, frameEndA,
                                                                  Math::Circle2D(startB, circleB->radius)));
                if (!hitA) {
                    PairRecorder recorderB{b, {ShapeKind::Circle, userIdB, ShapeKind::Circle, userIdA}};
                    Replay(recorderB,
                           Sweep::SweepCircleAgainstCircle(startB, endB, circleB->radius,
                                                           partner.TransformAtTime(circleB->centre, 1.0f),
                                                           Math::Circle2D(endA, stepCircles[Slot(j)].radius)));
                }
            }
        }
    }
    FinishSweep(a, ShapeKind::Circle, b, ShapeKind::Circle);
}

// The partner rests, so there is one side with a fraction and no reverse test. The partner's
// records are produced afterwards by mirroring.
bool DynamicObject::SweepLineSegmentsAgainstLineSegments(DynamicObject& partner, const std::uint8_t*, float step,
                                                         float i, float& fraction)
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    SubStepBounds(step, i, t0, t1);
    // Local to the call, so it starts false each time, while the fraction comes from the driver
    // and carries over from the tests run before.
    bool hit = false;
    SweepSide a{this, &fraction, &hit, collisionThickness};
    interpolatedPosition = TransformAtTime(Math::Point2D(), t1);
    const Math::Point2D startPosition = TransformAtTime(Math::Point2D(), t0);
    // The object's own count is the number of sub-steps here, because the partner does not
    // contribute one. The current sub-step is included.
    const float stepsLeft = static_cast<float>(subStepCount) - i + 1.0f;
    const auto* entriesA = GetLineSegments();
    const auto* entriesB = partner.GetLineSegments();
    if (entriesA && entriesB) {
        for (int j = 0; j < activeLineSegmentCount; ++j) {
            const Math::LineSegment2D* local = lineSegments[Slot(j)];
            if (!local)
                continue;
            const Math::LineSegment2D start =
                i == 1.0f ? oldLineSegments[Slot(j)]
                          : Math::LineSegment2D(TransformAtTime(local->a, t0), TransformAtTime(local->b, t0));
            Math::LineSegment2D& end = stepLineSegments[Slot(j)];
            end.a = TransformAtTime(local->a, t1);
            end.b = TransformAtTime(local->b, t1);
            const std::uint32_t userIdA = (*entriesA)[Slot(j)]->userId;
            for (int k = 0; k < partner.activeLineSegmentCount; ++k) {
                PairRecorder recorder{a, {ShapeKind::LineSegment, userIdA, ShapeKind::LineSegment,
                                          (*entriesB)[Slot(k)]->userId}};
                // The resting segment is taken from the old placement, which is valid for the
                // whole frame. The partner's local shapes are not used and need no null check.
                Replay(recorder, Sweep::SweepSegmentAgainstSegment(SegmentMotion(*this, step, stepsLeft, startPosition,
                                                                                 *local, start, end,
                                                                                 partner.oldLineSegments[Slot(k)], true)));
            }
        }
    }
    return FinishRestingSweep(a, ShapeKind::LineSegment, ShapeKind::LineSegment, partner);
}

bool DynamicObject::SweepLineSegmentsAgainstCircles(DynamicObject& partner, const std::uint8_t*, float step, float i,
                                                    float& fraction)
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    SubStepBounds(step, i, t0, t1);
    bool hit = false;
    SweepSide a{this, &fraction, &hit, collisionThickness};
    interpolatedPosition = TransformAtTime(Math::Point2D(), t1);
    // Same name as in the segment test above but one smaller, as the current sub-step is left out:
    // a count of 10 and i = 3 give 7 here and 8 there.
    const float stepsLeft = static_cast<float>(subStepCount) - i;
    const auto* entriesA = GetLineSegments();
    const auto* entriesB = partner.GetCircles();
    if (entriesA && entriesB) {
        const Sweep::SubStep motion = SubStepOf(*this, step);
        for (int j = 0; j < activeLineSegmentCount; ++j) {
            const Math::LineSegment2D* local = lineSegments[Slot(j)];
            if (!local)
                continue;
            Math::LineSegment2D& end = stepLineSegments[Slot(j)];
            end.a = TransformAtTime(local->a, t1);
            end.b = TransformAtTime(local->b, t1);
            const std::uint32_t userIdA = (*entriesA)[Slot(j)]->userId;
            for (int k = 0; k < partner.activeCircleCount; ++k) {
                PairRecorder recorder{a, {ShapeKind::LineSegment, userIdA, ShapeKind::Circle,
                                          (*entriesB)[Slot(k)]->userId}};
                Replay(recorder,
                       Sweep::SweepSegmentEndAgainstCircle(motion, end, partner.oldCircles[Slot(k)], stepsLeft));
            }
        }
    }
    // A's records are in its circle list, and the partner's copies go to its segment list.
    return FinishRestingSweep(a, ShapeKind::Circle, ShapeKind::LineSegment, partner);
}

bool DynamicObject::SweepCirclesAgainstLineSegments(DynamicObject& partner, const std::uint8_t*, float step, float i,
                                                    float& fraction)
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    SubStepBounds(step, i, t0, t1);
    bool hit = false;
    SweepSide a{this, &fraction, &hit, collisionThickness};
    // The resting ends' paths are taken relative to A's pose at the sub-step's end.
    interpolatedPosition = TransformAtTime(Math::Point2D(), t1);
    const auto* entriesA = GetCircles();
    const auto* entriesB = partner.GetLineSegments();
    if (entriesA && entriesB) {
        const Sweep::SubStep motion = SubStepOf(*this, step);
        for (int j = 0; j < activeCircleCount; ++j) {
            const Math::Circle2D* local = circles[Slot(j)];
            if (!local)
                continue;
            const Math::Point2D c0 = i == 1.0f ? oldCircles[Slot(j)].centre : TransformAtTime(local->centre, t0);
            const Math::Point2D c1 = TransformAtTime(local->centre, t1);
            stepCircles[Slot(j)].centre = c1;
            const Math::Point2D frameEnd = TransformAtTime(local->centre, 1.0f);
            const std::uint32_t userIdA = (*entriesA)[Slot(j)]->userId;
            for (int k = 0; k < partner.activeLineSegmentCount; ++k) {
                PairRecorder recorder{a, {ShapeKind::Circle, userIdA, ShapeKind::LineSegment, (*entriesB)[Slot(k)]->userId}};
                // The radius is passed twice, once from the local circle and once from the step
                // circle, of which only the centre is refreshed above.
                Replay(recorder, Sweep::SweepMovingCircleAgainstRestingSegment(
                                     motion, c0, c1, local->radius, stepCircles[Slot(j)].radius, frameEnd,
                                     partner.oldLineSegments[Slot(k)]));
            }
        }
    }
    // The reverse of the previous test: A's contacts are with segments, and the partner's copies
    // are about a circle.
    return FinishRestingSweep(a, ShapeKind::LineSegment, ShapeKind::Circle, partner);
}

bool DynamicObject::SweepCirclesAgainstCircles(DynamicObject& partner, const std::uint8_t*, float step, float i,
                                               float& fraction)
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    SubStepBounds(step, i, t0, t1);
    bool hit = false;
    SweepSide a{this, &fraction, &hit, collisionThickness};
    const auto* entriesA = GetCircles();
    const auto* entriesB = partner.GetCircles();
    if (entriesA && entriesB) {
        for (int j = 0; j < activeCircleCount; ++j) {
            const Math::Circle2D* local = circles[Slot(j)];
            if (!local)
                continue;
            const Math::Point2D c0 = i == 1.0f ? oldCircles[Slot(j)].centre : TransformAtTime(local->centre, t0);
            const Math::Point2D c1 = TransformAtTime(local->centre, t1);
            stepCircles[Slot(j)].centre = c1;
            const Math::Point2D frameEnd = TransformAtTime(local->centre, 1.0f);
            const std::uint32_t userIdA = (*entriesA)[Slot(j)]->userId;
            for (int k = 0; k < partner.activeCircleCount; ++k) {
                PairRecorder recorder{a, {ShapeKind::Circle, userIdA, ShapeKind::Circle, (*entriesB)[Slot(k)]->userId}};
                // A's centre at the start of the frame is passed besides c0. The two are the same
                // on sub-step 1 and generally differ afterwards.
                Replay(recorder, Sweep::SweepMovingCircleAgainstRestingCircle(c0, c1, local->radius, frameEnd,
                                                                              oldCircles[Slot(j)].centre,
                                                                              partner.oldCircles[Slot(k)]));
            }
        }
    }
    return FinishRestingSweep(a, ShapeKind::Circle, ShapeKind::Circle, partner);
}

namespace {

// What the resting pair test needs of each shape kind: the object's shapes as placed last frame,
// how many are active, and their entries (for the user ids).
struct RestingSegments {
    using Shape = Math::LineSegment2D;
    static constexpr ShapeKind kind = ShapeKind::LineSegment;
    // Returns a view by value, which costs no copy of the shapes because it only points at the
    // object's vector.
    static auto Old(const DynamicObject& object) { return object.GetOldLineSegments(); }
    static int Count(const DynamicObject& object) { return object.GetActiveLineSegmentCount(); }
    static const auto* Entries(const DynamicObject& object) { return object.GetLineSegments(); }
};

struct RestingCircles {
    using Shape = Math::Circle2D;
    static constexpr ShapeKind kind = ShapeKind::Circle;
    static auto Old(const DynamicObject& object) { return object.GetOldCircles(); }
    static int Count(const DynamicObject& object) { return object.GetActiveCircleCount(); }
    static const auto* Entries(const DynamicObject& object) { return object.GetCircles(); }
};

// Every active shape of one object against every active shape of the other, both at rest: records
// each contact the classification finds, with the normal the pair gives.
template <typename KindA, typename KindB, typename Classify, typename Normal>
bool CollideRestingShapes(DynamicObject& self, DynamicObject& partner, Classify classify, Normal normalOf)
{
    const auto* entriesA = KindA::Entries(self);
    const auto* entriesB = KindB::Entries(partner);
    // Either object lacking a current frame means no contact, and the ids read below would have
    // nowhere to come from.
    if (!entriesA || !entriesB)
        return false;
    bool hit = false;
    for (int i = 0; i < KindA::Count(self); ++i) {
        // The view is a temporary, but the pointer it lends refers to the object's own vector, so
        // the reference remains valid after the view is gone.
        const typename KindA::Shape& a = *KindA::Old(self)[Slot(i)];
        for (int j = 0; j < KindB::Count(partner); ++j) {
            const typename KindB::Shape& b = *KindB::Old(partner)[Slot(j)];
            const Math::Vector2D normal = normalOf(a, b);
            // A new set of points for every pair, so nothing found for one pair reaches the record
            // of the next.
            ContactPoints contact;
            if (!classify(a, b, contact))
                continue;
            // There is no contact time at rest, so no contact replaces another: every pair found
            // adds its own record on both sides.
            RecordShapePair(self, partner, KindA::kind, (*entriesA)[Slot(i)]->userId, KindB::kind,
                            (*entriesB)[Slot(j)]->userId, contact, normal);
            hit = true;
        }
    }
    return hit;
}

} // namespace

bool DynamicObject::CollideLineSegmentsWithLineSegments(DynamicObject& partner, const std::uint8_t*)
{
    // The normal comes from the partner's segment, and RecordShapePair stores it negated on the
    // partner's side.
    return CollideRestingShapes<RestingSegments, RestingSegments>(
        *this, partner, &ClassifySegmentSegment,
        [](const Math::LineSegment2D&, const Math::LineSegment2D& b) { return LeftNormal(b); });
}

bool DynamicObject::CollideLineSegmentsWithCircles(DynamicObject& partner, const std::uint8_t*)
{
    // The segment now belongs to this object, so its right normal is used where the tests against
    // a partner's segment take the left one. Using the same side in both would reverse the normal
    // when the roles are exchanged.
    return CollideRestingShapes<RestingSegments, RestingCircles>(
        *this, partner, &ClassifySegmentCircle,
        [](const Math::LineSegment2D& a, const Math::Circle2D&) { return RightNormal(a); });
}

bool DynamicObject::CollideCirclesWithLineSegments(DynamicObject& partner, const std::uint8_t*)
{
    // Again the partner owns the segment, so the left normal applies as in the segment against
    // segment test.
    return CollideRestingShapes<RestingCircles, RestingSegments>(
        *this, partner, &ClassifyCircleSegment,
        [](const Math::Circle2D&, const Math::LineSegment2D& b) { return LeftNormal(b); });
}

bool DynamicObject::CollideCirclesWithCircles(DynamicObject& partner, const std::uint8_t*)
{
    // The partner's circle is the first argument. Exchanging the two would reverse the normals
    // stored on both sides.
    return CollideRestingShapes<RestingCircles, RestingCircles>(
        *this, partner, &ClassifyCircleCircle,
        [](const Math::Circle2D& a, const Math::Circle2D& b) { return CentreToCentre(b, a); });
}

} // namespace Collision2D
