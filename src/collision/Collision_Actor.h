// Collision actors: per sprite animation a list of frames, each with its bounding rectangle and
// shapes in the four flip variants.
#pragma once

#include "core/Core_ScriptLife.h"
#include <cstdint>
#include <memory>
#include <vector>

#include "collision/Collision_GeometricCollision.h"
#include "collision/Collision_Rectangle.h"
#include "math/Math_Vector2D.h"

struct lua_State;

namespace Core {
class File;
} // namespace Core

namespace Collision2D {

class CollisionFrame {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~CollisionFrame();

    CollisionFrame() = default;
    CollisionFrame(const CollisionFrame&) = delete;
    CollisionFrame& operator=(const CollisionFrame&) = delete;

    void SetBoundingRectangle(const KelRect& rectangle, bool deriveFlips);
    void AddLineSegment(const Math::Vector2D& a, const Math::Vector2D& b, int userId, bool deriveFlips);
    void AddCircle(const Math::Vector2D& centre, float radius, int userId, bool deriveFlips);
    void AddHotSpot(const Math::Vector2D& point, bool deriveFlips);

    const KelRect& GetBoundingRectangle(FlipVariant variant) const;

    void Save(Core::File& file) const;
    bool Load(Core::File& file);

    KelRect boundingRectangleNoFlip;
    KelRect boundingRectangleHVFlip;
    KelRect boundingRectangleHFlip;
    KelRect boundingRectangleVFlip;
    std::vector<std::unique_ptr<DynamicCollisionLineSegment>> lineSegments;
    std::vector<std::unique_ptr<DynamicCollisionCircle>> circles;
    std::vector<std::unique_ptr<DynamicCollisionHotSpot>> hotSpots;
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// Deleting an animation deletes its frames.
class CollisionAnimation {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~CollisionAnimation() = default;

    CollisionAnimation() = default;
    CollisionAnimation(const CollisionAnimation&) = delete;
    CollisionAnimation& operator=(const CollisionAnimation&) = delete;

    // Takes ownership.
    void AddCollisionFrame(CollisionFrame* frame);
    // Null when the index names no frame.
    CollisionFrame* GetFrame(int index) const;
    int GetFrameCount() const { return static_cast<int>(frames.size()); }

    std::vector<std::unique_ptr<CollisionFrame>> frames;
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// Deleting an actor deletes its animations and their frames.
class CollisionActor {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~CollisionActor() = default;

    CollisionActor() = default;
    CollisionActor(const CollisionActor&) = delete;
    CollisionActor& operator=(const CollisionActor&) = delete;

    // Takes ownership.
    void AddCollisionAnimation(CollisionAnimation* animation);
    CollisionAnimation* GetAnimation(int index) const;
    int GetAnimationCount() const { return static_cast<int>(animations.size()); }
    // Frame f of animation a, or null when either index names nothing.
    CollisionFrame* GetFrame(int animationIndex, int frameIndex) const;

    // The most animations an actor, and frames an animation, may hold in a saved game: as many as a
    // sprite may keep animations, far more than any sheet has frames.
    static constexpr std::int32_t kMaxAnimations = 4096;
    static constexpr std::int32_t kMaxFrames = 4096;

    void Save(Core::File& file) const;
    // Appends the stored animations. Refused input fails the file; what was appended stays.
    bool Load(Core::File& file);

    std::vector<std::unique_ptr<CollisionAnimation>> animations;
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

} // namespace Collision2D
