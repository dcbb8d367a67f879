// The layer's display of its static collision shapes, its collision layer for scripts, and lookups
// by object id.
#include "collision/Collision_Engine.h"
#include "collision/Collision_GeometricCollision.h"
#include "collision/Collision_Layer.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "framework/Brightloom_Circle.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Line.h"
#include "math/Math_Circle2D.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

namespace Brightloom {

namespace {

// Looks everything up again on each call, so no pointer to the collision layer is kept between
// calls. The id counts only when hasLayer is true. Without that flag, a game or an engine the
// result is null, which both callers test before use.
Collision2D::CollisionLayer* CollisionLayerOf(bool hasLayer, std::uint8_t id)
{
    Game* game = Game::GetInstance();
    Collision2D::CollisionEngine* engine = game ? game->GetCollisionEngine() : nullptr;
    return hasLayer && engine ? engine->GetLayer(id) : nullptr;
}

} // namespace

void Layer::SetVisibleCollisionData(bool visible)
{
    if (!visible) {
        // Room in the removal queue for every display object first: once the lists are moved out
        // (Destroy may reach back into this layer), each removal is queued without allocating.
        m_removalQueue.reserve(m_removalQueue.size() + m_collisionDataCircles.size() + m_collisionDataLines.size());
        // The flag and both lists are cleared before the first Destroy, so code that reaches back
        // into the layer finds the display already off and nothing left to destroy. The local
        // vectors keep their references until the end of the block.
        m_visibleCollisionData = false;
        std::vector<Core::Ptr<GameObject>> circles, lines;
        circles.swap(m_collisionDataCircles);
        lines.swap(m_collisionDataLines);
        for (const Core::Ptr<GameObject>& circle : circles)
            circle->Destroy();
        for (const Core::Ptr<GameObject>& line : lines)
            line->Destroy();
        // Back to the first used slot, so the next show rebuilds the display from the start. With
        // the old counters it would skip every shape shown before.
        m_nextDisplayedCircleSlot = 1;
        m_nextDisplayedSegmentSlot = 1;
        return;
    }
    // Shown whole or not at all: what a refused call added so far is taken back.
    const bool wasVisible = m_visibleCollisionData;
    // These values are enough for a full undo, because ShowNewCollisionData only appends to the
    // lists and only moves the counters forward. With 3 objects queued before and 2 added, entries
    // 3 and 4 are taken back and 0 to 2 stay.
    const std::size_t queued = m_additionQueue.size();
    const std::size_t circles = m_collisionDataCircles.size();
    const std::size_t lines = m_collisionDataLines.size();
    const std::int32_t circleSlot = m_nextDisplayedCircleSlot;
    const std::int32_t segmentSlot = m_nextDisplayedSegmentSlot;
    try {
        m_visibleCollisionData = true;
        // Calling this while already visible adds no second copy of a shape: the counters go on
        // from where the last call stopped.
        ShowNewCollisionData();
    } catch (...) {
        // The display objects made here wait in the addition queue, after what was queued before.
        for (std::size_t i = queued; i < m_additionQueue.size(); ++i) {
            // The raw pointer stays good through this loop, since the queue and the display lists
            // are shortened only afterwards. Each object leaves the name index and forgets the
            // layer before those references go.
            GameObject* object = m_additionQueue[i].Get();
            DropFromNameIndex(object, object->GetName());
            object->SetLayer(nullptr);
        }
        m_additionQueue.erase(m_additionQueue.begin() + static_cast<std::ptrdiff_t>(queued), m_additionQueue.end());
        m_collisionDataCircles.resize(circles);
        m_collisionDataLines.resize(lines);
        m_nextDisplayedCircleSlot = circleSlot;
        m_nextDisplayedSegmentSlot = segmentSlot;
        // May be true again: a failed attempt to add new shapes leaves the shapes displayed
        // earlier in place.
        m_visibleCollisionData = wasVisible;
        throw;
    }
}

void Layer::ShowNewCollisionData()
{
    // Without a collision layer the counters do not move, so a later call starts at the same
    // slots.
    Collision2D::CollisionLayer* collisionLayer = CollisionLayerOf(m_hasCollisionLayer, m_collisionLayerId);
    if (!collisionLayer)
        return;
    // Slot 0 is never used; a slot whose shape was removed is empty and shows nothing.
    for (; m_nextDisplayedCircleSlot < collisionLayer->GetCircleCount(); ++m_nextDisplayedCircleSlot) {
        // With a circle count of 4 the loop visits slots 1, 2 and 3 and leaves the counter at 4.
        // If the count has grown to 6 by the next call, only slots 4 and 5 are visited.
        const Collision2D::StaticCollisionCircle* shape = collisionLayer->GetStaticCircle(m_nextDisplayedCircleSlot);
        const Math::Circle2D* geometry = shape ? shape->GetCircle() : nullptr;
        if (!geometry)
            continue;
        // The circle is built from its radius alone and gets its place from SetPosition, while a
        // line below is built from its two end points and needs no position.
        Core::Ptr<GameObject> circle(VW_NEW(Brightloom_Layer) Circle(geometry->radius));
        circle->SetPosition(Math::Point2D(geometry->centre.x, geometry->centre.y));
        circle->SetVisible(true);
        circle->SetModulationColor(m_collisionDataColor);
        // Listed before it is added to the layer. If AddGameObject throws, the slot counter has
        // not moved past this shape, and SetVisibleCollisionData cuts the list back to its old
        // length.
        m_collisionDataCircles.push_back(circle);
        AddGameObject(circle.Get(), false, nullptr);
    }
    // Segments have a counter of their own, so new circles never affect which segments are still
    // to be shown.
    for (; m_nextDisplayedSegmentSlot < collisionLayer->GetSegmentCount(); ++m_nextDisplayedSegmentSlot) {
        const Collision2D::StaticCollisionLineSegment* shape =
            collisionLayer->GetStaticLineSegment(m_nextDisplayedSegmentSlot);
        const Math::LineSegment2D* geometry = shape ? shape->GetLineSegment() : nullptr;
        if (!geometry)
            continue;
        Core::Ptr<GameObject> line(VW_NEW(Brightloom_Layer) Line(Math::Point2D(geometry->a.x, geometry->a.y),
                                                                 Math::Point2D(geometry->b.x, geometry->b.y)));
        line->SetVisible(true);
        line->SetModulationColor(m_collisionDataColor);
        m_collisionDataLines.push_back(line);
        AddGameObject(line.Get(), false, nullptr);
    }
}

void Layer::SetCollisionDataColor(const Math::Color& color)
{
    // Stored as well as applied: ShowNewCollisionData gives this colour to display objects made
    // later, and the loops recolour those already there.
    m_collisionDataColor = color;
    for (const Core::Ptr<GameObject>& circle : m_collisionDataCircles)
        circle->SetModulationColor(color);
    for (const Core::Ptr<GameObject>& line : m_collisionDataLines)
        line->SetModulationColor(color);
}

void Layer::SetLayerPartitionColor(const Math::Color& color)
{
    m_layerPartitionColor = color;
    for (const Core::Ptr<GameObject>& object : m_partitionDisplayObjects)
        object->SetModulationColor(color);
}

GameObject* Layer::GetGameObjectById(std::int32_t id) const
{
    // Uses find, so asking for an unknown id adds no entry. The caller gets a plain pointer and no
    // reference of its own.
    const auto found = m_objectsById.find(id);
    return found == m_objectsById.end() ? nullptr : found->second.Get();
}

int Layer::ScriptSetVisibleCollisionData(lua_State* state)
{
    // A call without arguments changes nothing. By Lua's rules only nil and false hide the shapes;
    // the number 0 counts as true and shows them.
    if (Core::HasScriptArguments(state))
        SetVisibleCollisionData(lua_toboolean(state, 1) != 0);
    return 0;
}

int Layer::ScriptGetVisibleCollisionData(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_visibleCollisionData);
}

int Layer::ScriptSetCollisionDataColor(lua_State* state)
{
    Math::Color color;
    // The colour is set only when the argument could be read, so otherwise the old one stays.
    if (Math::ReadScriptColorArgument(state, 1, color))
        SetCollisionDataColor(color);
    return 0;
}

int Layer::ScriptGetCollisionDataColor(lua_State* state)
{
    return Math::PushScriptColor(state, m_collisionDataColor);
}

int Layer::ScriptSetVisibleLayerPartition(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetVisibleLayerPartition(lua_toboolean(state, 1) != 0);
    return 0;
}

int Layer::ScriptGetVisibleLayerPartition(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_visibleLayerPartition);
}

int Layer::ScriptSetLayerPartitionColor(lua_State* state)
{
    Math::Color color;
    if (Math::ReadScriptColorArgument(state, 1, color))
        SetLayerPartitionColor(color);
    return 0;
}

int Layer::ScriptGetLayerPartitionColor(lua_State* state)
{
    return Math::PushScriptColor(state, m_layerPartitionColor);
}

int Layer::ScriptGetLayerCollision(lua_State* state)
{
    Collision2D::CollisionLayer* collisionLayer = CollisionLayerOf(m_hasCollisionLayer, m_collisionLayerId);
    // Returning no value makes an assignment in the script receive nil.
    if (!collisionLayer)
        return 0;
    collisionLayer->PushToScript(state);
    return 1;
}

} // namespace Brightloom
