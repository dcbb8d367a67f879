/*
 * Carries a moving, rotating object through collision passes. Binding an actor comes first,
 * because it sizes the working lists for the actor's largest frames. BeginCollisionPass then
 * selects the current frame and flip variant, splits the motion since the last pass into sub-steps
 * and places the shapes at the old and the new pose; possible partners are added after it, and
 * EndCollisionPass makes the new pose the old one. The shapes belong to the actor and are only
 * pointed at here. The limit on sub-steps is a single process-wide value, which Save writes with
 * each object and a successful Load replaces.
 */
#include "collision/Collision_DynamicObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "math/Math_Constants.h"
#include "math/Math_ScriptPush.h"

namespace Collision2D {

namespace {
std::int32_t g_maximumInterpolationValue = kDefaultMaximumInterpolationValue;
// The constant exists only for its initializer, which registers the reset when the program starts,
// so a state reset brings the default limit back.
[[maybe_unused]] const bool g_maximumInterpolationReset =
    Core::RegisterStateReset([] { g_maximumInterpolationValue = kDefaultMaximumInterpolationValue; });

template <typename T>
std::size_t Size(const std::vector<T>& list)
{
    return list.size();
}
} // namespace

std::int32_t GetMaximumInterpolationValue()
{
    return g_maximumInterpolationValue;
}

bool SetMaximumInterpolationValue(std::int32_t n)
{
    // The smallest limit accepted here is 2. A refused value leaves the previous limit in force.
    if (n <= 1 || n > kMaxInterpolationLimit)
        return false;
    g_maximumInterpolationValue = n;
    return true;
}

// Sets the limit without a range check, so the caller must pass at least 1: BeginCollisionPass
// lowers its sub-step count to this value and then divides by it.
void Detail::RestoreMaximumInterpolationValue(std::int32_t n)
{
    g_maximumInterpolationValue = n;
}

// The candidate list starts with free entries because AddCandidate writes first and grows
// afterwards. The list's size is its capacity; candidateCount tells how many entries are in use.
DynamicObject::DynamicObject() : MainCollisionObject(CollisionTypeDynamicObject), candidates(kCandidateGrowth, 0) {}

DynamicObject::~DynamicObject() = default;

void DynamicObject::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "DynamicObject", GetScriptLife());
}

// Group 255 is stored as 254; lower groups are kept as given.
void DynamicObject::SetZCollision(std::uint8_t group)
{
    zCollision = group == 255 ? 254 : group;
}

void DynamicObject::SetCenter(const Math::Point2D& point)
{
    // Position takes up the change of centre, so position plus center, the point the object turns
    // about, stays where it was. With position (100, 50), center (0, 0) and a new centre of (16,
    // 16), position becomes (84, 34) and the sum is still (100, 50). This line must run before
    // center is overwritten.
    position = position + center - point;
    center = point;
}

// Only records the choice. The current frame pointer and the placed shapes follow at the next
// BeginCollisionPass, which looks the indices up.
void DynamicObject::SetCurrentCollisionFrame(int animation, int frame, bool horizontal, bool vertical)
{
    animationIndex = animation;
    frameIndex = frame;
    horizontalFlip = horizontal;
    verticalFlip = vertical;
}

// Empties the old, current and step copies together, so the three lists of each kind keep equal
// lengths. BindActor appends to them, so this has to run before an object is bound again.
void DynamicObject::FreeWorkingShapes()
{
    oldLineSegments.clear();
    currentLineSegments.clear();
    stepLineSegments.clear();
    oldCircles.clear();
    currentCircles.clear();
    stepCircles.clear();
    oldHotSpots.clear();
    currentHotSpots.clear();
    stepHotSpots.clear();
}

// Binds the actor and fills the working lists to the largest count of each shape kind found in any
// of its frames, so a later pass can switch frames without resizing them. The stored animation and
// frame indices are not changed; the next pass goes by those. A null actor unbinds the object and
// adds no shapes.
void DynamicObject::BindActor(CollisionActor* actor, int animation, int frame)
{
    collisionActor = actor;
    currentFrame = actor ? actor->GetFrame(animation, frame) : nullptr;
    if (currentFrame) {
        // Until a pass or a reset places them, the rectangles hold local coordinates without
        // position or rotation.
        const KelRect& local = currentFrame->boundingRectangleNoFlip;
        oldBoundingRectangle = local;
        currentBoundingRectangle = local;
        sweptBoundingRectangle = local;
        stepBoundingRectangle = local;
    }
    if (!actor)
        return;
    // The first frame with the most shapes of each kind, animations and frames in order.
    const CollisionFrame* mostSegments = nullptr;
    const CollisionFrame* mostCircles = nullptr;
    const CollisionFrame* mostHotSpots = nullptr;
    for (const auto& animationEntry : actor->animations) {
        for (const auto& frameEntry : animationEntry->frames) {
            const CollisionFrame* f = frameEntry.get();
            // The strict comparison keeps the earlier frame on a tie: with 2, 5 and 5 segments the
            // second frame is chosen. Each kind is judged separately, so segments and circles may
            // come from different frames.
            if (!f->lineSegments.empty() && (!mostSegments || f->lineSegments.size() > mostSegments->lineSegments.size()))
                mostSegments = f;
            if (!f->circles.empty() && (!mostCircles || f->circles.size() > mostCircles->circles.size()))
                mostCircles = f;
            if (!f->hotSpots.empty() && (!mostHotSpots || f->hotSpots.size() > mostHotSpots->hotSpots.size()))
                mostHotSpots = f;
        }
    }
    if (mostSegments) {
        for (const auto& shape : mostSegments->lineSegments) {
            // A shape without an unflipped variant still gets a default entry, so the list length
            // matches the frame's shape count.
            const Math::LineSegment2D copy = shape->lineSegmentNoFlip ? *shape->lineSegmentNoFlip : Math::LineSegment2D();
            oldLineSegments.push_back(copy);
            currentLineSegments.push_back(copy);
            stepLineSegments.push_back(copy);
        }
    }
    if (mostCircles) {
        for (const auto& shape : mostCircles->circles) {
            const Math::Circle2D copy = shape->circleNoFlip ? *shape->circleNoFlip : Math::Circle2D();
            oldCircles.push_back(copy);
            currentCircles.push_back(copy);
            stepCircles.push_back(copy);
        }
    }
    if (mostHotSpots) {
        for (const auto& shape : mostHotSpots->hotSpots) {
            const Math::Point2D copy = shape->hotSpotNoFlip ? *shape->hotSpotNoFlip : Math::Point2D();
            oldHotSpots.push_back(copy);
            currentHotSpots.push_back(copy);
            stepHotSpots.push_back(copy);
        }
    }
}

// Appends to the working lists without clearing them, so it is meant for an object that has none
// yet, such as the new copy in Clone. SetCollisionActor is the call for replacing an actor.
void DynamicObject::AddCollisionData(CollisionActor* actor, int animation, int frame)
{
    BindActor(actor, animation, frame);
}

void DynamicObject::SetCollisionActor(CollisionActor* actor, int animation, int frame)
{
    FreeWorkingShapes();
    BindActor(actor, animation, frame);
}

// Makes the present pose the starting pose as well, for example after the object was put somewhere
// else. If it then stays put, the next pass finds no displacement and uses a single sub-step
// instead of sweeping across the jump.
void DynamicObject::ResetOldPositionAndOrientation()
{
    oldPosition = position;
    oldOrientation = orientation;
    if (currentFrame)
        TransformRectangle(currentFrame->boundingRectangleNoFlip, currentBoundingRectangle, position.x, position.y,
                           orientation);
    displacement = Math::Vector2D();
    rotation = 0.0f;
}

// Gives the frame's own shapes, with their flip variants in local coordinates, not the placed
// ones. Null means that no frame is current, while a frame without segments gives an empty list.
const std::vector<std::unique_ptr<DynamicCollisionLineSegment>>* DynamicObject::GetLineSegments() const
{
    return currentFrame ? &currentFrame->lineSegments : nullptr;
}

const std::vector<std::unique_ptr<DynamicCollisionCircle>>* DynamicObject::GetCircles() const
{
    return currentFrame ? &currentFrame->circles : nullptr;
}

const std::vector<std::unique_ptr<DynamicCollisionHotSpot>>* DynamicObject::GetHotSpots() const
{
    return currentFrame ? &currentFrame->hotSpots : nullptr;
}

Math::Point2D DynamicObject::GetHotSpot(int n) const
{
    // Only the low eight bits of the number count: 257 reads hot spot 1 and -1 reads 255. An index
    // past the list gives a default point, which the caller cannot tell from a real hot spot at
    // the same place.
    const std::size_t index = static_cast<std::size_t>(n & 255);
    if (index >= currentHotSpots.size())
        return Math::Point2D();
    return currentHotSpots[index];
}

// Turns the local point about center and then moves it by the position. With pos (100, 50) and
// center (16, 16), the local point (16, 16) lands on (116, 66) at any angle, and (26, 16) lands on
// (106, 66) after a half turn.
Math::Point2D DynamicObject::PlaceAt(const Math::Point2D& local, const Math::Point2D& pos, float angle) const
{
    return pos + center + RotatePoint(local - center, angle);
}

void DynamicObject::BeginCollisionPass()
{
    // The frame is looked up afresh on each pass, which is where a changed animation or frame
    // index takes effect. Without a frame the pass ends at once and leaves results, counts and
    // candidates as they were.
    currentFrame = collisionActor ? collisionActor->GetFrame(animationIndex, frameIndex) : nullptr;
    if (!currentFrame)
        return;
    results.Clear();
    moving = position.x != oldPosition.x || position.y != oldPosition.y || orientation != oldOrientation;
    displacement = position - oldPosition;
    rotation = orientation - oldOrientation;

    // Takes the larger of distance and turn, rounded to the nearest whole number, so a sub-step
    // covers about one unit of either. A move of (3, 4) with a turn of 7.6 gives max(5.5, 8.1),
    // hence 8 sub-steps of (0.375, 0.5) and 0.95 each, if the limit allows that many.
    const float travel = std::max(displacement.GetLength() + 0.5f, std::fabs(rotation) + 0.5f);
    subStepCount = TruncateToInt(travel);
    // An object at rest has a travel of 0.5, which truncates to 0; one sub-step is the least, and
    // it keeps the division below defined.
    if (subStepCount < 1)
        subStepCount = 1;
    // The limit bounds the work for fast objects at the price of longer sub-steps: a move of 1000
    // units under a limit of 100 advances 10 units at a time.
    if (subStepCount >= g_maximumInterpolationValue)
        subStepCount = g_maximumInterpolationValue;
    const float inverse = 1.0f / static_cast<float>(subStepCount);
    stepDisplacement = displacement * inverse;
    stepRotation = rotation * inverse;

    const CollisionFrame& frame = *currentFrame;
    // The pointer lists grow here but do not shrink, so loops over them must stop at the active
    // counts set below.
    if (lineSegments.size() < frame.lineSegments.size())
        lineSegments.resize(frame.lineSegments.size(), nullptr);
    if (circles.size() < frame.circles.size())
        circles.resize(frame.circles.size(), nullptr);
    if (hotSpots.size() < frame.hotSpots.size())
        hotSpots.resize(frame.hotSpots.size(), nullptr);

    // One variant is chosen for all shapes and the rectangle, so they agree with each other. The
    // pointers refer into the frame and are valid only as long as its shapes exist.
    const FlipVariant variant = SelectFlipVariant(horizontalFlip, verticalFlip);
    for (std::size_t i = 0; i < frame.lineSegments.size(); ++i)
        lineSegments[i] = frame.lineSegments[i]->GetVariant(variant);
    for (std::size_t i = 0; i < frame.circles.size(); ++i)
        circles[i] = frame.circles[i]->GetVariant(variant);
    for (std::size_t i = 0; i < frame.hotSpots.size(); ++i)
        hotSpots[i] = frame.hotSpots[i]->GetVariant(variant);
    boundingRectangle = frame.GetBoundingRectangle(variant);

    // Both poses use the current frame's rectangle, so a change of frame does not count as
    // movement. The union covers the path between them: with old edges 0 to 10 and new edges 20 to
    // 30, the swept range is 0 to 30.
    TransformRectangle(boundingRectangle, oldBoundingRectangle, oldPosition.x, oldPosition.y, oldOrientation);
    TransformRectangle(boundingRectangle, currentBoundingRectangle, position.x, position.y, orientation);
    UniteRectangles(oldBoundingRectangle, currentBoundingRectangle, sweptBoundingRectangle);

    // Only the current frame's shapes are placed: entries past its counts still point at the
    // shapes of earlier, larger frames (or of an actor bound before), and a frame may have gained
    // shapes after the working lists were sized.
    activeLineSegmentCount = static_cast<int>(std::min(frame.lineSegments.size(), Size(oldLineSegments)));
    activeCircleCount = static_cast<int>(std::min(frame.circles.size(), Size(oldCircles)));
    activeHotSpotCount = static_cast<int>(std::min(frame.hotSpots.size(), Size(oldHotSpots)));
    // The old list's length serves as the bound for the current list too, because BindActor fills
    // them together. Both poses are computed from the same local segment, so rounding does not
    // build up from pass to pass.
    for (int i = 0; i < activeLineSegmentCount; ++i) {
        const Math::LineSegment2D* local = lineSegments[static_cast<std::size_t>(i)];
        if (!local)
            continue;
        Math::LineSegment2D& old = oldLineSegments[static_cast<std::size_t>(i)];
        Math::LineSegment2D& now = currentLineSegments[static_cast<std::size_t>(i)];
        old.a = PlaceAt(local->a, oldPosition, oldOrientation);
        old.b = PlaceAt(local->b, oldPosition, oldOrientation);
        now.a = PlaceAt(local->a, position, orientation);
        now.b = PlaceAt(local->b, position, orientation);
    }
    for (int i = 0; i < activeCircleCount; ++i) {
        const Math::Circle2D* local = circles[static_cast<std::size_t>(i)];
        if (!local)
            continue;
        Math::Circle2D& old = oldCircles[static_cast<std::size_t>(i)];
        Math::Circle2D& now = currentCircles[static_cast<std::size_t>(i)];
        old.centre = PlaceAt(local->centre, oldPosition, oldOrientation);
        // The radius is copied on each pass because the entry may last have held a circle of
        // another frame.
        old.radius = local->radius;
        now.centre = PlaceAt(local->centre, position, orientation);
        now.radius = local->radius;
    }
    for (int i = 0; i < activeHotSpotCount; ++i) {
        const Math::Vector2D* local = hotSpots[static_cast<std::size_t>(i)];
        if (!local)
            continue;
        oldHotSpots[static_cast<std::size_t>(i)] = PlaceAt(*local, oldPosition, oldOrientation);
        currentHotSpots[static_cast<std::size_t>(i)] = PlaceAt(*local, position, orientation);
    }
    // Forgets the partners of the last pass but keeps the list's capacity. Candidates must
    // therefore be added after this call.
    candidateCount = 0;
}

// A slot offered more than once is listed once; the search is linear over the candidates found so
// far.
void DynamicObject::AddCandidate(std::int32_t slot)
{
    for (std::int32_t i = 0; i < candidateCount; ++i) {
        if (candidates[static_cast<std::size_t>(i)] == slot)
            return;
    }
    candidates[static_cast<std::size_t>(candidateCount)] = slot;
    ++candidateCount;
    // Growing as soon as the list is full keeps one entry free for the next write above. Load
    // insists on the same rule for stored lists.
    if (candidateCount >= GetCandidateCapacity())
        candidates.resize(candidates.size() + kCandidateGrowth, 0);
}

void DynamicObject::SetCellRange(int firstColumnValue, int lastColumnValue, int firstRowValue, int lastRowValue)
{
    firstColumn = firstColumnValue;
    lastColumn = lastColumnValue;
    firstRow = firstRowValue;
    lastRow = lastRowValue;
}

// The next pass measures its motion from this pose, so this belongs after all work that still
// needs the old one. The displacement and sub-step values of the finished pass are kept.
void DynamicObject::EndCollisionPass()
{
    oldPosition = position;
    oldOrientation = orientation;
}

Math::Point2D DynamicObject::TransformAtTime(const Math::Point2D& p, float t) const
{
    return GetFrameMotion().AtTime(p, t);
}

Math::Point2D DynamicObject::TransformByDelta(const Math::Point2D& p, float t) const
{
    return GetFrameMotion().ByDelta(p, t);
}

Math::Point2D DynamicObject::TransformByNegativeDelta(const Math::Point2D& p, float t) const
{
    return GetFrameMotion().ByNegativeDelta(p, t);
}

// Returns a new object that the caller must delete. It is held by a unique_ptr until the end, so
// an exception during copying frees it. Slot 0 lies outside the partner slots Load accepts, which
// start at 1. Results and placed shapes are not carried over; a pass on the copy produces its own.
DynamicObject* DynamicObject::Clone() const
{
    auto copy = std::make_unique<DynamicObject>();
    copy->owner = owner;
    copy->slotIndex = 0;
    copy->zCollision = zCollision;
    copy->oldPosition = oldPosition;
    copy->position = position;
    copy->interpolatedPosition = interpolatedPosition;
    copy->center = center;
    copy->oldOrientation = oldOrientation;
    copy->orientation = orientation;
    copy->sparePoint = sparePoint;
    copy->spareFloat = spareFloat;
    copy->displacement = displacement;
    copy->rotation = rotation;
    copy->stepDisplacement = stepDisplacement;
    copy->stepRotation = stepRotation;
    copy->updateOnIdle = updateOnIdle;
    copy->moving = moving;
    copy->subStepCount = subStepCount;
    std::memcpy(copy->canCollid, canCollid, kStoredCanCollidGroups);
    copy->firstColumn = firstColumn;
    copy->lastColumn = lastColumn;
    copy->firstRow = firstRow;
    copy->lastRow = lastRow;
    copy->candidates = candidates;
    copy->candidateCount = candidateCount;
    copy->collisionType = collisionType;
    copy->collisionThickness = collisionThickness;
    copy->boundingRectangleCheckingTileMap = boundingRectangleCheckingTileMap;
    // Any frame will do here, since binding sizes the working lists from all frames of the actor.
    // The real indices are copied below, and the copy's first pass looks up its frame from them.
    // The actor itself is shared, not duplicated.
    if (collisionActor)
        copy->AddCollisionData(collisionActor, 0, 0);
    copy->animationIndex = animationIndex;
    copy->frameIndex = frameIndex;
    copy->horizontalFlip = horizontalFlip;
    copy->verticalFlip = verticalFlip;
    return copy.release();
}

// The fields carry no tags, so Load must read them in exactly this order. The actor, the owner and
// the placed shapes are not written.
void DynamicObject::Save(Core::File& file) const
{
    SaveType(file);
    file.WriteInt32(animationIndex);
    file.WriteInt32(frameIndex);
    file.WriteInt32(g_maximumInterpolationValue);
    file.WriteInt32(slotIndex);
    file.WriteByte(zCollision);
    Math::Write(file, oldPosition);
    Math::Write(file, position);
    Math::Write(file, interpolatedPosition);
    file.WriteFloat(oldOrientation);
    file.WriteFloat(orientation);
    Math::Write(file, sparePoint);
    file.WriteFloat(spareFloat);
    Math::Write(file, displacement);
    file.WriteFloat(rotation);
    Math::Write(file, stepDisplacement);
    file.WriteFloat(stepRotation);
    file.WriteBool(updateOnIdle);
    // Pointers mean nothing in a file, so only the list lengths are stored; the entries are filled
    // again by the next pass.
    file.WriteInt32(static_cast<std::int32_t>(lineSegments.size()));
    file.WriteInt32(static_cast<std::int32_t>(circles.size()));
    file.WriteInt32(static_cast<std::int32_t>(hotSpots.size()));
    boundingRectangle.Write(file);
    file.WriteBool(horizontalFlip);
    file.WriteBool(verticalFlip);
    file.WriteBool(moving);
    file.WriteInt32(subStepCount);
    file.Write(canCollid, kStoredCanCollidGroups);
    file.WriteInt32(firstColumn);
    file.WriteInt32(lastColumn);
    file.WriteInt32(firstRow);
    file.WriteInt32(lastRow);
    // The capacity is stored beside the count, but only the entries in use follow it. With
    // capacity 32 and 3 candidates, three slots are written.
    file.WriteInt32(GetCandidateCapacity());
    file.WriteInt32(candidateCount);
    for (std::int32_t i = 0; i < candidateCount; ++i)
        file.WriteInt32(candidates[static_cast<std::size_t>(i)]);
    file.WriteByte(collisionType);
    file.WriteFloat(collisionThickness);
    results.Save(file);
    file.WriteBool(boundingRectangleCheckingTileMap);
}

// Loads an object without a known layer size, so candidate slots from 1 to kMaxDynamicObjectSlot
// are accepted.
bool DynamicObject::Load(Core::File& file)
{
    LoadAllowance allowance;
    return Load(file, allowance, kMaxDynamicObjectSlot + 1);
}

namespace {
// Drawing on the allowance keeps a 4-byte count from claiming memory unchecked: 1000 entries cost
// 8000 bytes of it where a pointer takes eight.
bool ReadPointerListSize(Core::File& file, LoadAllowance& allowance, std::int32_t& count, const char* what)
{
    // The entries are not stored: the count takes no bytes of its own, only the allowance.
    return file.ReadInt32(count) && file.CheckCount(count, 0, Core::File::kMaxCount, what) &&
           allowance.Take(file, count, sizeof(void*), what);
}
} // namespace

// Plain fields are read straight into the object, so after a failure it is partly overwritten and
// should be discarded. The candidates, the pointer lists and the process-wide limit are replaced
// only at the end, once everything has been read.
bool DynamicObject::Load(Core::File& file, LoadAllowance& allowance, std::int32_t dynamicCount)
{
    if (!LoadType(file, "dynamic object"))
        return false;
    std::int32_t maximumInterpolation = 0;
    file.ReadInt32(animationIndex);
    file.ReadInt32(frameIndex);
    if (!file.ReadInt32(maximumInterpolation))
        return false;
    // A limit of 0 would make BeginCollisionPass divide by zero, so 1 is the least that is
    // accepted.
    if (maximumInterpolation < 1 || maximumInterpolation > kMaxInterpolationLimit) {
        file.Fail("maximum interpolation value " + std::to_string(maximumInterpolation) + " is outside 1 to " +
                  std::to_string(kMaxInterpolationLimit));
        return false;
    }
    file.ReadInt32(slotIndex);
    file.ReadByte(zCollision);
    Math::Read(file, oldPosition);
    Math::Read(file, position);
    Math::Read(file, interpolatedPosition);
    file.ReadFloat(oldOrientation);
    file.ReadFloat(orientation);
    Math::Read(file, sparePoint);
    file.ReadFloat(spareFloat);
    Math::Read(file, displacement);
    file.ReadFloat(rotation);
    Math::Read(file, stepDisplacement);
    file.ReadFloat(stepRotation);
    file.ReadBool(updateOnIdle);
    std::int32_t segmentEntries = 0;
    std::int32_t circleEntries = 0;
    std::int32_t hotSpotEntries = 0;
    if (!ReadPointerListSize(file, allowance, segmentEntries, "line segment entry count") ||
        !ReadPointerListSize(file, allowance, circleEntries, "circle entry count") ||
        !ReadPointerListSize(file, allowance, hotSpotEntries, "hot spot entry count"))
        return false;
    boundingRectangle.Read(file);
    file.ReadBool(horizontalFlip);
    file.ReadBool(verticalFlip);
    file.ReadBool(moving);
    if (!file.ReadInt32(subStepCount))
        return false;
    if (subStepCount < 1 || subStepCount > kMaxInterpolationLimit) {
        file.Fail("sub-step count " + std::to_string(subStepCount) + " is out of range");
        return false;
    }
    if (!file.Read(canCollid, kStoredCanCollidGroups))
        return false;
    file.ReadInt32(firstColumn);
    file.ReadInt32(lastColumn);
    file.ReadInt32(firstRow);
    file.ReadInt32(lastRow);
    std::int32_t capacity = 0;
    std::int32_t count = 0;
    if (!file.ReadInt32(capacity) || !file.ReadCount(count, 4, Core::File::kMaxCount, "candidate count"))
        return false;
    // A free entry always remains, and no more partners can be listed than the layer has objects.
    if (count >= capacity || capacity > dynamicCount + kCandidateGrowth) {
        file.Fail("candidate capacity " + std::to_string(capacity) + " does not fit count " + std::to_string(count) +
                  " in a layer of " + std::to_string(dynamicCount) + " slots");
        return false;
    }
    if (!allowance.Take(file, capacity, sizeof(std::int32_t), "candidates"))
        return false;
    std::vector<std::int32_t> storedCandidates(static_cast<std::size_t>(capacity), 0);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t slot = 0;
        if (!file.ReadInt32(slot))
            return false;
        // With a dynamicCount of 10, slots 1 to 9 are accepted.
        if (slot < 1 || slot >= dynamicCount) {
            file.Fail("candidate slot " + std::to_string(slot) + " is outside the layer");
            return false;
        }
        storedCandidates[static_cast<std::size_t>(i)] = slot;
    }
    file.ReadByte(collisionType);
    file.ReadFloat(collisionThickness);
    // Several reads above ignore their result; the file's failure state catches them here, before
    // anything is committed.
    if (file.HasFailed() || !results.Load(file, allowance) || !file.ReadBool(boundingRectangleCheckingTileMap))
        return false;

    // The owner is not stored, so whoever loads the object has to set it again.
    owner = nullptr;
    candidates = std::move(storedCandidates);
    candidateCount = count;
    // The lists regain their stored lengths with null entries, which stay null until a pass
    // selects a frame.
    lineSegments.assign(static_cast<std::size_t>(segmentEntries), nullptr);
    circles.assign(static_cast<std::size_t>(circleEntries), nullptr);
    hotSpots.assign(static_cast<std::size_t>(hotSpotEntries), nullptr);
    // The limit is process-wide, so when several objects are loaded the last one read decides it.
    g_maximumInterpolationValue = maximumInterpolation;
    return true;
}

} // namespace Collision2D
