// The pair tests of a collision pass: bounding rectangles sub-step by sub-step, and the driver
// that walks the sub-steps of two shape-tested objects and turns what the shape tests found into
// result records.
//
// The shape tests themselves (line segments and circles, swept, against a still object, discrete,
// and against static geometry) are not part of this build yet: their entry points below report
// no contact, so for now shape-tested pairs and static geometry record nothing.
#include <algorithm>

#include "collision/Collision_DynamicObject.h"

namespace Collision2D {

namespace {
// The object's bounding rectangle at fraction t of its motion.
//
// Each sub-step's rectangle is placed from the object's own pose at t, turned about its local
// origin like the old and current rectangles. Deriving it from the previous sub-step's world
// rectangle instead would turn it about the world origin (far from where the object is once it
// rotates), let the axis-aligned bound grow with every step, and carry an object whose own
// sub-step count is below the pair's past the end of its motion.
KelRect RectangleAtTime(const DynamicObject& object, const Math::Point2D& positionAtT, float t)
{
    KelRect result;
    TransformRectangle(object.GetBoundingRectangle(), result, positionAtT.x, positionAtT.y,
                       object.GetOldOrientation() + object.GetRotation() * t);
    return result;
}

void RecordRectangleContact(DynamicObject& self, const DynamicObject& partner, const KelRect& intersection,
                            const Math::Point2D& selfPosition, float t, std::uint8_t layerIndex)
{
    BRECT_C& record = self.GetResults().GetCurrentRectangleResult();
    record.rectangleIntersection = intersection;
    record.id = PackCollisionId(partner.GetSlotIndex() + kDynamicObjectBase, layerIndex, partner.GetZCollision());
    record.contactPosition = selfPosition;
    record.contactOrientation = self.GetOldOrientation() + self.GetRotation() * t;
    record.partnerOwner = partner.GetOwner();
}

void SetContactPose(DynamicObject& object, DGEO_C& record, float t)
{
    record.contactPosition = object.TransformAtTime(Math::Point2D(), t);
    record.contactOrientation = object.GetOldOrientation() + object.GetRotation() * t;
}
} // namespace

void DynamicObject::CollideBoundingRectangles(DynamicObject& partner, std::uint8_t layerIndex)
{
    stepBoundingRectangle = oldBoundingRectangle;
    partner.stepBoundingRectangle = partner.oldBoundingRectangle;
    const int n = std::max(subStepCount, partner.subStepCount);
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        interpolatedPosition = TransformAtTime(Math::Point2D(), t);
        partner.interpolatedPosition = partner.TransformAtTime(Math::Point2D(), t);
        const KelRect rectangleX = RectangleAtTime(*this, interpolatedPosition, t);
        const KelRect rectangleY = RectangleAtTime(partner, partner.interpolatedPosition, t);
        KelRect intersection;
        if (IntersectRectangles(rectangleX, rectangleY, intersection)) {
            RecordRectangleContact(*this, partner, intersection, interpolatedPosition, t, layerIndex);
            RecordRectangleContact(partner, *this, intersection, partner.interpolatedPosition, t, layerIndex);
            results.AdvanceRectangleResult();
            partner.results.AdvanceRectangleResult();
            return;
        }
        stepBoundingRectangle = rectangleX;
        partner.stepBoundingRectangle = rectangleY;
    }
}

void DynamicObject::CollideWithDynamicObject(DynamicObject& partner, std::uint8_t layerIndex)
{
    DynamicObject& x = *this;
    DynamicObject& y = partner;
    const std::uint8_t* index = &layerIndex;
    bool found = false;

    if (x.moving && y.moving) {
        const int n = std::max(x.subStepCount, y.subStepCount);
        const float step = 1.0f / static_cast<float>(n);
        for (int i = 1; i <= n && !found; ++i) {
            float fractionX = 2.0f;
            float fractionY = 2.0f;
            bool hitX = false;
            bool hitY = false;
            const float subStep = static_cast<float>(i);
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
            y.SweepLineSegmentsWithCircles(x, index, step, subStep, fractionY, fractionX, &n, b, a);
            collect(a, b);
            a = b = false;
            x.SweepCirclesWithCircles(y, index, step, subStep, fractionX, fractionY, a, b);
            collect(a, b);

            DGEO_C& recordX = x.results.GetCurrentGeometryResult();
            DGEO_C& recordY = y.results.GetCurrentGeometryResult();
            if (hitX) {
                const float tX = static_cast<float>(i - 1) / static_cast<float>(n) + fractionX / static_cast<float>(n);
                SetContactPose(x, recordX, tX);
                if (!hitY)
                    SetContactPose(y, recordY, tX);
            }
            if (hitY) {
                const float tY = static_cast<float>(i - 1) / static_cast<float>(n) + fractionY / static_cast<float>(n);
                SetContactPose(y, recordY, tY);
                if (!hitX)
                    SetContactPose(x, recordX, tY);
            }
            found = hitX || hitY;
        }
    } else if (x.moving) {
        const int n = x.subStepCount;
        const float step = 1.0f / static_cast<float>(n);
        for (int i = 1; i <= n && !found; ++i) {
            float fraction = 2.0f;
            const float subStep = static_cast<float>(i);
            // All four run every time.
            bool hit = x.SweepLineSegmentsAgainstLineSegments(y, index, step, subStep, fraction);
            hit = x.SweepLineSegmentsAgainstCircles(y, index, step, subStep, fraction) || hit;
            hit = x.SweepCirclesAgainstLineSegments(y, index, step, subStep, fraction) || hit;
            hit = x.SweepCirclesAgainstCircles(y, index, step, subStep, fraction) || hit;
            if (hit) {
                const float t = static_cast<float>(i - 1) / static_cast<float>(n) + fraction / static_cast<float>(n);
                SetContactPose(x, x.results.GetCurrentGeometryResult(), t);
                DGEO_C& recordY = y.results.GetCurrentGeometryResult();
                recordY.contactPosition = y.oldPosition;
                recordY.contactOrientation = y.oldOrientation;
                found = true;
            }
        }
    } else if (x.updateOnIdle) {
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

    if (!found)
        return;
    DGEO_C& recordX = x.results.GetCurrentGeometryResult();
    recordX.id = PackCollisionId(y.slotIndex + kDynamicObjectBase, layerIndex, y.zCollision);
    recordX.partnerOwner = y.owner;
    DGEO_C& recordY = y.results.GetCurrentGeometryResult();
    recordY.id = PackCollisionId(x.slotIndex + kDynamicObjectBase, layerIndex, x.zCollision);
    recordY.partnerOwner = x.owner;
    x.results.AdvanceGeometryResult();
    y.results.AdvanceGeometryResult();
}

// ---------------------------------------------------------------------------------------------
// Shape tests: not in this build yet; every one reports no contact and writes nothing.

void DynamicObject::SweepLineSegmentsWithLineSegments(DynamicObject&, const std::uint8_t*, float, float, float&,
                                                      float&, const int*, bool&, bool&)
{
}

void DynamicObject::SweepLineSegmentsWithCircles(DynamicObject&, const std::uint8_t*, float, float, float&, float&,
                                                 const int*, bool&, bool&)
{
}

void DynamicObject::SweepCirclesWithCircles(DynamicObject&, const std::uint8_t*, float, float, float&, float&, bool&,
                                            bool&)
{
}

bool DynamicObject::SweepLineSegmentsAgainstLineSegments(DynamicObject&, const std::uint8_t*, float, float, float&)
{
    return false;
}

bool DynamicObject::SweepLineSegmentsAgainstCircles(DynamicObject&, const std::uint8_t*, float, float, float&)
{
    return false;
}

bool DynamicObject::SweepCirclesAgainstLineSegments(DynamicObject&, const std::uint8_t*, float, float, float&)
{
    return false;
}

bool DynamicObject::SweepCirclesAgainstCircles(DynamicObject&, const std::uint8_t*, float, float, float&)
{
    return false;
}

bool DynamicObject::CollideLineSegmentsWithLineSegments(DynamicObject&, const std::uint8_t*)
{
    return false;
}

bool DynamicObject::CollideLineSegmentsWithCircles(DynamicObject&, const std::uint8_t*)
{
    return false;
}

bool DynamicObject::CollideCirclesWithLineSegments(DynamicObject&, const std::uint8_t*)
{
    return false;
}

bool DynamicObject::CollideCirclesWithCircles(DynamicObject&, const std::uint8_t*)
{
    return false;
}

void DynamicObject::SweepAgainstStaticLineSegment(StaticCollisionLineSegment&, const std::uint8_t*) {}

void DynamicObject::SweepAgainstStaticCircle(StaticCollisionCircle&, const std::uint8_t*) {}

void DynamicObject::CollideWithStaticLineSegment(StaticCollisionLineSegment&, const std::uint8_t*) {}

void DynamicObject::CollideWithStaticCircle(StaticCollisionCircle&, const std::uint8_t*) {}

} // namespace Collision2D
