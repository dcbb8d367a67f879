// A sprite's contacts across a saved game: the collision results are saved and restored by the
// collision engine, but the objects they met are only known by id until every object is loaded.
#include "collision/Collision_Engine.h"
#include "core/Core_File.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"

namespace Brightloom {

namespace {

// The id written for a contact whose object no longer exists.
constexpr std::int32_t kNoObject = -1;

// Gives null when there is no game, no collision engine or the id is 0. Both callers then return
// before touching the file, so a sprite without results neither writes nor reads any ids.
Collision2D::CollisionResults* ResultsOf(Collision2D::CollisionId id)
{
    Game* game = Game::GetInstance();
    Collision2D::CollisionEngine* engine = game ? game->GetCollisionEngine() : nullptr;
    return engine && id != 0 ? engine->GetDynamicObjectResults(id) : nullptr;
}

std::int32_t IdOfObjectMet(Collision2D::CollisionId id)
{
    GameObject* met = CollisionResults::FindDynamicObjectOwner(id);
    return met ? static_cast<std::int32_t>(met->GetID()) : kNoObject;
}

} // namespace

Sprite* Sprite::FindSpriteById(std::int32_t id)
{
    Game* game = Game::GetInstance();
    return FindSpriteById(id, game ? game->GetCurrentLevel() : nullptr);
}

Sprite* Sprite::FindSpriteById(std::int32_t id, const Level* level)
{
    // A negative id, which includes kNoObject, ends here without a walk through the layers.
    if (!level || id < 0)
        return nullptr;
    for (std::size_t i = 0; i < level->GetLayersCount(); ++i) {
        Layer* layer = level->GetLayer(i);
        // The first layer that knows the id settles the search: if its object is not a sprite, the
        // cast gives null and later layers are not tried.
        if (GameObject* object = layer ? layer->GetGameObjectById(id) : nullptr)
            return dynamic_cast<Sprite*>(object);
    }
    return nullptr;
}

void Sprite::SaveCollidedSpriteIds(Core::File& file)
{
    const Collision2D::CollisionResults* results = ResultsOf(GetCollisionId());
    if (!results)
        return;
    const CollisionResults view(results);
    // The counts are not written, so loading relies on the restored results having the same ones.
    // With 2 rectangle and 1 geometry contacts, three ids go out, rectangles first.
    for (std::int32_t i = 0; i < results->currentRectanglesNumber; ++i) {
        const Collision2D::BRECT_C* contact = view.GetRectangleContact(i);
        // A missing contact still writes an id, which keeps one id per counted contact and the
        // later ones in step.
        file.WriteInt32(contact ? IdOfObjectMet(contact->id) : kNoObject);
    }
    for (std::int32_t i = 0; i < results->currentGeometriesNumber; ++i) {
        const Collision2D::DGEO_C* contact = view.GetGeometryContact(i);
        file.WriteInt32(contact ? IdOfObjectMet(contact->id) : kNoObject);
    }
}

void Sprite::LoadCollidedSprites(Core::File& file, const Level* level)
{
    if (!level) {
        Game* game = Game::GetInstance();
        level = game ? game->GetCurrentLevel() : nullptr;
    }
    Collision2D::CollisionResults* results = ResultsOf(GetCollisionId());
    if (!results)
        return;
    for (std::int32_t i = 0; i < results->currentRectanglesNumber; ++i) {
        std::int32_t id = kNoObject;
        // A failed read leaves this contact and all later ones, geometry contacts included, as
        // they were.
        if (!file.ReadInt32(id))
            return;
        results->rectangleResults[static_cast<std::size_t>(i)].partnerOwner = id == kNoObject ? nullptr
                                                                                              : FindSpriteById(id, level);
    }
    // Geometry contacts are looked up in the sprite's own layer, not through `level`, so an object
    // in another layer gives null. Without a layer the ids are still read, and each contact gets
    // null.
    Layer* layer = GetLayer();
    for (std::int32_t i = 0; i < results->currentGeometriesNumber; ++i) {
        std::int32_t id = kNoObject;
        if (!file.ReadInt32(id))
            return;
        GameObject* met = id != kNoObject && layer ? layer->GetGameObjectById(id) : nullptr;
        results->geometryResults[static_cast<std::size_t>(i)].partnerOwner = dynamic_cast<Sprite*>(met);
    }
}

} // namespace Brightloom
