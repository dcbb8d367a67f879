/*
 * Implements the shapes that collision objects are built from, with their flipping, numbering and
 * save records. Dynamic shapes hold four ready-made variants, one for each combination of
 * horizontal and vertical flip, and GetVariant picks one instead of mirroring at test time. Static
 * shapes hold one geometry and take an id from a counter for their class. Each Load reads fields
 * in exactly the order its Save wrote them, and builds the new geometry only after the reads have
 * succeeded.
 */
#include "collision/Collision_GeometricCollision.h"

#include <string>

#include "collision/Collision_RecordIO.h"
#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "math/Math_ScriptPush.h"

namespace Collision2D {

namespace {
// The next number to hand out, kept separately for circles and line segments, so a circle and a
// segment may carry the same id.
std::uint32_t g_nextStaticCircleId = 1;
std::uint32_t g_nextStaticLineSegmentId = 1;
// The initializer is run for its side effect of registering the callback during static
// initialization; the bool itself is not read.
[[maybe_unused]] const bool g_staticIdsReset = Core::RegisterStateReset([] {
    g_nextStaticCircleId = 1;
    g_nextStaticLineSegmentId = 1;
});

// Gives each variant its own heap copy, since the value read from the file sits in a local array
// that ends with Load.
template <typename T>
std::unique_ptr<T> MakeVariant(const T& value)
{
    return std::make_unique<T>(value);
}
} // namespace

void MainCollisionObject::SaveType(Core::File& file) const
{
    file.WriteInt32(type);
}

// The stored type is compared with the object's own and never assigned: the object was already
// constructed as a certain class, so a differing record must be refused. The owner is a pointer
// that is not in the record, so it is cleared and has to be set again by whoever loads the object.
bool MainCollisionObject::LoadType(Core::File& file, const char* what)
{
    std::int32_t stored = 0;
    if (!file.ReadInt32(stored))
        return false;
    if (stored != type) {
        file.Fail(std::string(what) + " record has type " + std::to_string(stored) + ", expected " +
                  std::to_string(type));
        return false;
    }
    owner = nullptr;
    return true;
}

FlipVariant SelectFlipVariant(bool horizontalFlip, bool verticalFlip)
{
    // The combined case must be tested first; otherwise an object flipped both ways would be taken
    // as HFlip.
    if (horizontalFlip && verticalFlip)
        return HVFlip;
    if (horizontalFlip)
        return HFlip;
    if (verticalFlip)
        return VFlip;
    return NoFlip;
}

// Mirrors about the local origin. The point (3, 4) becomes (-3, 4) for HFlip, (3, -4) for VFlip
// and (-3, -4) for HVFlip.
Math::Vector2D MirrorPoint(const Math::Vector2D& point, FlipVariant variant)
{
    switch (variant) {
    case HVFlip:
        return Math::Vector2D(-point.x, -point.y);
    case HFlip:
        return Math::Vector2D(-point.x, point.y);
    case VFlip:
        return Math::Vector2D(point.x, -point.y);
    case NoFlip:
        break;
    }
    return point;
}

// ---------------------------------------------------------------------------------------------

void DynamicCollisionLineSegment::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "DynamicCollisionLineSegment", GetScriptLife());
}

// The shape keeps ownership of the returned variant. The result is null when that variant has not
// been built, which Save allows for.
Math::LineSegment2D* DynamicCollisionLineSegment::GetVariant(FlipVariant variant) const
{
    switch (variant) {
    case HVFlip:
        return lineSegmentHVFlip.get();
    case HFlip:
        return lineSegmentHFlip.get();
    case VFlip:
        return lineSegmentVFlip.get();
    case NoFlip:
        break;
    }
    return lineSegmentNoFlip.get();
}

void DynamicCollisionLineSegment::Save(Core::File& file) const
{
    // Variants are stored in the numeric order of FlipVariant, so renumbering the enum would
    // change the file layout. A missing variant is written as a default segment to keep the record
    // at four entries, and comes back from Load as a real segment.
    for (int v = 0; v < kFlipVariantCount; ++v) {
        const Math::LineSegment2D* segment = GetVariant(static_cast<FlipVariant>(v));
        Math::Write(file, segment ? *segment : Math::LineSegment2D());
    }
    file.WriteUInt32(userId);
}

bool DynamicCollisionLineSegment::Load(Core::File& file)
{
    Math::LineSegment2D variants[kFlipVariantCount];
    for (auto& variant : variants)
        Math::Read(file, variant);
    std::uint32_t storedUserId = 0;
    // The reads above are not checked one by one. This last read decides, and the members are
    // replaced only after it, so a refused record leaves the old variants in place.
    if (!file.ReadUInt32(storedUserId))
        return false;
    // Indexing by enumerator mirrors the loop in Save, so the order of these four assignments does
    // not matter.
    lineSegmentNoFlip = MakeVariant(variants[NoFlip]);
    lineSegmentHVFlip = MakeVariant(variants[HVFlip]);
    lineSegmentHFlip = MakeVariant(variants[HFlip]);
    lineSegmentVFlip = MakeVariant(variants[VFlip]);
    userId = storedUserId;
    return true;
}

void DynamicCollisionCircle::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "DynamicCollisionCircle", GetScriptLife());
}

// Follows the same ownership and null rules as the line segment's variants.
Math::Circle2D* DynamicCollisionCircle::GetVariant(FlipVariant variant) const
{
    switch (variant) {
    case HVFlip:
        return circleHVFlip.get();
    case HFlip:
        return circleHFlip.get();
    case VFlip:
        return circleVFlip.get();
    case NoFlip:
        break;
    }
    return circleNoFlip.get();
}

void DynamicCollisionCircle::Save(Core::File& file) const
{
    // Same layout as the line segment record: four variants in enum order, then the user id.
    for (int v = 0; v < kFlipVariantCount; ++v) {
        const Math::Circle2D* circle = GetVariant(static_cast<FlipVariant>(v));
        Math::Write(file, circle ? *circle : Math::Circle2D());
    }
    file.WriteUInt32(userId);
}

bool DynamicCollisionCircle::Load(Core::File& file)
{
    Math::Circle2D variants[kFlipVariantCount];
    for (auto& variant : variants)
        Math::Read(file, variant);
    std::uint32_t storedUserId = 0;
    if (!file.ReadUInt32(storedUserId))
        return false;
    circleNoFlip = MakeVariant(variants[NoFlip]);
    circleHVFlip = MakeVariant(variants[HVFlip]);
    circleHFlip = MakeVariant(variants[HFlip]);
    circleVFlip = MakeVariant(variants[VFlip]);
    userId = storedUserId;
    return true;
}

void DynamicCollisionHotSpot::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "DynamicCollisionHotSpot", GetScriptLife());
}

Math::Vector2D* DynamicCollisionHotSpot::GetVariant(FlipVariant variant) const
{
    switch (variant) {
    case HVFlip:
        return hotSpotHVFlip.get();
    case HFlip:
        return hotSpotHFlip.get();
    case VFlip:
        return hotSpotVFlip.get();
    case NoFlip:
        break;
    }
    return hotSpotNoFlip.get();
}

// Unlike the segment and circle records, this one ends after the four points and holds no user id.
void DynamicCollisionHotSpot::Save(Core::File& file) const
{
    for (int v = 0; v < kFlipVariantCount; ++v) {
        const Math::Vector2D* point = GetVariant(static_cast<FlipVariant>(v));
        Math::Write(file, point ? *point : Math::Vector2D());
    }
}

bool DynamicCollisionHotSpot::Load(Core::File& file)
{
    Math::Vector2D variants[kFlipVariantCount];
    for (auto& variant : variants)
        Math::Read(file, variant);
    // With no trailing field whose read could report failure, the file's own state is asked before
    // the variants are replaced.
    if (file.HasFailed())
        return false;
    hotSpotNoFlip = MakeVariant(variants[NoFlip]);
    hotSpotHVFlip = MakeVariant(variants[HVFlip]);
    hotSpotHFlip = MakeVariant(variants[HFlip]);
    hotSpotVFlip = MakeVariant(variants[VFlip]);
    return true;
}

// ---------------------------------------------------------------------------------------------

void SetStaticZCollision(StaticCollisionShape& shape, std::uint8_t group)
{
    shape.zCollision = group;
}

StaticCollisionCircle::StaticCollisionCircle() : StaticCollisionShape(CollisionTypeStaticCircle)
{
    id = g_nextStaticCircleId++;
}

// A copy is a new shape with its own number: copying while the counter is 9 gives the copy id 9
// and leaves the counter at 10. The circle is duplicated, so changing one shape does not move the
// other; a source without a circle gives a copy without one.
StaticCollisionCircle::StaticCollisionCircle(const StaticCollisionCircle& source) : StaticCollisionShape(source)
{
    id = g_nextStaticCircleId++;
    if (source.circle)
        circle = std::make_unique<Math::Circle2D>(*source.circle);
}

void StaticCollisionCircle::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "StaticCollisionCircle", GetScriptLife());
}

void StaticCollisionCircle::Save(Core::File& file) const
{
    SaveType(file);
    Math::Write(file, circle ? *circle : Math::Circle2D());
    // Every record carries the class-wide counter beside the shape's own id, so numbering can
    // continue after a load from where it stood at the save.
    file.WriteUInt32(g_nextStaticCircleId);
    file.WriteUInt32(id);
    file.WriteUInt32(userId);
    file.WriteByte(zCollision);
    file.WriteByte(visited);
}

// On failure the circle and the counter are untouched, but the id, user id, group and visited
// fields are read straight into the object and may already have changed, so a refused object
// should be discarded.
bool StaticCollisionCircle::Load(Core::File& file)
{
    if (!LoadType(file, "static circle"))
        return false;
    Math::Circle2D shape;
    Math::Read(file, shape);
    std::uint32_t counter = 0;
    file.ReadUInt32(counter);
    file.ReadUInt32(id);
    file.ReadUInt32(userId);
    file.ReadByte(zCollision);
    file.ReadByte(visited);
    if (file.HasFailed())
        return false;
    circle = std::make_unique<Math::Circle2D>(shape);
    // Replaces the number used up by constructing this object. Each loaded circle sets the counter
    // again, so the last record read decides; the engine's Load restores the earlier value if the
    // file is refused.
    g_nextStaticCircleId = counter;
    return true;
}

std::uint32_t StaticCollisionCircle::GetCounter()
{
    return g_nextStaticCircleId;
}

// Affects only circles constructed or copied afterwards; ids already given out stay as they are.
void StaticCollisionCircle::SetCounter(std::uint32_t value)
{
    g_nextStaticCircleId = value;
}

StaticCollisionLineSegment::StaticCollisionLineSegment() : StaticCollisionShape(CollisionTypeStaticLineSegment)
{
    id = g_nextStaticLineSegmentId++;
}

// Same rule as for circles: a new number from the segment counter and a separate copy of the
// geometry.
StaticCollisionLineSegment::StaticCollisionLineSegment(const StaticCollisionLineSegment& source)
    : StaticCollisionShape(source)
{
    id = g_nextStaticLineSegmentId++;
    if (source.lineSegment)
        lineSegment = std::make_unique<Math::LineSegment2D>(*source.lineSegment);
}

void StaticCollisionLineSegment::PushToScript(lua_State* state)
{
    Math::PushShapeToScript(state, this, "StaticCollisionLineSegment", GetScriptLife());
}

void StaticCollisionLineSegment::Save(Core::File& file) const
{
    SaveType(file);
    Math::Write(file, lineSegment ? *lineSegment : Math::LineSegment2D());
    file.WriteUInt32(g_nextStaticLineSegmentId);
    file.WriteUInt32(id);
    file.WriteUInt32(userId);
    file.WriteByte(zCollision);
    file.WriteByte(visited);
}

// Mirrors the circle's Load, including its partial effect on failure: geometry and counter wait
// for the check, the remaining fields do not.
bool StaticCollisionLineSegment::Load(Core::File& file)
{
    if (!LoadType(file, "static line segment"))
        return false;
    Math::LineSegment2D shape;
    Math::Read(file, shape);
    std::uint32_t counter = 0;
    file.ReadUInt32(counter);
    file.ReadUInt32(id);
    file.ReadUInt32(userId);
    file.ReadByte(zCollision);
    file.ReadByte(visited);
    if (file.HasFailed())
        return false;
    lineSegment = std::make_unique<Math::LineSegment2D>(shape);
    g_nextStaticLineSegmentId = counter;
    return true;
}

std::uint32_t StaticCollisionLineSegment::GetCounter()
{
    return g_nextStaticLineSegmentId;
}

// Independent of the circle counter, so code that saves and restores numbering has to handle both,
// as the engine's Reset and Load do.
void StaticCollisionLineSegment::SetCounter(std::uint32_t value)
{
    g_nextStaticLineSegmentId = value;
}

} // namespace Collision2D
