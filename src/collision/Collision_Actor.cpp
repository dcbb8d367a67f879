/*
 * Builds, looks up and stores the collision shapes of an animated sprite. An actor owns its
 * animations, an animation its frames, and a frame its bounding rectangle, line segments, circles
 * and hot spots. Each shape is kept in four flip variants that are worked out once, when it is
 * added, so a later lookup only has to pick one. Save and Load walk this tree in the same order,
 * with each list's count before its elements, so a change to one side needs the same change on the
 * other.
 */
#include "collision/Collision_Actor.h"

#include <string>

#include "collision/Collision_RecordIO.h"
#include "core/Core_File.h"
#include "core/Core_Script.h"

namespace Collision2D {

void CollisionFrame::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "CollisionFrame", GetScriptLife());
}

CollisionFrame::~CollisionFrame() = default;

namespace {
// Mirrors about the local origin. Negating a coordinate reverses its order, so opposite edges also
// trade places and left stays the smaller one: under HFlip, left 2 and right 10 become left -10
// and right -2, while top and bottom are kept.
KelRect MirrorRectangle(const KelRect& r, FlipVariant variant)
{
    switch (variant) {
    case HVFlip:
        return KelRect(-r.bottom, -r.right, -r.left, -r.top);
    case HFlip:
        return KelRect(r.top, -r.right, -r.left, r.bottom);
    case VFlip:
        return KelRect(-r.bottom, r.left, r.right, -r.top);
    case NoFlip:
        break;
    }
    return r;
}

// Each endpoint mirrored, then the two exchanged, so the segment keeps its winding.
Math::LineSegment2D MirrorSegment(const Math::LineSegment2D& s, FlipVariant variant)
{
    // Without a flip the endpoints must keep their order, which the exchange below would reverse.
    if (variant == NoFlip)
        return s;
    return Math::LineSegment2D(MirrorPoint(s.b, variant), MirrorPoint(s.a, variant));
}
} // namespace

// With deriveFlips off, all four variants receive the rectangle as given, so a flipped sprite
// keeps the same bounds.
void CollisionFrame::SetBoundingRectangle(const KelRect& rectangle, bool deriveFlips)
{
    // The copy matters when the caller passes one of this frame's own rectangles, because the
    // assignments below would otherwise change the source halfway through.
    const KelRect r = rectangle;
    boundingRectangleNoFlip = r;
    boundingRectangleHVFlip = deriveFlips ? MirrorRectangle(r, HVFlip) : r;
    boundingRectangleHFlip = deriveFlips ? MirrorRectangle(r, HFlip) : r;
    boundingRectangleVFlip = deriveFlips ? MirrorRectangle(r, VFlip) : r;
}

// Stores four separate segments under one user id, so each variant can be handed out by pointer.
// The id is kept unsigned: -1 is stored as 4294967295.
void CollisionFrame::AddLineSegment(const Math::Vector2D& a, const Math::Vector2D& b, int userId, bool deriveFlips)
{
    const Math::LineSegment2D segment(a, b);
    auto shape = std::make_unique<DynamicCollisionLineSegment>();
    shape->lineSegmentNoFlip = std::make_unique<Math::LineSegment2D>(segment);
    shape->lineSegmentHVFlip = std::make_unique<Math::LineSegment2D>(deriveFlips ? MirrorSegment(segment, HVFlip) : segment);
    shape->lineSegmentHFlip = std::make_unique<Math::LineSegment2D>(deriveFlips ? MirrorSegment(segment, HFlip) : segment);
    shape->lineSegmentVFlip = std::make_unique<Math::LineSegment2D>(deriveFlips ? MirrorSegment(segment, VFlip) : segment);
    shape->userId = static_cast<std::uint32_t>(userId);
    lineSegments.push_back(std::move(shape));
}

void CollisionFrame::AddCircle(const Math::Vector2D& centre, float radius, int userId, bool deriveFlips)
{
    auto variant = [&](FlipVariant v) {
        // Only the centre is mirrored, since a flip leaves the radius as it is.
        return std::make_unique<Math::Circle2D>(deriveFlips ? MirrorPoint(centre, v) : centre, radius);
    };
    auto shape = std::make_unique<DynamicCollisionCircle>();
    shape->circleNoFlip = variant(NoFlip);
    shape->circleHVFlip = variant(HVFlip);
    shape->circleHFlip = variant(HFlip);
    shape->circleVFlip = variant(VFlip);
    shape->userId = static_cast<std::uint32_t>(userId);
    circles.push_back(std::move(shape));
}

// A hot spot takes no user id. It is known by its index in the list, so the order of these calls
// decides the number under which DynamicObject::GetHotSpot finds it.
void CollisionFrame::AddHotSpot(const Math::Vector2D& point, bool deriveFlips)
{
    auto variant = [&](FlipVariant v) { return std::make_unique<Math::Vector2D>(deriveFlips ? MirrorPoint(point, v) : point); };
    auto shape = std::make_unique<DynamicCollisionHotSpot>();
    shape->hotSpotNoFlip = variant(NoFlip);
    shape->hotSpotHVFlip = variant(HVFlip);
    shape->hotSpotHFlip = variant(HFlip);
    shape->hotSpotVFlip = variant(VFlip);
    hotSpots.push_back(std::move(shape));
}

const KelRect& CollisionFrame::GetBoundingRectangle(FlipVariant variant) const
{
    switch (variant) {
    case HVFlip:
        return boundingRectangleHVFlip;
    case HFlip:
        return boundingRectangleHFlip;
    case VFlip:
        return boundingRectangleVFlip;
    case NoFlip:
        break;
    }
    // NoFlip and any value outside the enumeration end up here.
    return boundingRectangleNoFlip;
}

void CollisionFrame::Save(Core::File& file) const
{
    boundingRectangleNoFlip.Write(file);
    boundingRectangleHVFlip.Write(file);
    boundingRectangleHFlip.Write(file);
    boundingRectangleVFlip.Write(file);
    file.WriteInt32(static_cast<std::int32_t>(lineSegments.size()));
    for (const auto& segment : lineSegments)
        segment->Save(file);
    file.WriteInt32(static_cast<std::int32_t>(circles.size()));
    for (const auto& circle : circles)
        circle->Save(file);
    file.WriteInt32(static_cast<std::int32_t>(hotSpots.size()));
    for (const auto& hotSpot : hotSpots)
        hotSpot->Save(file);
}

namespace {
// Reads a count of elements held by pointer that take at least recordBytes each in the file; what
// each takes in memory is drawn from the load's allowance before any is made.
template <typename Element>
bool ReadElementCount(Core::File& file, std::int32_t& count, std::int64_t recordBytes, std::int32_t cap,
                      const char* what)
{
    LoadAllowance allowance;
    return file.ReadCount(count, recordBytes, cap, what) &&
           allowance.Take(file, count, sizeof(Element) + sizeof(std::unique_ptr<Element>), what);
}

// Reads a count of records of recordBytes each, then appends that many new shapes read in turn.
template <typename Shape>
bool LoadShapes(Core::File& file, std::vector<std::unique_ptr<Shape>>& list, std::int64_t recordBytes, const char* what)
{
    std::int32_t count = 0;
    if (!ReadElementCount<Shape>(file, count, recordBytes, Core::File::kMaxCount, what))
        return false;
    // A shape joins the list only once it is fully read. On failure the shapes before it stay in
    // the list and the failing one is dropped.
    for (std::int32_t i = 0; i < count; ++i) {
        auto shape = std::make_unique<Shape>();
        if (!shape->Load(file))
            return false;
        list.push_back(std::move(shape));
    }
    return true;
}
} // namespace

bool CollisionFrame::Load(Core::File& file)
{
    // Reading into a local array leaves the frame's rectangles untouched when the input fails. The
    // array is filled in the order Save writes but picked by variant, which agree only while
    // NoFlip, HVFlip, HFlip and VFlip are numbered 0 to 3.
    KelRect rectangles[kFlipVariantCount];
    for (KelRect& rectangle : rectangles)
        rectangle.Read(file);
    if (file.HasFailed())
        return false;
    boundingRectangleNoFlip = rectangles[NoFlip];
    boundingRectangleHVFlip = rectangles[HVFlip];
    boundingRectangleHFlip = rectangles[HFlip];
    boundingRectangleVFlip = rectangles[VFlip];
    // The record sizes let a count be checked against the file: 68 is four segments of 16 bytes
    // and a 4-byte id, 52 is four circles of 12 bytes and an id, 32 is four points of 8 bytes. The
    // chain stops at the first list that fails.
    return LoadShapes(file, lineSegments, 68, "collision frame line segment count") &&
           LoadShapes(file, circles, 52, "collision frame circle count") &&
           LoadShapes(file, hotSpots, 32, "collision frame hot spot count");
}

void CollisionAnimation::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "CollisionAnimation", GetScriptLife());
}

void CollisionAnimation::AddCollisionFrame(CollisionFrame* frame)
{
    // Null is dropped because Save and DynamicObject::BindActor dereference the entries unchecked.
    // The same pointer must not be added twice, as both entries would delete it.
    if (frame)
        frames.emplace_back(frame);
}

CollisionFrame* CollisionAnimation::GetFrame(int index) const
{
    if (index < 0 || index >= GetFrameCount())
        return nullptr;
    // The animation keeps ownership. The list holds pointers, so a frame's address stays the same
    // while further frames are added.
    return frames[static_cast<std::size_t>(index)].get();
}

void CollisionActor::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "CollisionActor", GetScriptLife());
}

void CollisionActor::AddCollisionAnimation(CollisionAnimation* animation)
{
    if (animation)
        animations.emplace_back(animation);
}

CollisionAnimation* CollisionActor::GetAnimation(int index) const
{
    if (index < 0 || index >= GetAnimationCount())
        return nullptr;
    return animations[static_cast<std::size_t>(index)].get();
}

CollisionFrame* CollisionActor::GetFrame(int animationIndex, int frameIndex) const
{
    const CollisionAnimation* animation = GetAnimation(animationIndex);
    return animation ? animation->GetFrame(frameIndex) : nullptr;
}

// An animation has no record of its own beyond its frame count. Two animations with 1 and 2 frames
// are written as 2, 1, frame, 2, frame, frame.
void CollisionActor::Save(Core::File& file) const
{
    file.WriteInt32(static_cast<std::int32_t>(animations.size()));
    for (const auto& animation : animations) {
        file.WriteInt32(animation->GetFrameCount());
        for (const auto& frame : animation->frames)
            frame->Save(file);
    }
}

bool CollisionActor::Load(Core::File& file)
{
    // Smallest records: an animation is its frame count; a frame its rectangles and three counts.
    std::int32_t animationCount = 0;
    if (!ReadElementCount<CollisionAnimation>(file, animationCount, 4, kMaxAnimations,
                                              "collision actor animation count"))
        return false;
    for (std::int32_t a = 0; a < animationCount; ++a) {
        std::int32_t frameCount = 0;
        if (!ReadElementCount<CollisionFrame>(file, frameCount, 64 + 12, kMaxFrames,
                                              "collision animation frame count"))
            return false;
        auto animation = std::make_unique<CollisionAnimation>();
        for (std::int32_t f = 0; f < frameCount; ++f) {
            auto frame = std::make_unique<CollisionFrame>();
            const bool loaded = frame->Load(file);
            // The frame is handed over before the result is tested, so a partly read frame, and
            // below it the unfinished animation, stay with the actor when loading fails.
            animation->frames.push_back(std::move(frame));
            if (!loaded) {
                animations.push_back(std::move(animation));
                return false;
            }
        }
        animations.push_back(std::move(animation));
    }
    return true;
}

} // namespace Collision2D
