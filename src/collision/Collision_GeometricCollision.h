// The shapes of the 2D collision system: the common first part of every collision object, the
// shapes of a collision frame (each kept in its four flip variants) and the static circles and
// line segments of a collision layer.
#pragma once

#include "core/Core_ScriptLife.h"
#include <cstdint>
#include <memory>

#include "math/Math_Circle2D.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Vector2D.h"

struct lua_State;

namespace Core {
class File;
class Object;
} // namespace Core

namespace Collision2D {

// Kinds of collision object, as MainCollisionObject::type holds them and saves store them.
enum CollisionObjectType : std::int32_t {
    CollisionTypeUnset = -1,
    CollisionTypeDynamicObject = 0,
    CollisionTypeStaticCircle = 2,
    CollisionTypeStaticLineSegment = 3,
    CollisionTypeTileMap = 6,
};

// The first part of every collision object. The kind is fixed by the constructor of the derived
// class and never changes afterwards, so the type alone tells which class an object is.
class MainCollisionObject {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state) = 0;
    virtual ~MainCollisionObject() = default;

    std::int32_t GetType() const { return type; }
    Core::Object* GetOwner() const { return owner; }
    // The game object the collision object belongs to; not owned.
    void SetOwner(Core::Object* newOwner) { owner = newOwner; }

protected:
    explicit MainCollisionObject(std::int32_t kind) : type(kind) {}
    MainCollisionObject(const MainCollisionObject&) = default;
    MainCollisionObject& operator=(const MainCollisionObject&) = default;

    // Saved as the type alone; Load checks it against the kind being read.
    void SaveType(Core::File& file) const;
    bool LoadType(Core::File& file, const char* what);

    std::int32_t type;
    Core::Object* owner = nullptr;
public:
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// The order in which every frame quantity keeps, saves and loads its four variants.
enum FlipVariant : int { NoFlip = 0, HVFlip = 1, HFlip = 2, VFlip = 3 };
inline constexpr int kFlipVariantCount = 4;

// (horizontal, vertical) -> the variant a dynamic object takes.
FlipVariant SelectFlipVariant(bool horizontalFlip, bool verticalFlip);
Math::Vector2D MirrorPoint(const Math::Vector2D& point, FlipVariant variant);

class DynamicCollisionLineSegment {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~DynamicCollisionLineSegment() = default;

    // The four variants (created by the frame's add or by Load) and the user id.
    std::unique_ptr<Math::LineSegment2D> lineSegmentNoFlip;
    std::unique_ptr<Math::LineSegment2D> lineSegmentHVFlip;
    std::unique_ptr<Math::LineSegment2D> lineSegmentHFlip;
    std::unique_ptr<Math::LineSegment2D> lineSegmentVFlip;
    std::uint32_t userId = 0;

    Math::LineSegment2D* GetVariant(FlipVariant variant) const;
    void Save(Core::File& file) const;
    bool Load(Core::File& file);
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

class DynamicCollisionCircle {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~DynamicCollisionCircle() = default;

    std::unique_ptr<Math::Circle2D> circleNoFlip;
    std::unique_ptr<Math::Circle2D> circleHVFlip;
    std::unique_ptr<Math::Circle2D> circleHFlip;
    std::unique_ptr<Math::Circle2D> circleVFlip;
    std::uint32_t userId = 0;

    Math::Circle2D* GetVariant(FlipVariant variant) const;
    void Save(Core::File& file) const;
    bool Load(Core::File& file);
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

class DynamicCollisionHotSpot {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~DynamicCollisionHotSpot() = default;

    std::unique_ptr<Math::Vector2D> hotSpotNoFlip;
    std::unique_ptr<Math::Vector2D> hotSpotHVFlip;
    std::unique_ptr<Math::Vector2D> hotSpotHFlip;
    std::unique_ptr<Math::Vector2D> hotSpotVFlip;

    Math::Vector2D* GetVariant(FlipVariant variant) const;
    void Save(Core::File& file) const;
    bool Load(Core::File& file);
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// Fields shared by the two static shapes. Each shape class numbers its objects from its own
// process-wide counter; the engine's Reset restarts both at 1.
class StaticCollisionShape : public MainCollisionObject {
public:
    std::uint32_t GetId() const { return id; }
    std::uint32_t GetUserId() const { return userId; }
    void SetUserId(std::uint32_t value) { userId = value; }
    std::uint8_t GetZCollision() const { return zCollision; }
    bool IsVisited() const { return visited != 0; }
    void SetVisited(bool value) { visited = value ? 1 : 0; }

protected:
    using MainCollisionObject::MainCollisionObject;
    StaticCollisionShape(const StaticCollisionShape&) = default;

    friend void SetStaticZCollision(StaticCollisionShape& shape, std::uint8_t group);

    std::uint32_t id = 0;
    std::uint32_t userId = 0;
    std::uint8_t zCollision = 0;
    std::uint8_t visited = 0;
};

void SetStaticZCollision(StaticCollisionShape& shape, std::uint8_t group);

class StaticCollisionCircle final : public StaticCollisionShape {
public:
    StaticCollisionCircle();
    // A new number from the counter and a circle of its own equal to the source's.
    StaticCollisionCircle(const StaticCollisionCircle& source);
    StaticCollisionCircle& operator=(const StaticCollisionCircle&) = delete;

    void PushToScript(lua_State* state) override;

    // Takes ownership of a newly created circle (replacing any earlier one).
    void AttachCircle(Math::Circle2D* newCircle) { circle.reset(newCircle); }
    Math::Circle2D* GetCircle() const { return circle.get(); }

    void Save(Core::File& file) const;
    // Refuses (failing the file) a record of another kind; a failed load leaves the shape as it
    // was except for fields already read.
    bool Load(Core::File& file);

    // The number the next circle gets.
    static std::uint32_t GetCounter();
    static void SetCounter(std::uint32_t value);

private:
    friend struct StaticShapeScriptAccess;
    std::unique_ptr<Math::Circle2D> circle;
};

class StaticCollisionLineSegment final : public StaticCollisionShape {
public:
    StaticCollisionLineSegment();
    StaticCollisionLineSegment(const StaticCollisionLineSegment& source);
    StaticCollisionLineSegment& operator=(const StaticCollisionLineSegment&) = delete;

    void PushToScript(lua_State* state) override;

    void AttachLineSegment(Math::LineSegment2D* newSegment) { lineSegment.reset(newSegment); }
    Math::LineSegment2D* GetLineSegment() const { return lineSegment.get(); }

    void Save(Core::File& file) const;
    bool Load(Core::File& file);

    static std::uint32_t GetCounter();
    static void SetCounter(std::uint32_t value);

private:
    friend struct StaticShapeScriptAccess;
    std::unique_ptr<Math::LineSegment2D> lineSegment;
};

} // namespace Collision2D
