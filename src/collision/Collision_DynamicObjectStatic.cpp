// The shape tests of a dynamic object against the static circles and line segments of its layer:
// swept over the object's sub-steps, or discrete when the object rests.
#include <algorithm>

#include "collision/Collision_DynamicObject.h"
#include "collision/Internal_ContactRecording.h"

namespace Collision2D {

namespace {
using namespace Recording;

// All contacts with one static shape share one record of at most four points; once it is full
// a further contact overwrites the last slots.
void AppendStaticContact(ShapeContact_C& record, const ContactPoints& contact, const Math::Vector2D& normal,
                         ShapeKind ownKind, std::uint32_t ownUserId)
{
    // The count adds to whatever the record already holds, so a record must arrive with a count of
    // zero before its first contact. With three points held and two new ones, the sum 5 is cut to
    // 4 and the loop writes slots 2 and 3, which replaces the third held point.
    const int count = std::min(record.numberOfIntersectedPoints + contact.count, kContactPointCount);
    record.numberOfIntersectedPoints = count;
    std::int32_t* ownIds = OwnUserIds(record, ownKind);
    for (int k = 0; k < contact.count; ++k) {
        const int slot = count - contact.count + k;
        record.contactPoint[slot] = contact.points[k];
        record.normal[slot] = normal;
        ownIds[slot] = static_cast<std::int32_t>(ownUserId);
    }
    // The discrete tests only yield contact points, no depth, so the field is cleared rather than
    // left with an old value.
    record.penetrationDistance = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Swept tests against one static shape: one record collects up to four contacts, as a rule all
// at the earliest fraction of the first sub-step that found any.

struct StaticSweep {
    // Refers straight to the object's current result slot, so contacts are written in place and
    // the slot is kept only once the sweep advances the results.
    ShapeContact_C& record;
    // Starts above the 0 used for overlaps and the 1 used for touching, so the first contact
    // counts as earlier than the best and sets the point count afresh, whatever count the slot
    // held before.
    float bestFraction = 2.0f;
    // Smaller means deeper. Both sweeps replace this zero with collisionThickness, so an overlap
    // has to come in under that distance to be taken.
    float bestDepth = 0.0f;
    bool hit = false;
};

// Fills one slot and leaves the count to the caller, which must have settled it first so that the
// slot lies between 0 and 3. The point, normal and user id are kept per slot, but the penetration
// is shared by the whole record: the last contact written decides it, and a negative value becomes
// 0.
void WriteStaticContact(StaticSweep& sweep, int slot, const SweptContact& contact, ShapeKind ownKind,
                        std::uint32_t ownUserId)
{
    ShapeContact_C& record = sweep.record;
    record.contactPoint[slot] = contact.point;
    record.normal[slot] = contact.normal;
    record.penetrationDistance = std::max(0.0f, contact.penetration);
    OwnUserIds(record, ownKind)[slot] = static_cast<std::int32_t>(ownUserId);
}

// Once four contacts are held a further one rewrites the last slot.
void RecordStaticCrossing(StaticSweep& sweep, float f, const SweptContact& contact, ShapeKind ownKind,
                          std::uint32_t ownUserId)
{
    sweep.hit = true;
    if (sweep.bestFraction < f)
        return;
    int& count = sweep.record.numberOfIntersectedPoints;
    // Exact equality is intended: contacts with the same fraction are collected together, while an
    // earlier one discards those held. Fractions 0.5, 0.25, 0.25 give counts 1, 1, 2, and the
    // point from 0.5 is overwritten.
    if (sweep.bestFraction == f) {
        count = std::min(count + 1, kContactPointCount);
    } else {
        sweep.bestFraction = f;
        count = 1;
    }
    WriteStaticContact(sweep, count - 1, contact, ownKind, ownUserId);
}

// Two contacts at once (a segment lying flat on the static one).
void RecordStaticFlat(StaticSweep& sweep, float f, const SweptContact& first, const SweptContact& second,
                      ShapeKind ownKind, std::uint32_t ownUserId)
{
    sweep.hit = true;
    if (sweep.bestFraction < f)
        return;
    int& count = sweep.record.numberOfIntersectedPoints;
    if (sweep.bestFraction == f) {
        // The pair takes the last two slots of the new count. With one contact held the count
        // becomes 3 and the pair fills slots 1 and 2; with three held it stops at 4 and the pair
        // fills slots 2 and 3.
        count = std::min(count + 2, kContactPointCount);
    } else {
        sweep.bestFraction = f;
        count = 2;
    }
    WriteStaticContact(sweep, count - 2, first, ownKind, ownUserId);
    WriteStaticContact(sweep, count - 1, second, ownKind, ownUserId);
}

// Touching along the static segment: added even after an earlier crossing of the sub-step.
void RecordStaticTouching(StaticSweep& sweep, const SweptContact& contact, ShapeKind ownKind, std::uint32_t ownUserId)
{
    sweep.hit = true;
    int& count = sweep.record.numberOfIntersectedPoints;
    // A value above 1 means that nothing has been recorded yet. Otherwise the contact is appended
    // and the best fraction stays, so after a crossing at 0.3 the record holds both points and its
    // pose is still taken at 0.3. RecordStaticCrossing with fraction 1 would drop the contact
    // instead.
    if (sweep.bestFraction > 1.0f) {
        sweep.bestFraction = 1.0f;
        count = 1;
    } else {
        count = std::min(count + 1, kContactPointCount);
    }
    WriteStaticContact(sweep, count - 1, contact, ownKind, ownUserId);
}

// inclusive: the segment-against-segment probes also take an overlap as deep as the best.
void RecordStaticOverlap(StaticSweep& sweep, float depth, bool inclusive, const SweptContact& contact,
                         ShapeKind ownKind, std::uint32_t ownUserId)
{
    // The negated comparisons also turn away a NaN depth, which a plain reversed comparison would
    // let through.
    if (inclusive ? !(depth <= sweep.bestDepth) : !(depth < sweep.bestDepth))
        return;
    sweep.bestDepth = depth;
    // An overlap exists from the start of the sub-step, hence fraction 0, which displaces
    // crossings found later in it. A second, deeper overlap has the same fraction, so it is added
    // beside the first and does not replace it.
    RecordStaticCrossing(sweep, 0.0f, contact, ownKind, ownUserId);
}

// Handed to Replay together with the outcome of a probe, and translates each kind of finding into
// a change of the sweep. A new recorder is made for each shape of the object, but all of them
// refer to the same sweep, so contacts of different shapes compete on one best fraction.
struct StaticRecorder {
    StaticSweep& sweep;
    ShapeKind ownKind;
    std::uint32_t ownUserId;

    // An approach without contact leaves the sweep as it is: it marks no hit and does not stop the
    // later sub-steps.
    void Approached() {}
    void Crossing(float f, const SweptContact& contact) { RecordStaticCrossing(sweep, f, contact, ownKind, ownUserId); }
    void Overlap(float depth, const SweptContact& contact)
    {
        RecordStaticOverlap(sweep, depth, false, contact, ownKind, ownUserId);
    }
    // Counts as a crossing at the very end of the sub-step, so it is dropped when an earlier
    // contact is held, unlike SegmentTouching.
    void Touching(const SweptContact& contact) { RecordStaticCrossing(sweep, 1.0f, contact, ownKind, ownUserId); }
    // The segment-against-segment probes.
    void MarkHit() { sweep.hit = true; }
    void SegmentTouching(const SweptContact& contact) { RecordStaticTouching(sweep, contact, ownKind, ownUserId); }
    void SegmentOverlap(float depth, const SweptContact& contact)
    {
        RecordStaticOverlap(sweep, depth, true, contact, ownKind, ownUserId);
    }
    void Flat(float f, const SweptContact& first, const SweptContact& second)
    {
        RecordStaticFlat(sweep, f, first, second, ownKind, ownUserId);
    }
};

// The record takes the object's pose at the contact time.
void FinishStaticSweep(StaticSweep& sweep, const DynamicObject& object, const StaticCollisionShape& shape, int low,
                       std::uint8_t layerIndex, float step, float subStep)
{
    ShapeContact_C& record = sweep.record;
    // Turns the fraction within the sub-step into a time over the whole motion. With four
    // sub-steps, step is 0.25; a contact halfway through the third gives (3 - 1 + 0.5) * 0.25 =
    // 0.625.
    const float t = (subStep - 1.0f + sweep.bestFraction) * step;
    record.id = PackCollisionId(low, layerIndex, shape.GetZCollision());
    // Transforming the object's local origin yields its position at that time.
    record.contactPosition = object.TransformAtTime(Math::Point2D(), t);
    record.contactOrientation = object.GetOldOrientation() + object.GetRotation() * t;
    record.userId = shape.GetUserId();
    record.partnerOwner = shape.GetOwner();
}

// The id is built from the shape's counter number, not from the slot the layer gave it.
void FinishStaticRecord(ShapeContact_C& record, const StaticCollisionShape& shape, int low, std::uint8_t layerIndex,
                        const Math::Point2D& position, float orientation)
{
    record.id = PackCollisionId(low, layerIndex, shape.GetZCollision());
    record.contactPosition = position;
    record.contactOrientation = orientation;
    record.userId = shape.GetUserId();
    record.partnerOwner = shape.GetOwner();
}
} // namespace

// Moves each active circle through one sub-step and passes its start and end centres to visit. The
// index goes along so that the caller can look up the user id of the matching entry. Empty slots
// are skipped.
template <typename Visit>
void DynamicObject::ForEachSweptCircle(int subStep, float t0, float t1, Visit visit)
{
    for (int j = 0; j < activeCircleCount; ++j) {
        const Math::Circle2D* local = circles[Slot(j)];
        if (!local)
            continue;
        // The first sub-step begins at the stored old pose; later ones work the start out from the
        // local centre.
        const Math::Point2D c0 = subStep == 1 ? oldCircles[Slot(j)].centre : TransformAtTime(local->centre, t0);
        const Math::Point2D c1 = TransformAtTime(local->centre, t1);
        // Only the centre is refreshed, and it is stored before visit runs.
        stepCircles[Slot(j)].centre = c1;
        visit(j, *local, c0, c1);
    }
}

// Walks the sub-steps in order and stops at the first one with a hit. Nothing is tested unless
// both entry lists exist, even if the object has shapes of only one kind.
void DynamicObject::SweepAgainstStaticLineSegment(StaticCollisionLineSegment& segment, const std::uint8_t* layerIndex)
{
    const Math::LineSegment2D* shape = segment.GetLineSegment();
    const auto* entriesSegments = GetLineSegments();
    const auto* entriesCircles = GetCircles();
    if (!shape || !entriesSegments || !entriesCircles)
        return;
    StaticSweep sweep{results.GetCurrentLineSegmentResult()};
    sweep.bestDepth = collisionThickness;
    // Length of one sub-step when the whole motion runs from 0 to 1. The count must be at least 1,
    // or the loop below tests nothing.
    const float step = 1.0f / static_cast<float>(subStepCount);
    for (int i = 1; i <= subStepCount; ++i) {
        const float subStep = static_cast<float>(i);
        float t0 = 0.0f;
        float t1 = 0.0f;
        SubStepBounds(step, subStep, t0, t1);
        const Math::Point2D o0 = TransformAtTime(Math::Point2D(), t0);
        // Member state, moved to the end of the sub-step before SubStepOf and SegmentMotion are
        // given the object.
        interpolatedPosition = TransformAtTime(Math::Point2D(), t1);
        const Sweep::SubStep motion = SubStepOf(*this, step);
        for (int j = 0; j < activeLineSegmentCount; ++j) {
            const Math::LineSegment2D* local = lineSegments[Slot(j)];
            if (!local)
                continue;
            const Math::LineSegment2D start =
                i == 1 ? oldLineSegments[Slot(j)]
                       : Math::LineSegment2D(TransformAtTime(local->a, t0), TransformAtTime(local->b, t0));
            // A reference into the member array, so these writes update the object's stored step
            // shape as well as the probe's input.
            Math::LineSegment2D& end = stepLineSegments[Slot(j)];
            end.a = TransformAtTime(local->a, t1);
            end.b = TransformAtTime(local->b, t1);
            StaticRecorder recorder{sweep, ShapeKind::LineSegment, (*entriesSegments)[Slot(j)]->userId};
            // The count passed here includes the current sub-step: with four sub-steps, the second
            // one passes 3.
            Replay(recorder, Sweep::SweepSegmentAgainstSegment(SegmentMotion(*this, step,
                                                                             static_cast<float>(subStepCount - i + 1),
                                                                             o0, *local, start, end, *shape, false)));
        }
        ForEachSweptCircle(i, t0, t1, [&](int j, const Math::Circle2D& local, const Math::Point2D& c0,
                                           const Math::Point2D& c1) {
            StaticRecorder recorder{sweep, ShapeKind::Circle, (*entriesCircles)[Slot(j)]->userId};
            // The centre at time 1 is where the circle ends after the whole motion, not after this
            // sub-step.
            Replay(recorder, Sweep::SweepMovingCircleAgainstRestingSegment(motion, c0, c1, local.radius, local.radius,
                                                                           TransformAtTime(local.centre, 1.0f), *shape));
        });
        // Checked only after all segments and circles of the sub-step, because a shape tested
        // later may touch earlier and must still be able to replace the best contact.
        if (sweep.hit) {
            FinishStaticSweep(sweep, *this, segment, static_cast<int>(segment.GetId()) + kStaticLineSegmentBase, *layerIndex,
                              step, subStep);
            // Moves on to the next slot only after the record is complete. Without a hit the slot
            // is not advanced and can be used again.
            results.AdvanceLineSegmentResult();
            return;
        }
    }
}

// Runs like the sweep against a static segment, but fills a circle result, and the probe for the
// object's segments gets just their end position in addition to the motion.
void DynamicObject::SweepAgainstStaticCircle(StaticCollisionCircle& circle, const std::uint8_t* layerIndex)
{
    const Math::Circle2D* shape = circle.GetCircle();
    const auto* entriesSegments = GetLineSegments();
    const auto* entriesCircles = GetCircles();
    if (!shape || !entriesSegments || !entriesCircles)
        return;
    StaticSweep sweep{results.GetCurrentCircleResult()};
    sweep.bestDepth = collisionThickness;
    const float step = 1.0f / static_cast<float>(subStepCount);
    for (int i = 1; i <= subStepCount; ++i) {
        const float subStep = static_cast<float>(i);
        float t0 = 0.0f;
        float t1 = 0.0f;
        SubStepBounds(step, subStep, t0, t1);
        interpolatedPosition = TransformAtTime(Math::Point2D(), t1);
        const Sweep::SubStep motion = SubStepOf(*this, step);
        for (int j = 0; j < activeLineSegmentCount; ++j) {
            const Math::LineSegment2D* local = lineSegments[Slot(j)];
            if (!local)
                continue;
            Math::LineSegment2D& end = stepLineSegments[Slot(j)];
            end.a = TransformAtTime(local->a, t1);
            end.b = TransformAtTime(local->b, t1);
            StaticRecorder recorder{sweep, ShapeKind::LineSegment, (*entriesSegments)[Slot(j)]->userId};
            // Here the count leaves out the current sub-step, unlike in the segment sweep: with
            // four sub-steps, the second one passes 2.
            Replay(recorder,
                   Sweep::SweepSegmentEndAgainstCircle(motion, end, *shape, static_cast<float>(subStepCount - i)));
        }
        ForEachSweptCircle(i, t0, t1, [&](int j, const Math::Circle2D& local, const Math::Point2D& c0,
                                           const Math::Point2D& c1) {
            StaticRecorder recorder{sweep, ShapeKind::Circle, (*entriesCircles)[Slot(j)]->userId};
            Replay(recorder,
                   Sweep::SweepCircleAgainstCircle(c0, c1, local.radius, TransformAtTime(local.centre, 1.0f), *shape));
        });
        // Returning here leaves interpolatedPosition and the step shapes at the end of the
        // sub-step that hit.
        if (sweep.hit) {
            FinishStaticSweep(sweep, *this, circle, static_cast<int>(circle.GetId()) + kStaticCircleBase, *layerIndex, step,
                              subStep);
            results.AdvanceCircleResult();
            return;
        }
    }
}

// Tests the old pose only, without sub-steps or thickness. Each entry list is checked by itself,
// so a missing one merely skips its loop, whereas the sweep gives up when either is missing.
void DynamicObject::CollideWithStaticLineSegment(StaticCollisionLineSegment& segment, const std::uint8_t* layerIndex)
{
    const Math::LineSegment2D* shape = segment.GetLineSegment();
    if (!shape)
        return;
    LNS_C& record = results.GetCurrentLineSegmentResult();
    bool hit = false;
    if (const auto* entries = GetLineSegments()) {
        for (int i = 0; i < activeLineSegmentCount; ++i) {
            // Taken from the static segment, so all contacts in this record share one normal,
            // whichever shape of the object they come from.
            const Math::Vector2D normal = LeftNormal(*shape);
            ContactPoints contact;
            if (ClassifySegmentSegment(oldLineSegments[Slot(i)], *shape, contact)) {
                AppendStaticContact(record, contact, normal, ShapeKind::LineSegment, (*entries)[Slot(i)]->userId);
                hit = true;
            }
        }
    }
    if (const auto* entries = GetCircles()) {
        for (int i = 0; i < activeCircleCount; ++i) {
            const Math::Vector2D normal = LeftNormal(*shape);
            ContactPoints contact;
            if (ClassifyCircleSegment(oldCircles[Slot(i)], *shape, contact)) {
                AppendStaticContact(record, contact, normal, ShapeKind::Circle, (*entries)[Slot(i)]->userId);
                hit = true;
            }
        }
    }
    // The record is written only on a hit, so leaving here keeps its count unchanged for the next
    // shape that uses the slot.
    if (!hit)
        return;
    FinishStaticRecord(record, segment, static_cast<int>(segment.GetId()) + kStaticLineSegmentBase, *layerIndex,
                       oldPosition, oldOrientation);
    results.AdvanceLineSegmentResult();
}

// Same course as the discrete segment test, except that the normal depends on the object's shape
// and can differ between the slots of one record.
void DynamicObject::CollideWithStaticCircle(StaticCollisionCircle& circle, const std::uint8_t* layerIndex)
{
    const Math::Circle2D* shape = circle.GetCircle();
    if (!shape)
        return;
    CIR_C& record = results.GetCurrentCircleResult();
    bool hit = false;
    if (const auto* entries = GetLineSegments()) {
        for (int i = 0; i < activeLineSegmentCount; ++i) {
            const Math::LineSegment2D& a = oldLineSegments[Slot(i)];
            // A circle has no side to take a normal from, so the object's own segment supplies it.
            const Math::Vector2D normal = RightNormal(a);
            ContactPoints contact;
            if (ClassifySegmentCircle(a, *shape, contact)) {
                AppendStaticContact(record, contact, normal, ShapeKind::LineSegment, (*entries)[Slot(i)]->userId);
                hit = true;
            }
        }
    }
    if (const auto* entries = GetCircles()) {
        for (int i = 0; i < activeCircleCount; ++i) {
            const Math::Circle2D& a = oldCircles[Slot(i)];
            // Uses the line between the two centres, with the static circle passed first; swapping
            // the arguments would change the normal's direction.
            const Math::Vector2D normal = CentreToCentre(*shape, a);
            ContactPoints contact;
            if (ClassifyCircleCircle(a, *shape, contact)) {
                AppendStaticContact(record, contact, normal, ShapeKind::Circle, (*entries)[Slot(i)]->userId);
                hit = true;
            }
        }
    }
    if (!hit)
        return;
    // The object rests, so its old position and orientation serve as the contact pose.
    FinishStaticRecord(record, circle, static_cast<int>(circle.GetId()) + kStaticCircleBase, *layerIndex, oldPosition,
                       oldOrientation);
    results.AdvanceCircleResult();
}

} // namespace Collision2D
