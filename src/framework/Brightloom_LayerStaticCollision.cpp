/*
 * Adds fixed line segments and circles to the layer's collision layer, from C++ calls, from a
 * static collision file or from scripts. All three ways end in AddStaticLineSegment or
 * AddStaticCircle, which build a complete shape and pass it through AddStaticShape to the game's
 * collision engine. The shape belongs to a unique_ptr until the engine answers with a non-zero id,
 * and an id of 0 means that nothing was added. The layer must have its collision layer before any
 * of this is called, or the shapes are dropped.
 */
#include "collision/Collision_Engine.h"
#include "core/Core_Error.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_StaticCollisionFile.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

#include <memory>

namespace Brightloom {

namespace {

Collision2D::CollisionEngine* CollisionEngineOfGame()
{
    Game* game = Game::GetInstance();
    return game ? game->GetCollisionEngine() : nullptr;
}

// Hands the shape to the collision layer; a shape the engine refuses (its kind has no free id
// left) stays ours and is deleted here.
template <typename Shape>
Collision2D::CollisionId AddStaticShape(std::unique_ptr<Shape> shape, std::int32_t layerIndex)
{
    Collision2D::CollisionEngine* engine = CollisionEngineOfGame();
    if (!engine)
        return 0;
    // Passes only a plain pointer, so the unique_ptr still owns the shape while the engine decides
    // and also if the call throws.
    const Collision2D::CollisionId id = engine->AddObject(shape.get(), layerIndex, Math::Point2D(0.0f, 0.0f));
    if (id != 0)
        shape.release();
    return id;
}

// Scripts may only name files under the game's resource folder.
bool IsBelowResources(const std::string& path)
{
    const std::string root = Game::GetDirectory() + "\\Resources\\";
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0;
}

} // namespace

Collision2D::CollisionId Layer::AddStaticLineSegment(const Math::Vector2D& start, const Math::Vector2D& end,
                                                     std::uint8_t zGroup, std::int32_t userId)
{
    // Checked before anything is allocated, so a layer without collision costs nothing and answers
    // 0.
    if (!m_hasCollisionLayer || !CollisionEngineOfGame())
        return 0;
    std::unique_ptr<Collision2D::StaticCollisionLineSegment> segment(
        VW_NEW(Brightloom_Layer) Collision2D::StaticCollisionLineSegment());
    segment->AttachLineSegment(VW_NEW(Brightloom_Layer) Math::LineSegment2D(start, end));
    // Geometry, z group and user id are all set before the shape is handed over, so the engine
    // never receives a half-filled one.
    Collision2D::SetStaticZCollision(*segment, zGroup);
    segment->SetUserId(static_cast<std::uint32_t>(userId));
    return AddStaticShape(std::move(segment), m_collisionLayerId);
}

Collision2D::CollisionId Layer::AddStaticCircle(const Math::Vector2D& centre, float radius, std::uint8_t zGroup,
                                                std::int32_t userId)
{
    if (!m_hasCollisionLayer || !CollisionEngineOfGame())
        return 0;
    std::unique_ptr<Collision2D::StaticCollisionCircle> circle(
        VW_NEW(Brightloom_Layer) Collision2D::StaticCollisionCircle());
    circle->AttachCircle(VW_NEW(Brightloom_Layer) Math::Circle2D(centre, radius));
    Collision2D::SetStaticZCollision(*circle, zGroup);
    circle->SetUserId(static_cast<std::uint32_t>(userId));
    return AddStaticShape(std::move(circle), m_collisionLayerId);
}

bool Layer::ReadInformation_StaticCollision(const std::string& path)
{
    StaticCollisionData data;
    std::string error;
    // False means only that the file could not be read. Once it is read the result is true, even
    // if single shapes were refused, because their ids are not looked at.
    if (!ReadStaticCollisionFile(path, data, error)) {
        // The layer goes on without the file's shapes.
        Core::ReportResourceFallback(path, error);
        return false;
    }
    // The cast to signed is undone in AddStaticLineSegment without losing bits: 4294967295 becomes
    // -1 here and 4294967295 again there.
    for (const StaticCollisionSegmentRecord& record : data.segments)
        AddStaticLineSegment(record.start, record.end, record.zGroup, static_cast<std::int32_t>(record.userId));
    for (const StaticCollisionCircleRecord& record : data.circles)
        AddStaticCircle(record.centre, record.radius, record.zGroup, static_cast<std::int32_t>(record.userId));
    return true;
}

int Layer::ScriptAddCollisionData(lua_State* state)
{
    if (!Core::HasScriptArguments(state, 3) || !lua_istable(state, 1))
        return 0;
    const Math::Vector2D first = Math::ReadScriptPoint(state, 1);
    // The cast keeps the low 8 bits, so a converted value of 257 ends up as group 1.
    const auto group = static_cast<std::uint8_t>(Collision2D::TruncateToInt(Core::CheckScriptNumber(state, 3)));
    const std::int32_t userId = Core::HasScriptArguments(state, 4) ? Core::CheckScriptInteger(state, 4) : 0;
    // The second argument picks the shape: a number is a circle's radius, a table is a segment's
    // end point. lua_type does not convert, so the string "5" is neither and adds nothing.
    if (lua_type(state, 2) == LUA_TNUMBER) {
        AddStaticCircle(first, static_cast<float>(lua_tonumber(state, 2)), group, userId);
    } else if (lua_istable(state, 2)) {
        AddStaticLineSegment(first, Math::ReadScriptPoint(state, 2), group, userId);
    }
    return 0;
}

int Layer::ScriptReadInformation_StaticCollision(lua_State* state)
{
    const std::string path = Core::CheckScriptString(state, 1);
    if (!IsBelowResources(path)) {
        Core::ReportRefusal(path, "scripts read static collision files only below \\Resources\\");
        return 0;
    }
    ReadInformation_StaticCollision(path);
    return 0;
}

} // namespace Brightloom
