// Script method and property tables of the collision classes: "KelRect", "CollisionActor",
// "CollisionAnimation", "CollisionFrame", the dynamic and static shapes, "DynamicObject",
// "CollisionEngine", "CollisionLayer", and "Tile", "Cell" and "CollisionTileMap".
//
// An entry called with too few arguments does nothing and returns no result; an argument of the
// wrong type is a script error (raised by the argument readers before anything is changed). Ids,
// groups and indexes are numbers truncated toward zero. Objects go to scripts as userdata holding
// their address; rectangles handed out by value are new copies owned by the script.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "collision/Collision_Engine.h"
#include "collision/Collision_TileMap.h"
#include "core/Core_Error.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "math/Math_ScriptValues.h"

namespace Collision2D {

// Reaches the owned shape of a static shape for its "circle" / "lineSegment" property records.
VW_SCRIPT_PROPERTIES_BEGIN
struct StaticShapeScriptAccess {
    // The offset has to land on the std::unique_ptr member itself, because GetCircleVariant and
    // SetShapeVariant cast the field address to std::unique_ptr<Math::Circle2D>*. The cast goes
    // through void*, so the compiler would not notice if the member became a plain pointer or a
    // value.
    static constexpr std::size_t kCircleOffset = offsetof(StaticCollisionCircle, circle);
    // Same contract as kCircleOffset, with std::unique_ptr<Math::LineSegment2D> as the type that
    // GetSegmentVariant expects at this offset.
    static constexpr std::size_t kSegmentOffset = offsetof(StaticCollisionLineSegment, lineSegment);
};
VW_SCRIPT_PROPERTIES_END

namespace {

int ReadInteger(lua_State* state, int index)
{
    return Core::CheckScriptInteger(state, index);
}

// User ids: the number truncated toward zero, kept as its 32 bits.
std::uint32_t ReadUserId(lua_State* state, int index)
{
    // The step through int keeps negative ids meaningful: 2.9 gives 2, and -1 gives the bits
    // 0xFFFFFFFF, which is 4294967295 as an unsigned number. Callers that need an int cast the
    // same bits back.
    return static_cast<std::uint32_t>(TruncateToInt(Core::CheckScriptNumber(state, index)));
}

// A script that edits the returned rectangle changes only its copy; the new values take effect
// once it passes the rectangle back to one of the SetBoundingRectangle methods. The return value 1
// tells Lua how many results are on the stack.
int PushRectangleCopy(lua_State* state, const KelRect& rectangle)
{
    Core::PushOwnedScriptObject(state, rectangle, "KelRect");
    return 1;
}

// Gives the script one result in either case: nil for a null address, otherwise a userdata that
// refers to the object itself. Callers can therefore return this call's value directly as their
// own result count.
template <typename T>
int PushObjectOrNil(lua_State* state, T* address, const char* scriptClassName)
{
    if (!address) {
        lua_pushnil(state);
        return 1;
    }
    return Core::PushScriptObject(state, address, scriptClassName);
}

// A table of the non-empty entries, keys 1, 2, ...; push(entry) pushes one value.
template <typename List, typename Push>
int PushList(lua_State* state, const List& list, std::size_t count, Push push)
{
    // The new table stays just below the value that push leaves on top, which is why index -2
    // reaches it. push must leave exactly one value, since lua_rawseti pops one per entry; more or
    // fewer would shift the table out of place.
    lua_newtable(state);
    int key = 1;
    // Both bounds matter: the lists of placed shapes can be longer than the number in use, so
    // count cuts them short, and list.size() stops the loop if count is the larger one.
    for (std::size_t i = 0; i < count && i < list.size(); ++i) {
        // Skipped entries use up no key, so the table has no holes and Lua's length operator works
        // on it. A list of a, null, c becomes t[1] = a and t[2] = c; a key is therefore not a list
        // index.
        if (!list[i])
            continue;
        push(*list[i]);
        lua_rawseti(state, -2, key++);
    }
    return 1;
}

// --- KelRect ---------------------------------------------------------------------------------

const Core::ScriptFunctionRecord<KelRect> kRectMethods[] = {{nullptr, nullptr}};

// Each row joins a script name to a getter, a setter and the byte offset of the member they work
// on, and a row of nulls ends the table. The offset carries no type, so the members named here
// must stay float for the float accessors to read them correctly.
VW_SCRIPT_PROPERTIES_BEGIN
const Core::ScriptPropertyRecord kRectProperties[] = {
    {"top", &Core::GetFloatProperty, &Core::SetFloatProperty, offsetof(KelRect, top)},
    {"left", &Core::GetFloatProperty, &Core::SetFloatProperty, offsetof(KelRect, left)},
    {"right", &Core::GetFloatProperty, &Core::SetFloatProperty, offsetof(KelRect, right)},
    {"bottom", &Core::GetFloatProperty, &Core::SetFloatProperty, offsetof(KelRect, bottom)},
    {nullptr, nullptr, nullptr, 0},
};
VW_SCRIPT_PROPERTIES_END

const Core::ScriptClass<KelRect> g_rectScript("KelRect", kRectMethods, kRectProperties);

// --- Actors, animations, frames ----------------------------------------------------------------

// The three kinds of data are told apart by their argument count, exactly two or exactly four.
int FrameAddCollisionData(CollisionFrame& self, lua_State* state)
{
    // HasScriptArguments(state, n) is true for n or more arguments, so exactly two is written as
    // "two but not three". With one, three or five arguments neither flag is set and the call adds
    // nothing.
    const bool two = Core::HasScriptArguments(state, 2) && !Core::HasScriptArguments(state, 3);
    const bool four = Core::HasScriptArguments(state, 4) && !Core::HasScriptArguments(state, 5);
    if (two) {
        const Math::Vector2D point = Math::ReadScriptPoint(state, 1);
        // lua_toboolean follows Lua's own rule that just nil and false are false, so a script
        // passing 0 as the flag gets true. The same holds for the other flags read in these
        // tables.
        self.AddHotSpot(point, lua_toboolean(state, 2) != 0);
    } else if (four && lua_istable(state, 2)) {
        // The second argument decides between the two four-argument forms: a table there is the
        // segment's end point, anything else is read as a radius. So (p, q, 7, true) adds a
        // segment from p to q with user id 7, and (p, 5, 7, true) adds a circle of radius 5 around
        // p.
        const Math::Vector2D a = Math::ReadScriptPoint(state, 1);
        const Math::Vector2D b = Math::ReadScriptPoint(state, 2);
        // The id is read into a local before AddLineSegment runs, so a wrong type raises its error
        // while the frame is still unchanged. The cast to int on the next line hands on the same
        // 32 bits, so an id given as -1 arrives as -1.
        const std::uint32_t userId = ReadUserId(state, 3);
        self.AddLineSegment(a, b, static_cast<int>(userId), lua_toboolean(state, 4) != 0);
    } else if (four) {
        // Centre, radius and id are all read before the frame is touched, in the order the script
        // passes them, so the first wrong argument is the one reported.
        const Math::Vector2D centre = Math::ReadScriptPoint(state, 1);
        const float radius = Core::CheckScriptFloat(state, 2);
        const std::uint32_t userId = ReadUserId(state, 3);
        self.AddCircle(centre, radius, static_cast<int>(userId), lua_toboolean(state, 4) != 0);
    }
    return 0;
}

// A null from ToScriptObject ends the call without any change. ObjectSetBoundingRectangle works
// differently: it uses CheckScriptObject and dereferences the result at once.
int FrameSetBoundingRectangle(CollisionFrame& self, lua_State* state)
{
    const KelRect* rectangle = Core::HasScriptArguments(state, 1) ? Core::ToScriptObject<KelRect>(state, 1) : nullptr;
    if (!rectangle)
        return 0;
    // Leaving out the second argument means true; a script has to pass false explicitly to turn
    // the flip derivation off.
    const bool deriveFlips = Core::HasScriptArguments(state, 2) ? lua_toboolean(state, 2) != 0 : true;
    self.SetBoundingRectangle(*rectangle, deriveFlips);
    return 0;
}

const Core::ScriptFunctionRecord<CollisionFrame> kFrameMethods[] = {
    {"AddCollisionData", &FrameAddCollisionData},
    {"SetBoundingRectangle", &FrameSetBoundingRectangle},
    {nullptr, nullptr},
};
const Core::ScriptClass<CollisionFrame> g_frameScript("CollisionFrame", kFrameMethods);

// The list takes ownership: an entry already in it is not taken twice.
int AnimationAddCollisionFrame(CollisionAnimation& self, lua_State* state)
{
    // The script's object itself is handed over, not a copy, so the frame must be one that the
    // animation may own from here on.
    CollisionFrame* frame = Core::HasScriptArguments(state, 1) ? Core::ToScriptObject<CollisionFrame>(state, 1) : nullptr;
    if (!frame)
        return 0;
    // The search compares addresses, not contents. Adding the same frame twice leaves one entry,
    // while a second frame with equal data is still appended. Without the test, two owning
    // pointers in the list would delete the same frame.
    for (const auto& existing : self.frames) {
        if (existing.get() == frame)
            return 0;
    }
    self.AddCollisionFrame(frame);
    return 0;
}

const Core::ScriptFunctionRecord<CollisionAnimation> kAnimationMethods[] = {
    {"AddCollisionFrame", &AnimationAddCollisionFrame},
    {nullptr, nullptr},
};
const Core::ScriptClass<CollisionAnimation> g_animationScript("CollisionAnimation", kAnimationMethods);

// Works as AnimationAddCollisionFrame does, one level up: the actor becomes the owner of the
// animation, and a null object or one already in the list leaves it unchanged.
int ActorAddCollisionAnimation(CollisionActor& self, lua_State* state)
{
    CollisionAnimation* animation =
        Core::HasScriptArguments(state, 1) ? Core::ToScriptObject<CollisionAnimation>(state, 1) : nullptr;
    if (!animation)
        return 0;
    // Two owners of one animation would delete it twice, so the address is looked up first.
    // Returning 0 here means no result, so the script is not told that the animation was already
    // present.
    for (const auto& existing : self.animations) {
        if (existing.get() == animation)
            return 0;
    }
    self.AddCollisionAnimation(animation);
    return 0;
}

const Core::ScriptFunctionRecord<CollisionActor> kActorMethods[] = {
    {"AddCollisionAnimation", &ActorAddCollisionAnimation},
    {nullptr, nullptr},
};
const Core::ScriptClass<CollisionActor> g_actorScript("CollisionActor", kActorMethods);

// --- Dynamic shapes --------------------------------------------------------------------------

template <typename Shape>
int GetShapeVariant(lua_State* state, void* field, const char* scriptClassName)
{
    // field is the address of the owning pointer inside the shape, not of the shape data. The
    // script receives the variant itself, so setting a value on it edits the collision shape
    // directly; a variant that was never set reads as nil.
    return PushObjectOrNil(state, static_cast<std::unique_ptr<Shape>*>(field)->get(), scriptClassName);
}

// Copies the assigned shape (stack index 3) into the variant, creating it when missing.
template <typename Shape>
int SetShapeVariant(lua_State* state, void* field)
{
    // The value is copied out before the variant is touched. A wrong type thus raises its error
    // first, and assigning a variant to itself, as in c.circleNoFlip = c.circleNoFlip, reads and
    // writes through separate objects.
    const Shape value = *Core::CheckScriptObject<Shape>(state, 3);
    auto& variant = *static_cast<std::unique_ptr<Shape>*>(field);
    // An existing variant is overwritten in place rather than replaced, so its address stays the
    // same and userdata that scripts fetched earlier through the getter still refer to it.
    if (variant)
        *variant = value;
    else
        variant = std::make_unique<Shape>(value);
    return 0;
}

// Binds the type and script class name so that the function has the plain (state, field) signature
// a property record needs. The name must belong to the template's type, as nothing ties the two
// together at compile time.
int GetCircleVariant(lua_State* state, void* field)
{
    return GetShapeVariant<Math::Circle2D>(state, field, "Circle2D");
}

// The line segment counterpart of GetCircleVariant; the static segment's property table uses it as
// well.
int GetSegmentVariant(lua_State* state, void* field)
{
    return GetShapeVariant<Math::LineSegment2D>(state, field, "LineSegment2D");
}

// One template serves circles and segments, as both have a userId member. Called with no argument,
// it leaves the id as it was.
template <typename Shape>
int ShapeSetUserId(Shape& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        self.userId = ReadUserId(state, 1);
    return 0;
}

// The id goes out as a lua_Number, which as a double holds any 32-bit value exactly, so no digits
// are lost on the way to the script.
template <typename Shape>
int ShapeGetUserId(Shape& self, lua_State* state)
{
    lua_pushnumber(state, static_cast<lua_Number>(self.userId));
    return 1;
}

// The four rows share one getter and one setter; the offset alone tells the variants apart. A row
// with another variant's offset would still compile and would quietly read and write that variant.
VW_SCRIPT_PROPERTIES_BEGIN
const Core::ScriptPropertyRecord kDynamicCircleProperties[] = {
    {"circleNoFlip", &GetCircleVariant, &SetShapeVariant<Math::Circle2D>, offsetof(DynamicCollisionCircle, circleNoFlip)},
    {"circleHVFlip", &GetCircleVariant, &SetShapeVariant<Math::Circle2D>, offsetof(DynamicCollisionCircle, circleHVFlip)},
    {"circleHFlip", &GetCircleVariant, &SetShapeVariant<Math::Circle2D>, offsetof(DynamicCollisionCircle, circleHFlip)},
    {"circleVFlip", &GetCircleVariant, &SetShapeVariant<Math::Circle2D>, offsetof(DynamicCollisionCircle, circleVFlip)},
    {nullptr, nullptr, nullptr, 0},
};
// Same layout as the circle table, with the segment accessors. The getter and setter of a row must
// agree on the shape type, since both cast the same field address.
const Core::ScriptPropertyRecord kDynamicSegmentProperties[] = {
    {"lineSegmentNoFlip", &GetSegmentVariant, &SetShapeVariant<Math::LineSegment2D>,
     offsetof(DynamicCollisionLineSegment, lineSegmentNoFlip)},
    {"lineSegmentHVFlip", &GetSegmentVariant, &SetShapeVariant<Math::LineSegment2D>,
     offsetof(DynamicCollisionLineSegment, lineSegmentHVFlip)},
    {"lineSegmentHFlip", &GetSegmentVariant, &SetShapeVariant<Math::LineSegment2D>,
     offsetof(DynamicCollisionLineSegment, lineSegmentHFlip)},
    {"lineSegmentVFlip", &GetSegmentVariant, &SetShapeVariant<Math::LineSegment2D>,
     offsetof(DynamicCollisionLineSegment, lineSegmentVFlip)},
    {nullptr, nullptr, nullptr, 0},
};
VW_SCRIPT_PROPERTIES_END

const Core::ScriptFunctionRecord<DynamicCollisionCircle> kDynamicCircleMethods[] = {
    {"SetUserId", &ShapeSetUserId<DynamicCollisionCircle>},
    {"GetUserId", &ShapeGetUserId<DynamicCollisionCircle>},
    {nullptr, nullptr},
};
// The class name here is the same string that PushFrameCircles passes with its userdata, so the
// two have to be changed together.
const Core::ScriptClass<DynamicCollisionCircle> g_dynamicCircleScript("DynamicCollisionCircle", kDynamicCircleMethods,
                                                                      kDynamicCircleProperties);

const Core::ScriptFunctionRecord<DynamicCollisionLineSegment> kDynamicSegmentMethods[] = {
    {"SetUserId", &ShapeSetUserId<DynamicCollisionLineSegment>},
    {"GetUserId", &ShapeGetUserId<DynamicCollisionLineSegment>},
    {nullptr, nullptr},
};
// PushFrameSegments pushes its entries under this same class name.
const Core::ScriptClass<DynamicCollisionLineSegment> g_dynamicSegmentScript("DynamicCollisionLineSegment",
                                                                            kDynamicSegmentMethods,
                                                                            kDynamicSegmentProperties);

// The variant is a template argument, so each script name in the table gets its own function
// without any run-time argument. A missing variant comes back as a default-constructed point
// instead of nil, so a script cannot tell it from a hot spot that was set to that value.
template <FlipVariant V>
int HotSpotGet(DynamicCollisionHotSpot& self, lua_State* state)
{
    const Math::Vector2D* point = self.GetVariant(V);
    return Math::PushScriptPoint(state, point ? *point : Math::Vector2D());
}

template <FlipVariant V>
int HotSpotSet(DynamicCollisionHotSpot& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    // Read before the slot is chosen or created, so a malformed point raises its error without
    // leaving a new, unset variant behind.
    const Math::Vector2D point = Math::ReadScriptPoint(state, 1);
    // The array is indexed by V, so its order must match the numeric values of FlipVariant;
    // changing one without the other would store points under the wrong flip. The addresses of the
    // owning pointers are needed, rather than the result of GetVariant, because a missing point
    // has to be created in its slot.
    std::unique_ptr<Math::Vector2D>* slots[] = {&self.hotSpotNoFlip, &self.hotSpotHVFlip, &self.hotSpotHFlip,
                                                &self.hotSpotVFlip};
    std::unique_ptr<Math::Vector2D>& variant = *slots[V];
    if (variant)
        *variant = point;
    else
        variant = std::make_unique<Math::Vector2D>(point);
    return 0;
}

// Each name must carry the template argument that matches its suffix; the compiler accepts any
// pairing, and a mismatch would show up as hot spots read or written for the wrong flip.
const Core::ScriptFunctionRecord<DynamicCollisionHotSpot> kHotSpotMethods[] = {
    {"GetHotSpotNoFlip", &HotSpotGet<NoFlip>},
    {"GetHotSpotHVFlip", &HotSpotGet<HVFlip>},
    {"GetHotSpotHFlip", &HotSpotGet<HFlip>},
    {"GetHotSpotVFlip", &HotSpotGet<VFlip>},
    {"SetHotSpotNoFlip", &HotSpotSet<NoFlip>},
    {"SetHotSpotHVFlip", &HotSpotSet<HVFlip>},
    {"SetHotSpotHFlip", &HotSpotSet<HFlip>},
    {"SetHotSpotVFlip", &HotSpotSet<VFlip>},
    {nullptr, nullptr},
};
// Unlike circles and segments, hot spots have no property table: their variants are reached
// through the get and set methods alone.
const Core::ScriptClass<DynamicCollisionHotSpot> g_hotSpotScript("DynamicCollisionHotSpot", kHotSpotMethods);

// --- Static shapes ---------------------------------------------------------------------------

template <typename Shape>
int StaticSetZCollision(Shape& self, lua_State* state)
{
    // The group is kept as the low 8 bits of the truncated number: 3.7 gives 3, 300 gives 44 and
    // -1 gives 255. The mask makes the narrowing to std::uint8_t explicit.
    if (Core::HasScriptArguments(state, 1))
        SetStaticZCollision(self, static_cast<std::uint8_t>(TruncateToInt(Core::CheckScriptNumber(state, 1)) & 255));
    return 0;
}

// There is no matching setter in the method tables: scripts can read a static shape's id but not
// assign it.
template <typename Shape>
int StaticGetId(Shape& self, lua_State* state)
{
    lua_pushnumber(state, static_cast<lua_Number>(self.GetId()));
    return 1;
}

// Goes through the shape's SetUserId instead of a member, unlike ShapeSetUserId for the dynamic
// shapes.
template <typename Shape>
int StaticSetUserId(Shape& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        self.SetUserId(ReadUserId(state, 1));
    return 0;
}

template <typename Shape>
int StaticGetUserId(Shape& self, lua_State* state)
{
    lua_pushnumber(state, static_cast<lua_Number>(self.GetUserId()));
    return 1;
}

template <typename Shape>
int StaticGetZCollision(Shape& self, lua_State* state)
{
    lua_pushnumber(state, self.GetZCollision());
    return 1;
}

// The script's circle is copied, never stored, so the script may change or drop its own object
// afterwards without effect on the static shape. A null object leaves the shape as it was.
int StaticCircleSetCircle(StaticCollisionCircle& self, lua_State* state)
{
    const Math::Circle2D* circle = Core::HasScriptArguments(state, 1) ? Core::ToScriptObject<Math::Circle2D>(state, 1) : nullptr;
    if (!circle)
        return 0;
    // An attached circle is overwritten in place, which keeps userdata from an earlier GetCircle
    // pointing at the live data. A new allocation is made just for a shape that has none yet.
    if (self.GetCircle())
        *self.GetCircle() = *circle;
    else
        self.AttachCircle(new Math::Circle2D(*circle));
    return 0;
}

// Hands out the attached circle itself, so edits made by the script reach the static shape; before
// a circle is attached the result is nil.
int StaticCircleGetCircle(StaticCollisionCircle& self, lua_State* state)
{
    return PushObjectOrNil(state, self.GetCircle(), "Circle2D");
}

// Follows StaticCircleSetCircle step by step: copy over the attached segment if there is one,
// otherwise attach a new copy.
int StaticSegmentSetLineSegment(StaticCollisionLineSegment& self, lua_State* state)
{
    const Math::LineSegment2D* segment =
        Core::HasScriptArguments(state, 1) ? Core::ToScriptObject<Math::LineSegment2D>(state, 1) : nullptr;
    if (!segment)
        return 0;
    // Writing through the existing pointer keeps its address, and with it the userdata that
    // scripts already hold for this segment.
    if (self.GetLineSegment())
        *self.GetLineSegment() = *segment;
    else
        self.AttachLineSegment(new Math::LineSegment2D(*segment));
    return 0;
}

int StaticSegmentGetLineSegment(StaticCollisionLineSegment& self, lua_State* state)
{
    return PushObjectOrNil(state, self.GetLineSegment(), "LineSegment2D");
}

// The "circle" property and the SetCircle and GetCircle methods act on the same owned circle. They
// differ in checking: the property setter uses CheckScriptObject, while SetCircle ignores a null
// object.
const Core::ScriptPropertyRecord kStaticCircleProperties[] = {
    {"circle", &GetCircleVariant, &SetShapeVariant<Math::Circle2D>, StaticShapeScriptAccess::kCircleOffset},
    {nullptr, nullptr, nullptr, 0},
};
const Core::ScriptPropertyRecord kStaticSegmentProperties[] = {
    {"lineSegment", &GetSegmentVariant, &SetShapeVariant<Math::LineSegment2D>, StaticShapeScriptAccess::kSegmentOffset},
    {nullptr, nullptr, nullptr, 0},
};

// Shared behaviour is bound through the Static... templates, and just the circle accessors are
// specific to this class. A new common method needs a row here and one in the segment table.
const Core::ScriptFunctionRecord<StaticCollisionCircle> kStaticCircleMethods[] = {
    {"SetZCollision", &StaticSetZCollision<StaticCollisionCircle>},
    {"SetCircle", &StaticCircleSetCircle},
    {"GetCircle", &StaticCircleGetCircle},
    {"GetId", &StaticGetId<StaticCollisionCircle>},
    {"SetUserId", &StaticSetUserId<StaticCollisionCircle>},
    {"GetUserId", &StaticGetUserId<StaticCollisionCircle>},
    {"GetZ_Collision", &StaticGetZCollision<StaticCollisionCircle>},
    {nullptr, nullptr},
};
const Core::ScriptClass<StaticCollisionCircle> g_staticCircleScript("StaticCollisionCircle", kStaticCircleMethods,
                                                                    kStaticCircleProperties);

const Core::ScriptFunctionRecord<StaticCollisionLineSegment> kStaticSegmentMethods[] = {
    {"SetZCollision", &StaticSetZCollision<StaticCollisionLineSegment>},
    {"SetLineSegment", &StaticSegmentSetLineSegment},
    {"GetLineSegment", &StaticSegmentGetLineSegment},
    {"GetId", &StaticGetId<StaticCollisionLineSegment>},
    {"SetUserId", &StaticSetUserId<StaticCollisionLineSegment>},
    {"GetUserId", &StaticGetUserId<StaticCollisionLineSegment>},
    {"GetZ_Collision", &StaticGetZCollision<StaticCollisionLineSegment>},
    {nullptr, nullptr},
};
const Core::ScriptClass<StaticCollisionLineSegment> g_staticSegmentScript("StaticCollisionLineSegment",
                                                                          kStaticSegmentMethods,
                                                                          kStaticSegmentProperties);

// --- Dynamic objects -------------------------------------------------------------------------

// Tables of the current frame's shapes (0 results without a frame) and of the placed shapes of
// the last pass.
int PushFrameSegments(lua_State* state, const DynamicObject& object)
{
    // A null list means there is no current frame, and the script gets no result at all. A frame
    // that simply has no segments gives an empty table, so the two cases can be told apart.
    const auto* list = object.GetLineSegments();
    if (!list)
        return 0;
    // The table holds the frame's own shapes, before placement: a script that edits one changes
    // the collision data and not a copy.
    return PushList(state, *list, list->size(),
                    [state](DynamicCollisionLineSegment& s) { Core::PushScriptObject(state, &s, "DynamicCollisionLineSegment"); });
}

int PushFrameCircles(lua_State* state, const DynamicObject& object)
{
    // As for the segments, a missing frame gives no result and a frame without circles gives an
    // empty table.
    const auto* list = object.GetCircles();
    if (!list)
        return 0;
    return PushList(state, *list, list->size(),
                    [state](DynamicCollisionCircle& c) { Core::PushScriptObject(state, &c, "DynamicCollisionCircle"); });
}

int PushFrameHotSpots(lua_State* state, const DynamicObject& object)
{
    // The entries are the hot spot objects with their flip variants, not points; the placed points
    // come from PushCurrentHotSpots.
    const auto* list = object.GetHotSpots();
    if (!list)
        return 0;
    return PushList(state, *list, list->size(),
                    [state](DynamicCollisionHotSpot& h) { Core::PushScriptObject(state, &h, "DynamicCollisionHotSpot"); });
}

int PushCurrentSegments(lua_State* state, const DynamicObject& object)
{
    // Scripts are handed the working shapes themselves, as they are handed any other shape.
    return PushList(state, object.GetCurrentLineSegments(), static_cast<std::size_t>(object.GetActiveLineSegmentCount()),
                    [state](const Math::LineSegment2D& s) {
                        // The object's getter returns const shapes while PushScriptObject is given
                        // a mutable address, hence the cast. The active count passed above keeps
                        // entries beyond the current frame's shapes out of the table.
                        Core::PushScriptObject(state, const_cast<Math::LineSegment2D*>(&s), "LineSegment2D");
                    });
}

// Pushes the placed circles in the same way as the segments: by address, and limited to the active
// count.
int PushCurrentCircles(lua_State* state, const DynamicObject& object)
{
    return PushList(state, object.GetCurrentCircles(), static_cast<std::size_t>(object.GetActiveCircleCount()),
                    [state](const Math::Circle2D& c) {
                        Core::PushScriptObject(state, const_cast<Math::Circle2D*>(&c), "Circle2D");
                    });
}

int PushCurrentHotSpots(lua_State* state, const DynamicObject& object)
{
    // Hot spots go out as script points through PushScriptPoint instead of userdata that refers to
    // the working list, which segments and circles use.
    return PushList(state, object.GetCurrentHotSpots(), static_cast<std::size_t>(object.GetActiveHotSpotCount()),
                    [state](const Math::Point2D& p) { Math::PushScriptPoint(state, p); });
}

int ObjectSetZCollision(DynamicObject& self, lua_State* state)
{
    // Keeps the low 8 bits, as StaticSetZCollision does: 256 becomes group 0 and 257 becomes group
    // 1.
    if (Core::HasScriptArguments(state, 1))
        self.SetZCollision(static_cast<std::uint8_t>(ReadInteger(state, 1) & 255));
    return 0;
}

int ObjectSetPosition(DynamicObject& self, lua_State* state)
{
    // The point is read from the last argument rather than the first: SetPosition(a, p) uses p.
    // The check in front guarantees that lua_gettop is at least 1.
    if (Core::HasScriptArguments(state, 1))
        self.SetPosition(Math::ReadScriptPoint(state, lua_gettop(state)));
    return 0;
}

int ObjectSetOldPosition(DynamicObject& self, lua_State* state)
{
    // Takes the last argument, like ObjectSetPosition, so both accept the same calls.
    if (Core::HasScriptArguments(state, 1))
        self.SetOldPosition(Math::ReadScriptPoint(state, lua_gettop(state)));
    return 0;
}

int ObjectSetOrientation(DynamicObject& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        self.SetOrientation(Core::CheckScriptFloat(state, 1));
    return 0;
}

int ObjectSetOldOrientation(DynamicObject& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        self.SetOldOrientation(Core::CheckScriptFloat(state, 1));
    return 0;
}

int ObjectSetUpdateOnIdle(DynamicObject& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        self.SetUpdateOnIdle(lua_toboolean(state, 1) != 0);
    return 0;
}

// The actor is required, while animation and frame fall back to 0 when left out. They are
// positional, so giving a frame means giving an animation too: AddCollisionData(actor, 2) selects
// animation 2, frame 0.
int ObjectAddCollisionData(DynamicObject& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    // All three arguments are read before AddCollisionData is called, so a bad index raises its
    // error with the object still unchanged.
    CollisionActor* actor = Core::CheckScriptObject<CollisionActor>(state, 1);
    const int animation = Core::HasScriptArguments(state, 2) ? ReadInteger(state, 2) : 0;
    const int frame = Core::HasScriptArguments(state, 3) ? ReadInteger(state, 3) : 0;
    self.AddCollisionData(actor, animation, frame);
    return 0;
}

int ObjectSetCollisionActor(DynamicObject& self, lua_State* state)
{
    // No defaults apply here, unlike ObjectAddCollisionData: with fewer than three arguments the
    // object keeps its present actor.
    if (!Core::HasScriptArguments(state, 3))
        return 0;
    CollisionActor* actor = Core::CheckScriptObject<CollisionActor>(state, 1);
    const int animation = ReadInteger(state, 2);
    const int frame = ReadInteger(state, 3);
    self.SetCollisionActor(actor, animation, frame);
    return 0;
}

int ObjectSetBoundingRectangle(DynamicObject& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    // Copied and checked before the frame is looked up, so a wrong type is a script error even
    // when the object has no current frame.
    const KelRect rectangle = *Core::CheckScriptObject<KelRect>(state, 1);
    const bool deriveFlips = Core::HasScriptArguments(state, 2) ? lua_toboolean(state, 2) != 0 : true;
    // The rectangle is stored in the current frame, not in the object, so it belongs to that
    // frame's data and another frame keeps its own. Without a frame the call has no effect.
    if (CollisionFrame* frame = self.GetCurrentFrame())
        frame->SetBoundingRectangle(rectangle, deriveFlips);
    return 0;
}

int ObjectSetCollisionType(DynamicObject& self, lua_State* state)
{
    // The type is a number inside the engine but a boolean for scripts; a true value is stored as
    // 1, false or nil as 0.
    if (Core::HasScriptArguments(state, 1))
        self.SetCollisionType(lua_toboolean(state, 1) ? 1 : 0);
    return 0;
}

int ObjectSetCanCollid(DynamicObject& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 2))
        self.SetCanCollid(ReadInteger(state, 1), lua_toboolean(state, 2) != 0);
    return 0;
}

int ObjectSetCurrentCollisionFrame(DynamicObject& self, lua_State* state)
{
    // All four arguments are needed, because the two flags are passed on together with the
    // indexes; a call with just the indexes changes nothing.
    if (!Core::HasScriptArguments(state, 4))
        return 0;
    const int animation = ReadInteger(state, 1);
    const int frame = ReadInteger(state, 2);
    self.SetCurrentCollisionFrame(animation, frame, lua_toboolean(state, 3) != 0, lua_toboolean(state, 4) != 0);
    return 0;
}

int ObjectSetCollisionThickness(DynamicObject& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        self.SetCollisionThickness(Core::CheckScriptFloat(state, 1));
    return 0;
}

int ObjectSetBoundingRectangleCheckingTileMap(DynamicObject& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        self.SetBoundingRectangleCheckingTileMap(lua_toboolean(state, 1) != 0);
    return 0;
}

// The index is handed to GetHotSpot as given. It is not a key of the table from
// GetCurrentHotSpots, whose keys start at 1 and skip empty entries.
int ObjectGetCurrentHotSpot(DynamicObject& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return Math::PushScriptPoint(state, self.GetHotSpot(ReadInteger(state, 1)));
}

// Both rectangle getters return copies. To change the frame's rectangle a script has to call
// SetBoundingRectangle with the edited one.
int ObjectGetBoundingRectangle(DynamicObject& self, lua_State* state)
{
    return PushRectangleCopy(state, self.GetBoundingRectangle());
}

int ObjectGetCurrentBoundingRectangle(DynamicObject& self, lua_State* state)
{
    return PushRectangleCopy(state, self.GetCurrentBoundingRectangle());
}

int ObjectGetBoundingRectangleCheckingTileMap(DynamicObject& self, lua_State* state)
{
    return Core::PushScriptBoolean(state, self.GetBoundingRectangleCheckingTileMap());
}

// Without a group there is nothing to look up, so the call gives no result instead of false.
int ObjectGetCanCollid(DynamicObject& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return Core::PushScriptBoolean(state, self.GetCanCollid(ReadInteger(state, 1)));
}

// The six list getters wrap the Push helpers so that they fit the method signature.
// CollisionEngine binds the same helpers through EngineObjectList, so asking the object or the
// engine gives tables built alike.
int ObjectGetLineSegments(DynamicObject& self, lua_State* state)
{
    return PushFrameSegments(state, self);
}

int ObjectGetCircles(DynamicObject& self, lua_State* state)
{
    return PushFrameCircles(state, self);
}

int ObjectGetHotSpots(DynamicObject& self, lua_State* state)
{
    return PushFrameHotSpots(state, self);
}

int ObjectGetCurrentLineSegments(DynamicObject& self, lua_State* state)
{
    return PushCurrentSegments(state, self);
}

int ObjectGetCurrentCircles(DynamicObject& self, lua_State* state)
{
    return PushCurrentCircles(state, self);
}

int ObjectGetCurrentHotSpots(DynamicObject& self, lua_State* state)
{
    return PushCurrentHotSpots(state, self);
}

// The strings are what scripts call, so renaming one breaks scripts, while the functions behind
// them can be renamed freely. The null row marks the end and has to stay last.
const Core::ScriptFunctionRecord<DynamicObject> kObjectMethods[] = {
    {"SetZCollision", &ObjectSetZCollision},
    {"SetPosition", &ObjectSetPosition},
    {"SetOldPosition", &ObjectSetOldPosition},
    {"SetOrientation", &ObjectSetOrientation},
    {"SetOldOrientation", &ObjectSetOldOrientation},
    {"SetUpdateOnIdle", &ObjectSetUpdateOnIdle},
    {"AddCollisionData", &ObjectAddCollisionData},
    {"SetBoundingRectangle", &ObjectSetBoundingRectangle},
    {"SetCollisionType", &ObjectSetCollisionType},
    {"SetCanCollid", &ObjectSetCanCollid},
    {"SetCollisionActor", &ObjectSetCollisionActor},
    {"SetCurrentCollisionFrame", &ObjectSetCurrentCollisionFrame},
    {"SetCollisionThickness", &ObjectSetCollisionThickness},
    {"SetBoundingRectangleCheckingTileMap", &ObjectSetBoundingRectangleCheckingTileMap},
    {"GetCurrentHotSpot", &ObjectGetCurrentHotSpot},
    {"GetBoundingRectangle", &ObjectGetBoundingRectangle},
    {"GetBoundingRectangleCheckingTileMap", &ObjectGetBoundingRectangleCheckingTileMap},
    {"GetCanCollid", &ObjectGetCanCollid},
    {"GetCircles", &ObjectGetCircles},
    {"GetCurrentBoundingRectangle", &ObjectGetCurrentBoundingRectangle},
    {"GetCurrentCircles", &ObjectGetCurrentCircles},
    {"GetCurrentHotSpots", &ObjectGetCurrentHotSpots},
    {"GetCurrentLineSegments", &ObjectGetCurrentLineSegments},
    {"GetHotSpots", &ObjectGetHotSpots},
    {"GetLineSegments", &ObjectGetLineSegments},
    {nullptr, nullptr},
};
const Core::ScriptClass<DynamicObject> g_objectScript("DynamicObject", kObjectMethods);

// --- Layers and the engine -------------------------------------------------------------------

int PushStaticSegments(lua_State* state, const CollisionLayer& layer)
{
    lua_newtable(state);
    int key = 1;
    for (std::int32_t slot = 1; slot < layer.GetSegmentCount(); ++slot) {
        if (StaticCollisionLineSegment* segment = layer.GetStaticLineSegment(slot)) {
            Core::PushScriptObject(state, segment, "StaticCollisionLineSegment");
            // Stores the userdata and pops it, leaving the table on top for the next slot. key
            // advances just here, which keeps the keys free of holes.
            lua_rawseti(state, -2, key++);
        }
    }
    return 1;
}

// The circle version of PushStaticSegments, with the same start at slot 1 and the same keys
// without gaps.
int PushStaticCircles(lua_State* state, const CollisionLayer& layer)
{
    lua_newtable(state);
    int key = 1;
    for (std::int32_t slot = 1; slot < layer.GetCircleCount(); ++slot) {
        if (StaticCollisionCircle* circle = layer.GetStaticCircle(slot)) {
            Core::PushScriptObject(state, circle, "StaticCollisionCircle");
            lua_rawseti(state, -2, key++);
        }
    }
    return 1;
}

int LayerGetLineSegments(CollisionLayer& self, lua_State* state)
{
    return PushStaticSegments(state, self);
}

int LayerGetCircles(CollisionLayer& self, lua_State* state)
{
    return PushStaticCircles(state, self);
}

// This is the slot bound that PushStaticSegments loops up to, not the length of its table. As slot
// 0 and empty slots are left out there, a count of 4 goes with a table of at most 3 entries, so
// scripts should size their loops by the table.
int LayerGetLineSegmentsNumber(CollisionLayer& self, lua_State* state)
{
    lua_pushnumber(state, self.GetSegmentCount());
    return 1;
}

// Carries the same meaning as the segment number: the upper slot bound for circles.
int LayerGetCirclesNumber(CollisionLayer& self, lua_State* state)
{
    lua_pushnumber(state, self.GetCircleCount());
    return 1;
}

// The lists and the numbers are also available from CollisionEngine by layer index; both routes
// use the same helpers and counts.
const Core::ScriptFunctionRecord<CollisionLayer> kLayerMethods[] = {
    {"GetLineSegments", &LayerGetLineSegments},
    {"GetCircles", &LayerGetCircles},
    {"GetLineSegmentsNumber", &LayerGetLineSegmentsNumber},
    {"GetCirclesNumber", &LayerGetCirclesNumber},
    {nullptr, nullptr},
};
const Core::ScriptClass<CollisionLayer> g_layerScript("CollisionLayer", kLayerMethods);

// --- Tiles, cells, tile maps -------------------------------------------------------------------

int TileCurrentId(Tile& self, lua_State* state)
{
    lua_pushinteger(state, self.GetCurrentId());
    return 1;
}

int TileCurrentImage(Tile& self, lua_State* state)
{
    lua_pushinteger(state, self.GetCurrentImage());
    return 1;
}

const Core::ScriptFunctionRecord<Tile> kTileMethods[] = {
    {"CurrentId", &TileCurrentId},
    {"CurrentImage", &TileCurrentImage},
    {nullptr, nullptr},
};

int CellId(Cell& self, lua_State* state)
{
    lua_pushinteger(state, self.GetCurrentId());
    return 1;
}

// A cell may have no tile, and then the image is 0. A script that must tell this apart from a tile
// showing image 0 can test MyTile for nil.
int CellMyImage(Cell& self, lua_State* state)
{
    lua_pushinteger(state, self.MyTile ? self.MyTile->GetCurrentImage() : 0);
    return 1;
}

const Core::ScriptFunctionRecord<Cell> kCellMethods[] = {
    {"Id", &CellId},
    {"MyImage", &CellMyImage},
    {nullptr, nullptr},
};

int GetCellTile(lua_State* state, void* field)
{
    // MyTile is a plain Tile*, so field is cast to Tile** and not to a std::unique_ptr as for the
    // shape variants. The script gets the cell's tile itself and can edit it.
    return PushObjectOrNil(state, *static_cast<Tile**>(field), "Tile");
}

// Copies the assigned tile's frames, counters and flag into the cell's tile.
int SetCellTile(lua_State* state, void* field)
{
    // The type is checked even when the cell has no tile to copy into, so a wrong value is
    // reported in both cases.
    const Tile* source = Core::CheckScriptObject<Tile>(state, 3);
    // The pointer in the cell stays the same and just the tile's contents are replaced, so the
    // cell never refers to the script's own tile. A cell without a tile is left without one.
    if (Tile* tile = *static_cast<Tile**>(field))
        *tile = *source;
    return 0;
}

VW_SCRIPT_PROPERTIES_BEGIN
const Core::ScriptPropertyRecord kTileProperties[] = {
    {"isActivated", &Core::GetBoolProperty, &Core::SetBoolProperty, offsetof(Tile, isActivated)},
    {nullptr, nullptr, nullptr, 0},
};
// The accessor must fit the member's type, since it sees just an address: MyTile has its own pair
// for a Tile*, while isUsed and myTileIndex rely on being a bool and an int.
const Core::ScriptPropertyRecord kCellProperties[] = {
    {"MyTile", &GetCellTile, &SetCellTile, offsetof(Cell, MyTile)},
    {"isUsed", &Core::GetBoolProperty, &Core::SetBoolProperty, offsetof(Cell, isUsed)},
    {"myTileIndex", &Core::GetIntProperty, &Core::SetIntProperty, offsetof(Cell, myTileIndex)},
    {nullptr, nullptr, nullptr, 0},
};
VW_SCRIPT_PROPERTIES_END

const Core::ScriptClass<Tile> g_tileScript("Tile", kTileMethods, kTileProperties);
const Core::ScriptClass<Cell> g_cellScript("Cell", kCellMethods, kCellProperties);

// Nothing is skipped, unlike in PushList, so key k is element k - 1, zeros included: ids 7, 0, 3
// become t[1] = 7, t[2] = 0, t[3] = 3. An empty vector gives an empty table, not nil.
int PushIdList(lua_State* state, const std::vector<std::uint8_t>& ids)
{
    lua_newtable(state);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        lua_pushinteger(state, ids[i]);
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// The script goes on with the map as it was; the refusal and its reason show on the log.
int MapReadInformation(TileMap& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    // The argument check can raise a script error, so it runs before the map is asked to read
    // anything. From here on, failure is reported by the return value and the error text, not by a
    // script error.
    const std::string path = Core::CheckScriptString(state, 1);
    std::string error;
    if (!self.ReadInformation(path, error))
        Core::ReportResourceFallback(path, error);
    return 0;
}

int MapSetPosition(TileMap& self, lua_State* state)
{
    // This setter checks the point by hand before reading it, so an argument that is not a table,
    // or one without a numeric X and Y, is ignored quietly.
    if (!Core::HasScriptArguments(state, 1) || !lua_istable(state, 1))
        return 0;
    lua_getfield(state, 1, "X");
    lua_getfield(state, 1, "Y");
    // After the two pushes X lies at -2 and Y at -1. lua_isnumber also accepts strings that
    // convert to a number, such as "12".
    const bool hasBoth = lua_isnumber(state, -2) && lua_isnumber(state, -1);
    // Drops both fields again so that the stack is as the caller left it before the point is read
    // from index 1.
    lua_pop(state, 2);
    if (hasBoth)
        self.SetPosition(Math::ReadScriptPoint(state, 1));
    return 0;
}

int MapSetZCollision(TileMap& self, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        self.SetZCollision(static_cast<std::uint8_t>(ReadInteger(state, 1) & 255));
    return 0;
}

// The getter is a template argument, so one body serves all five size methods while each still has
// its own function address for the table. A getter used here must have exactly the signature
// std::int32_t () const.
template <std::int32_t (TileMap::*Get)() const>
int MapPushSize(TileMap& self, lua_State* state)
{
    lua_pushinteger(state, (self.*Get)());
    return 1;
}

int MapSetBoundingRectangle(TileMap& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 4))
        return 0;
    // The order is top, left, right, bottom, matching the KelRect constructor, and not the common
    // left, top, right, bottom. A map 320 wide and 240 high from the origin is given as (0, 0,
    // 320, 240). All four are read before the map changes.
    const float top = Core::CheckScriptFloat(state, 1);
    const float left = Core::CheckScriptFloat(state, 2);
    const float right = Core::CheckScriptFloat(state, 3);
    const float bottom = Core::CheckScriptFloat(state, 4);
    self.SetBoundingRectangle(KelRect(top, left, right, bottom));
    return 0;
}

int MapGetBoundingRectangle(TileMap& self, lua_State* state)
{
    return PushRectangleCopy(state, self.GetBoundingRectangle());
}

// Returns a copy, like MapGetBoundingRectangle, but of the current rectangle; changing it does not
// move the map.
int MapGetCurrentBoundingRectangle(TileMap& self, lua_State* state)
{
    return PushRectangleCopy(state, self.GetCurrentBoundingRectangle());
}

// A cell outside the grid is nil.
int MapGetCell(TileMap& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    // Column comes first, then row, as in MapGetCellUsed. The numbers go to the map unshifted, so
    // they do not follow Lua's habit of counting from 1.
    const int column = ReadInteger(state, 1);
    const int row = ReadInteger(state, 2);
    return PushObjectOrNil(state, self.GetCell(column, row), "Cell");
}

// Gives a plain boolean, so a script can ask about a cell without first testing a GetCell result
// for nil.
int MapGetCellUsed(TileMap& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const int column = ReadInteger(state, 1);
    const int row = ReadInteger(state, 2);
    return Core::PushScriptBoolean(state, self.IsCellUsed(column, row));
}

int MapGetCollidedCellId(TileMap& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    // Here the point is the first argument and the direction the second; both are read before the
    // map is queried, and the answer is a single id instead of a table.
    const Math::Vector2D point = Math::ReadScriptPoint(state, 1);
    const int direction = ReadInteger(state, 2);
    lua_pushinteger(state, self.GetNeighbourCellId(point, direction));
    return 1;
}

int MapGetCollidedCellsIDWithBoundingRectangle(TileMap& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    // The object is only read: its current bounding rectangle supplies the area, and the object
    // need not have collided with this map in the last pass.
    const DynamicObject* object = Core::CheckScriptObject<DynamicObject>(state, 1);
    const int side = ReadInteger(state, 2);
    return PushIdList(state, self.GetCellIdsAlongRectangle(object->GetCurrentBoundingRectangle(), side));
}

int MapGetCollidedCellsIDWithHotSpots(TileMap& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const DynamicObject* object = Core::CheckScriptObject<DynamicObject>(state, 1);
    const int direction = ReadInteger(state, 2);
    // Only the current frame's hot spots: the list keeps those of the object's largest frame.
    const auto count = static_cast<std::size_t>(std::max(object->GetActiveHotSpotCount(), 0));
    // The span covers the whole working list, so count has to limit it to the current frame's
    // points. Raising the count to at least 0 before the cast matters, because -1 as std::size_t
    // would be a huge number and no limit at all.
    return PushIdList(state, self.GetNeighbourIdsOfPoints(object->GetCurrentHotSpots().AsSpan(), direction, count));
}

// The five size names differ just in the getter bound to them, so a wrong pairing, such as Width
// with GetHeight, would compile without complaint.
const Core::ScriptFunctionRecord<TileMap> kTileMapMethods[] = {
    {"ReadInformation", &MapReadInformation},
    {"SetPosition", &MapSetPosition},
    {"SetZCollision", &MapSetZCollision},
    {"Dimension", &MapPushSize<&TileMap::GetDimension>},
    {"Width", &MapPushSize<&TileMap::GetWidth>},
    {"Height", &MapPushSize<&TileMap::GetHeight>},
    {"NumberOfRows", &MapPushSize<&TileMap::GetNumberOfRows>},
    {"NumberOfColumns", &MapPushSize<&TileMap::GetNumberOfColumns>},
    {"SetBoundingRectangle", &MapSetBoundingRectangle},
    {"GetBoundingRectangle", &MapGetBoundingRectangle},
    {"GetCell", &MapGetCell},
    {"GetCellUsed", &MapGetCellUsed},
    {"GetCollidedCellId", &MapGetCollidedCellId},
    {"GetCollidedCellsIDWithBoundingRectangle", &MapGetCollidedCellsIDWithBoundingRectangle},
    {"GetCollidedCellsIDWithHotSpots", &MapGetCollidedCellsIDWithHotSpots},
    {"GetCurrentBoundingRectangle", &MapGetCurrentBoundingRectangle},
    {nullptr, nullptr},
};
const Core::ScriptClass<TileMap> g_tileMapScript("CollisionTileMap", kTileMapMethods);

// The dynamic object named by the id argument at index 1, or null.
DynamicObject* ArgumentObject(CollisionEngine& engine, lua_State* state)
{
    // Callers must have checked that an argument is present before calling this, and must test the
    // result, since an id without a dynamic object gives null.
    return engine.GetDynamicObject(ReadInteger(state, 1));
}

// The engine parameter is unnamed because the limit is set through a free function: it does not
// belong to the engine object the script calls it on.
int EngineSetMaximumInterpolationValue(CollisionEngine&, lua_State* state)
{
    if (Core::HasScriptArguments(state, 1))
        SetMaximumInterpolationValue(ReadInteger(state, 1));
    return 0;
}

int EngineGetMaximumInterpolationValue(CollisionEngine&, lua_State* state)
{
    lua_pushnumber(state, GetMaximumInterpolationValue());
    return 1;
}

int EngineObjectInCollision(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return Core::PushScriptBoolean(state, self.ObjectInCollision(ReadInteger(state, 1)));
}

int EngineSetObjectZCollision(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    // The group goes to the engine as the whole integer, without the 8-bit mask that the
    // SetZCollision methods apply. The engine's return value is passed back to the script as the
    // result.
    const CollisionId id = ReadInteger(state, 1);
    const int group = ReadInteger(state, 2);
    lua_pushnumber(state, self.SetObjectZCollision(id, group));
    return 1;
}

int EngineGetObjectZCollision(CollisionEngine&, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    // The group is unpacked from the id itself and the engine is not consulted, so the answer says
    // nothing about whether an object with this id exists.
    lua_pushnumber(state, UnpackCollisionId(ReadInteger(state, 1)).zGroup);
    return 1;
}

int EngineSetDynamicObjectCanCollid(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 3))
        return 0;
    DynamicObject* object = ArgumentObject(self, state);
    // Read before the null test on the object, so a group of the wrong type is an error even if
    // the id is unknown. The write itself is skipped for an unknown id.
    const int group = ReadInteger(state, 2);
    if (object)
        object->SetCanCollid(group, lua_toboolean(state, 3) != 0);
    return 0;
}

int EngineGetDynamicObjectCanCollid(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    DynamicObject* object = ArgumentObject(self, state);
    const int group = ReadInteger(state, 2);
    // An unknown id gives false, the same answer as an object that has the group switched off; the
    // && also keeps the null pointer from being used.
    return Core::PushScriptBoolean(state, object && object->GetCanCollid(group));
}

int EngineSetDynamicObjectCollisionType(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    // Stores 1 or 0 as ObjectSetCollisionType does, so the type reads the same whether it was set
    // through the object or through the engine.
    if (DynamicObject* object = ArgumentObject(self, state))
        object->SetCollisionType(lua_toboolean(state, 2) ? 1 : 0);
    return 0;
}

int EngineGetDynamicObjectCollisionType(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    DynamicObject* object = ArgumentObject(self, state);
    // The numeric type is reduced to a boolean, so any value other than 0 reads as true. An
    // unknown id reads as false.
    return Core::PushScriptBoolean(state, object && object->GetCollisionType() != 0);
}

int EngineSetDynamicObjectUpdateOnIdle(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    if (DynamicObject* object = ArgumentObject(self, state))
        object->SetUpdateOnIdle(lua_toboolean(state, 2) != 0);
    return 0;
}

int EngineGetDynamicObjectUpdateOnIdle(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    DynamicObject* object = ArgumentObject(self, state);
    // False stands both for an object with the setting off and for an id that names no object.
    return Core::PushScriptBoolean(state, object && object->GetUpdateOnIdle());
}

int EngineSetDynamicObjectCollisionThickness(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    DynamicObject* object = ArgumentObject(self, state);
    // The number is checked before the object is tested, so a wrong type is reported for unknown
    // ids as well.
    const float thickness = Core::CheckScriptFloat(state, 2);
    if (object)
        object->SetCollisionThickness(thickness);
    return 0;
}

int EngineGetDynamicObjectCollisionThickness(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    DynamicObject* object = ArgumentObject(self, state);
    // An unknown id reads as thickness 0, so this getter still gives one number whenever an id is
    // passed.
    lua_pushnumber(state, object ? object->GetCollisionThickness() : 0.0f);
    return 1;
}

int EngineSetDynamicObjectBoundingRectangleCheckingTileMap(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    if (DynamicObject* object = ArgumentObject(self, state))
        object->SetBoundingRectangleCheckingTileMap(lua_toboolean(state, 2) != 0);
    return 0;
}

int EngineGetDynamicObjectBoundingRectangleCheckingTileMap(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    DynamicObject* object = ArgumentObject(self, state);
    // Follows the other boolean getters: no argument gives no result, and an unknown id gives
    // false.
    return Core::PushScriptBoolean(state, object && object->GetBoundingRectangleCheckingTileMap());
}

// Includes the argument count check, unlike ArgumentObject, so callers can use it directly. Null
// covers both a missing argument and an index without a layer, and the callers answer both with no
// result.
CollisionLayer* ArgumentLayer(CollisionEngine& engine, lua_State* state)
{
    return Core::HasScriptArguments(state, 1) ? engine.GetLayer(ReadInteger(state, 1)) : nullptr;
}

int EngineGetStaticLineSegments(CollisionEngine& self, lua_State* state)
{
    const CollisionLayer* layer = ArgumentLayer(self, state);
    // An index without a layer gives no result, while a layer without segments gives an empty
    // table.
    return layer ? PushStaticSegments(state, *layer) : 0;
}

int EngineGetStaticCircles(CollisionEngine& self, lua_State* state)
{
    const CollisionLayer* layer = ArgumentLayer(self, state);
    return layer ? PushStaticCircles(state, *layer) : 0;
}

int EngineGetStaticLineSegmentsNumber(CollisionEngine& self, lua_State* state)
{
    const CollisionLayer* layer = ArgumentLayer(self, state);
    if (!layer)
        return 0;
    // The same slot bound that CollisionLayer reports, so it can exceed the length of the table
    // from GetStaticLineSegments.
    lua_pushnumber(state, layer->GetSegmentCount());
    return 1;
}

int EngineGetStaticCirclesNumber(CollisionEngine& self, lua_State* state)
{
    const CollisionLayer* layer = ArgumentLayer(self, state);
    if (!layer)
        return 0;
    lua_pushnumber(state, layer->GetCircleCount());
    return 1;
}

// Turns a Push helper, which works on an object, into an engine method that takes an id. The
// helper's own return value is passed through, so "no frame" and "unknown id" both reach the
// script as no result.
template <int (*Push)(lua_State*, const DynamicObject&)>
int EngineObjectList(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    const DynamicObject* object = ArgumentObject(self, state);
    return object ? Push(state, *object) : 0;
}

int EngineSetObjectBoundingRectangle(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 2))
        return 0;
    const CollisionId id = ReadInteger(state, 1);
    // Copied out of the script's object, so the engine works on a value that the script can no
    // longer change during the call. No flip flag is read here, unlike in SetBoundingRectangle of
    // the object.
    const KelRect rectangle = *Core::CheckScriptObject<KelRect>(state, 2);
    self.SetObjectBoundingRectangle(id, rectangle);
    return 0;
}

// The engine's answer is copied into a new rectangle, so editing the result has no effect on the
// object behind the id.
int EngineGetObjectBoundingRectangle(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return PushRectangleCopy(state, self.GetObjectBoundingRectangle(ReadInteger(state, 1)));
}

int EngineGetCurrentObjectBoundingRectangle(CollisionEngine& self, lua_State* state)
{
    if (!Core::HasScriptArguments(state, 1))
        return 0;
    return PushRectangleCopy(state, self.GetCurrentObjectBoundingRectangle(ReadInteger(state, 1)));
}

// The rows with EngineObjectList come in two sets: GetDynamicObject... binds the helpers for the
// frame's stored shapes, and GetCurrentDynamicObject... those for the placed ones. Swapping a
// helper between the sets compiles, as all six share one signature.
const Core::ScriptFunctionRecord<CollisionEngine> kEngineMethods[] = {
    {"SetMaximumInterpolationValue", &EngineSetMaximumInterpolationValue},
    {"GetMaximumInterpolationValue", &EngineGetMaximumInterpolationValue},
    {"ObjectInCollision", &EngineObjectInCollision},
    {"SetObjectZCollision", &EngineSetObjectZCollision},
    {"GetObjectZCollision", &EngineGetObjectZCollision},
    {"SetDynamicObjectCanCollid", &EngineSetDynamicObjectCanCollid},
    {"GetDynamicObjectCanCollid", &EngineGetDynamicObjectCanCollid},
    {"SetDynamicObjectCollisionType", &EngineSetDynamicObjectCollisionType},
    {"GetDynamicObjectCollisionType", &EngineGetDynamicObjectCollisionType},
    {"SetDynamicObjectUpdateOnIdle", &EngineSetDynamicObjectUpdateOnIdle},
    {"GetDynamicObjectUpdateOnIdle", &EngineGetDynamicObjectUpdateOnIdle},
    {"SetDynamicObjectCollisionThickness", &EngineSetDynamicObjectCollisionThickness},
    {"GetDynamicObjectCollisionThickness", &EngineGetDynamicObjectCollisionThickness},
    {"SetDynamicObjectBoundingRectangleCheckingTileMap", &EngineSetDynamicObjectBoundingRectangleCheckingTileMap},
    {"GetDynamicObjectBoundingRectangleCheckingTileMap", &EngineGetDynamicObjectBoundingRectangleCheckingTileMap},
    {"GetStaticLineSegments", &EngineGetStaticLineSegments},
    {"GetStaticCircles", &EngineGetStaticCircles},
    {"GetStaticLineSegmentsNumber", &EngineGetStaticLineSegmentsNumber},
    {"GetStaticCirclesNumber", &EngineGetStaticCirclesNumber},
    {"GetDynamicObjectLineSegments", &EngineObjectList<&PushFrameSegments>},
    {"GetDynamicObjectCircles", &EngineObjectList<&PushFrameCircles>},
    {"GetDynamicObjectHotSpots", &EngineObjectList<&PushFrameHotSpots>},
    {"GetCurrentDynamicObjectLineSegments", &EngineObjectList<&PushCurrentSegments>},
    {"GetCurrentDynamicObjectCircles", &EngineObjectList<&PushCurrentCircles>},
    {"GetCurrentDynamicObjectHotSpots", &EngineObjectList<&PushCurrentHotSpots>},
    {"SetObjectBoundingRectangle", &EngineSetObjectBoundingRectangle},
    {"GetObjectBoundingRectangle", &EngineGetObjectBoundingRectangle},
    {"GetCurrentObjectBoundingRectangle", &EngineGetCurrentObjectBoundingRectangle},
    {nullptr, nullptr},
};
const Core::ScriptClass<CollisionEngine> g_engineScript("CollisionEngine", kEngineMethods);

} // namespace

} // namespace Collision2D
