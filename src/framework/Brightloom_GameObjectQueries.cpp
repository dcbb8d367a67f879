/*
 * Looks up a game object's contacts in the collision engine by its collision id, and reduces them
 * to a yes or no.
 */
#include "collision/Collision_Engine.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"

namespace Brightloom {

CollisionResults GameObject::GetCollisionResults() const
{
    Game* game = Game::GetInstance();
    Collision2D::CollisionEngine* engine = game ? game->GetCollisionEngine() : nullptr;
    // Id 0 counts as having no collision entry, so the engine is not asked.
    if (!engine || m_collisionId == 0)
        return CollisionResults();
    return CollisionResults(engine->GetDynamicObjectResults(m_collisionId));
}

bool GameObject::IsInCollision() const
{
    const CollisionResults results = GetCollisionResults();
    if (results.IsNull())
        return false;
    // Sprite contacts are counted per flag value, so both are asked; one contact of any kind
    // suffices.
    return results.GetNumberOfCollidedCircles() != 0 || results.GetNumberOfCollidedLineSegments() != 0 ||
           results.GetNumberOfCollidedTileMaps() != 0 || results.GetNumberOfCollidedSprites(false) != 0 ||
           results.GetNumberOfCollidedSprites(true) != 0;
}

} // namespace Brightloom
