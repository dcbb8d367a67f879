// Stand-ins for what the game framework does with the collision engine: a game object that owns a
// dynamic collision object by id, moves it and asks what it touched, and the actors that the
// generated level data builds.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collision/Collision_Engine.h"
#include "core/Core_File.h"
#include "core/Core_Object.h"

namespace CollisionTest {

// An actor of one animation with one frame per rectangle, flips derived, as the level data makes.
inline std::unique_ptr<Collision2D::CollisionActor> MakeRectangleActor(std::vector<Collision2D::KelRect> frames)
{
    auto actor = std::make_unique<Collision2D::CollisionActor>();
    auto* animation = new Collision2D::CollisionAnimation();
    for (const Collision2D::KelRect& rectangle : frames) {
        auto* frame = new Collision2D::CollisionFrame();
        frame->SetBoundingRectangle(rectangle, true);
        animation->AddCollisionFrame(frame);
    }
    actor->AddCollisionAnimation(animation);
    return actor;
}

// A square of side 2h centred on the local origin.
inline Collision2D::KelRect Square(float h)
{
    return Collision2D::KelRect(h, -h, h, -h);
}

// Plays the framework's game object: it owns a dynamic object through its collision id.
class TestGameObject : public Core::Object {
public:
    explicit TestGameObject(std::string objectName) : name(std::move(objectName)) {}

    // As GameObject::AddCollision followed by Layer::AddGameObject.
    Collision2D::CollisionId AddCollision(Collision2D::CollisionEngine& engine, Collision2D::DynamicObject* object,
                                          int layer, const Math::Point2D& position)
    {
        object->SetOwner(this);
        id = engine.AddObject(object, layer, position);
        engine.SetObjectPosition(id, position);
        if (Collision2D::DynamicObject* stored = engine.GetDynamicObject(id))
            stored->ResetOldPositionAndOrientation();
        return id;
    }

    void MoveTo(Collision2D::CollisionEngine& engine, const Math::Point2D& position, float angle = 0.0f)
    {
        engine.SetObjectPosition(id, position);
        engine.SetObjectOrientation(id, angle);
    }

    // As Sprite::FrameUpdate: the sprite's animation frame selects the collision frame.
    void SelectFrame(Collision2D::CollisionEngine& engine, int animation, int frame, bool hFlip = false,
                     bool vFlip = false)
    {
        if (Collision2D::DynamicObject* object = engine.GetDynamicObject(id))
            object->SetCurrentCollisionFrame(animation, frame, hFlip, vFlip);
    }

    // "IsCollidedWithSprite" without details: the rectangle records of the last pass.
    bool IsCollidedWith(const Collision2D::CollisionEngine& engine, const std::string& other) const
    {
        const Collision2D::CollisionResults* results = engine.GetDynamicObjectResults(id);
        if (!results)
            return false;
        for (int i = 0; i < results->GetRectanglesNumber(); ++i) {
            const auto* partner = engine.GetDynamicObject(results->rectangleResults[static_cast<std::size_t>(i)].id);
            const auto* owner = partner ? dynamic_cast<const TestGameObject*>(partner->GetOwner()) : nullptr;
            if (owner && owner->name == other)
                return true;
        }
        return false;
    }

    int CollidedCount(const Collision2D::CollisionEngine& engine) const
    {
        const Collision2D::CollisionResults* results = engine.GetDynamicObjectResults(id);
        return results ? results->GetRectanglesNumber() : 0;
    }

    std::string name;
    Collision2D::CollisionId id = 0;
};

inline std::vector<std::uint8_t> SaveBytes(const Collision2D::CollisionEngine& engine)
{
    Core::MemoryFile file;
    engine.Save(file);
    const auto& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

} // namespace CollisionTest
