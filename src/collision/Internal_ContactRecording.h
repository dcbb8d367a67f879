// What the shape tests of DynamicObject share between the pair tests (Collision_DynamicObject2.cpp)
// and the tests against static geometry (Collision_DynamicObjectStatic.cpp): the shape kinds that
// choose a record list, sub-step bounds, the moving object as the geometric tests see it, and the
// step that hands what a test found to a recorder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_SweptShapes.h"

namespace Collision2D::Recording {

// The geometry the recording code names without its namespace.
using Sweep::CentreToCentre;
using Sweep::ClassifyCircleCircle;
using Sweep::ClassifyCircleSegment;
using Sweep::ClassifySegmentCircle;
using Sweep::ClassifySegmentSegment;
using Sweep::ContactPoints;
using Sweep::LeftNormal;
using Sweep::RightNormal;
using Sweep::SweptContact;

inline std::size_t Slot(int index)
{
    return static_cast<std::size_t>(index);
}

enum class ShapeKind { LineSegment, Circle };

// The record kind follows the partner's shape, whatever the own shape is.
inline ShapeContact_C& CurrentShapeRecord(DGEO_C& record, ShapeKind partnerKind)
{
    if (partnerKind == ShapeKind::LineSegment)
        return record.GetCurrentLineSegment();
    return record.GetCurrentCircle();
}

inline void AdvanceShapeRecord(DGEO_C& record, ShapeKind partnerKind)
{
    if (partnerKind == ShapeKind::LineSegment)
        record.AdvanceLineSegment();
    else
        record.AdvanceCircle();
}

inline std::int32_t* OwnUserIds(ShapeContact_C& record, ShapeKind ownKind)
{
    return ownKind == ShapeKind::LineSegment ? record.myLineSegmentUserId : record.myCircleUserId;
}

inline const std::int32_t* OwnUserIds(const ShapeContact_C& record, ShapeKind ownKind)
{
    return ownKind == ShapeKind::LineSegment ? record.myLineSegmentUserId : record.myCircleUserId;
}

// t0 and t1 of sub-step i, worked out in double and kept as floats.
inline void SubStepBounds(float step, float i, float& t0, float& t1)
{
    t0 = static_cast<float>((static_cast<double>(i) - 1.0) * static_cast<double>(step));
    t1 = static_cast<float>(static_cast<double>(i) * static_cast<double>(step));
}

// The object over one sub-step, as the geometric tests see it: its pose at the sub-step's end
// must already be in interpolatedPosition.
inline Sweep::SubStep SubStepOf(const DynamicObject& object, float step)
{
    return Sweep::SubStep{object.GetFrameMotion(), step, object.GetInterpolatedPosition()};
}

// The moving segment's geometry of one segment-against-segment test.
inline Sweep::SegmentSweep SegmentMotion(const DynamicObject& object, float step, float framesLeft,
                                  const Math::Point2D& startPosition, const Math::LineSegment2D& local,
                                  const Math::LineSegment2D& start, const Math::LineSegment2D& end,
                                  const Math::LineSegment2D& held, bool alongNormalByNormal)
{
    Sweep::SegmentSweep sweep;
    sweep.moving = SubStepOf(object, step);
    sweep.framesLeft = framesLeft;
    sweep.o0 = startPosition;
    sweep.start = start;
    sweep.end = end;
    sweep.aEnd = object.TransformAtTime(local.a, 1.0f);
    sweep.bEnd = object.TransformAtTime(local.b, 1.0f);
    sweep.fixed = held;
    sweep.alongNormalByNormal = alongNormalByNormal;
    sweep.SetNormals();
    return sweep;
}

// Hands what a geometric test found to a recorder, in the order found. Only the pass's finishing
// steps read the approached and hit marks, so they need no place in that order.
template <typename Recorder>
void Replay(Recorder& recorder, const Sweep::Contacts& contacts)
{
    if (contacts.approached)
        recorder.Approached();
    if (contacts.hit)
        recorder.MarkHit();
    for (const Sweep::Contact& contact : contacts) {
        switch (contact.event) {
        case Sweep::ContactEvent::Crossing:
            recorder.Crossing(contact.value, contact.first);
            break;
        case Sweep::ContactEvent::Overlap:
            recorder.Overlap(contact.value, contact.first);
            break;
        case Sweep::ContactEvent::Touching:
            recorder.Touching(contact.first);
            break;
        case Sweep::ContactEvent::SegmentTouching:
            recorder.SegmentTouching(contact.first);
            break;
        case Sweep::ContactEvent::SegmentOverlap:
            recorder.SegmentOverlap(contact.value, contact.first);
            break;
        case Sweep::ContactEvent::Flat:
            recorder.Flat(contact.value, contact.first, contact.second);
            break;
        }
    }
}

} // namespace Collision2D::Recording
