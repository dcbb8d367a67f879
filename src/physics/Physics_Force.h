// Forces: generators attached to one rigid body that, once per physics step, work out a force and
// a torque for it. A body's Forces list hands out small integer ids (the most recently freed id
// first), lets forces expire after their time to live and sums their contributions.
#pragma once

#include "core/Core_ScriptLife.h"
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/Core_Object.h"
#include "math/Math_Vector2D.h"

namespace Physics2D {

class RigidBody;

class Force : public Core::Object {
public:
    Force() = default;
    Force(const Math::Vector2D& position, const Math::Vector2D& vector, float timeToLive);

    // Sets the evaluated force and torque; dt is not used by any kind.
    virtual void Evaluate(float dt) = 0;

    // Binds the force to its body (not counted: the body owns its forces) and finds the
    // application point in the body's frame.
    void Initialize(RigidBody* body);
    // Binds a loaded force to its loaded body, keeping the saved local position as it was, so a
    // reloaded force goes on exactly where it stopped.
    void BindLoaded(RigidBody* body) { m_body = body; }
    // Advances the time, follows the body and evaluates; false once the time to live has run out.
    bool Update(float dt);

    void SetPosition(const Math::Vector2D& position) { m_position = position; }
    const Math::Vector2D& GetPosition() const { return m_position; }
    const Math::Vector2D& GetVector() const { return m_vector; }
    RigidBody* GetBody() const { return m_body; }
    float GetTime() const { return m_time; }
    void SetTimeToLive(float seconds) { m_timeToLive = seconds; }
    float GetTimeToLive() const { return m_timeToLive; }
    const Math::Vector2D& GetEvaluatedForce() const { return m_evaluatedForce; }
    float GetEvaluatedTorque() const { return m_evaluatedTorque; }
    const Math::Vector2D& GetLocalPosition() const { return m_localPosition; }
    const Math::Vector2D& GetArm() const { return m_arm; }

    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetScriptClassName() const override { return "Force"; }

    // Script entries (table "Force").
    int ScriptInitialize(lua_State* state);
    int ScriptEvaluate(lua_State* state);
    int ScriptUpdate(lua_State* state);
    int ScriptSetPosition(lua_State* state);
    int ScriptGetPosition(lua_State* state);
    int ScriptGetVector(lua_State* state);
    int ScriptGetBody(lua_State* state);
    int ScriptGetTime(lua_State* state);
    int ScriptSetTimeToLive(lua_State* state);
    int ScriptGetTimeToLive(lua_State* state);
    int ScriptGetEvaluatedForce(lua_State* state);
    int ScriptGetEvaluatedTorque(lua_State* state);

protected:
    // Copies what a clone keeps: position, vector, time and time to live.
    void CopyForClone(const Force& source);

    Math::Vector2D m_position;
    Math::Vector2D m_vector;
    RigidBody* m_body = nullptr;
    Math::Vector2D m_localPosition;
    Math::Vector2D m_arm;
    float m_time = 0.0f;
    float m_timeToLive = 0.0f;
    Math::Vector2D m_evaluatedForce;
    float m_evaluatedTorque = 0.0f;
};

// A fixed force (mode 0), a fixed torque taken from the vector's x (mode 1) or a fixed force at
// the application point (mode 2); any other mode leaves the evaluated values as they were.
class ConstantForce : public Force {
public:
    enum Mode { ForceOnly = 0, TorqueOnly = 1, ForceAtPoint = 2 };

    ConstantForce() = default;
    ConstantForce(const Math::Vector2D& position, const Math::Vector2D& vector, float timeToLive, int mode)
        : Force(position, vector, timeToLive), m_mode(mode)
    {
    }

    void Evaluate(float dt) override;
    Core::Object* Clone() override;
    // The mode is saved after the base fields so that a loaded force acts as it did.
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "ConstantForce"; }
    std::size_t GetSize() const override { return sizeof(*this); }

    int GetMode() const { return m_mode; }

private:
    std::int32_t m_mode = ForceOnly;
};

// Mass times a constant acceleration along a unit direction.
class GravityForce : public Force {
public:
    // The registry's default: straight down at 9.8.
    GravityForce() : GravityForce(Math::Vector2D(0.0f, -1.0f), 9.8f) {}
    // The direction is normalised (a direction shorter than 0.0005 stays as given).
    GravityForce(const Math::Vector2D& direction, float magnitude);

    void Evaluate(float dt) override;
    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "GravityForce"; }
    std::size_t GetSize() const override { return sizeof(*this); }

    const Math::Vector2D& GetDirection() const { return m_direction; }
    float GetMagnitude() const { return m_magnitude; }

private:
    Math::Vector2D m_direction;
    float m_magnitude = 0.0f;
};

// Opposes the body's linear velocity and its angular velocity (in degrees per second).
class DragForce : public Force {
public:
    DragForce() = default;
    DragForce(float linearCoefficient, float angularCoefficient)
        : m_linearCoefficient(linearCoefficient), m_angularCoefficient(angularCoefficient)
    {
    }

    void Evaluate(float dt) override;
    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override;
    const char* GetScriptClassName() const override { return "DragForce"; }
    std::size_t GetSize() const override { return sizeof(*this); }

private:
    float m_linearCoefficient = 0.0f;
    float m_angularCoefficient = 0.0f;
};

// The forces of one body, by id. Not a Core::Object: it lives inside its body and is saved with it.
class Forces {
public:
    Forces() = default;
    Forces(const Forces&) = delete;
    Forces& operator=(const Forces&) = delete;
    virtual ~Forces() = default;

    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);

    // Reuses the most recently freed id, else appends. The force is initialised with the body.
    std::uint32_t AddForce(Force* force);
    bool RemoveForce(std::uint32_t id);
    bool RemoveAllForces();
    // Updates every force and adds its contribution; a force that expires still adds this last one.
    void Accumulate(float dt, Math::Vector2D& forceSum, float& torqueSum);

    void SetBody(RigidBody* body) { m_body = body; }
    RigidBody* GetBody() const { return m_body; }

    std::size_t GetSlotCount() const { return m_slots.size(); }
    Force* GetForce(std::uint32_t id) const { return id < m_slots.size() ? m_slots[id].Get() : nullptr; }
    const std::deque<std::uint32_t>& GetFreeIds() const { return m_freeIds; }

    void Save(Core::File& file);
    // Refuses free ids out of range, repeated or naming a slot that holds a force, and forces that
    // another list already holds. On failure the list is left as it was.
    bool Load(Core::File& file);

    // Script entries (table "Forces").
    int ScriptSetBody(lua_State* state);
    int ScriptGetBody(lua_State* state);
    int ScriptAddForce(lua_State* state);
    int ScriptRemoveForce(lua_State* state);
    int ScriptRemoveAllForces(lua_State* state);
    int ScriptUpdateForces(lua_State* state);

private:
    std::vector<Core::Ptr<Force>> m_slots;
    // Used as a stack: the front is the most recently freed id.
    std::deque<std::uint32_t> m_freeIds;
    RigidBody* m_body = nullptr;
public:
    // The life of this list's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

} // namespace Physics2D
