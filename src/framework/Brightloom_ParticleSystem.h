// The framework's particle systems: game objects that simulate a fixed budget of particles and
// write what is drawn into an engine particle node (engine/Engine_ParticleSystem.h) every frame.
//
// Particles are emitted at a random rate through an emitter, move under their initial velocity
// and a constant gravity, and interpolate colour and size over a random lifetime. With recycling
// on, dead particles are emitted again for ever; with it off, at most the budget is emitted and
// the object may destroy itself once all are dead.
//
// Design notes:
// - Every range draw uses one fraction of the framework's generator; points and colours share
//   one fraction across their components. The order of draws in Update and Reset is part of the
//   game's behaviour (a seeded game repeats its particles).
// - In world coordinates a new particle's velocity includes the object's movement since the last
//   update, not divided by dt: particles of a moving emitter trail it as designed.
// - WarmUp runs at most kMaxWarmUpUpdates updates, so a huge or non-finite time cannot hang.
// - Loading refuses a budget and particle count that differ or do not fit the file, an emitter
//   record of another class, and a texture name that is not a plain file name.
#pragma once

#include "framework/Brightloom_GameObject.h"
#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Engine {
class ParticleSystem;
}

namespace Brightloom {

class ParticleEmitter;
class Viewport;

struct Particle {
    Math::Color startColor{0.0f, 0.0f, 0.0f, 1.0f};
    Math::Color endColor{0.0f, 0.0f, 0.0f, 1.0f};
    Math::Point2D position;
    Math::Point2D emissionPosition;
    // Units per second.
    Math::Vector2D velocity;
    Math::Point2D startScale{1.0f, 1.0f};
    Math::Point2D endScale{1.0f, 1.0f};
    // Degrees.
    float rotation = 0.0f;
    // Degrees added per update.
    float rotationSpeed = 0.0f;
    float lifeTime = 0.0f;
    float age = 0.0f;
    bool alive = false;
};

// (r cos(phi + theta k), r sin(phi + theta k)) with r and phi the length and angle of v and
// k = pi / 180: a counter-clockwise turn by theta degrees in a y-up frame.
Math::Vector2D RotateByDegrees(const Math::Vector2D& v, float degrees);

class ParticleSystemBase : public GameObject {
public:
    // The bytes of one engine particle in a saved file.
    static constexpr int kEngineParticleBytes = 40;

    // Loads the texture (mipmaps) through the texture cache and hangs a new engine node for
    // `budget` particles under the object's scene node.
    ParticleSystemBase(const std::string& texturePath, std::int32_t budget, float boundingSize);
    ParticleSystemBase(const ParticleSystemBase& source);
    ~ParticleSystemBase() override;

    static Core::Object* Create();

    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::ParticleSystemBase"; }
    std::size_t GetSize() const override { return sizeof(ParticleSystemBase); }

    void SetSrcBlendFactor(int code);
    int GetSrcBlendFactor() const;
    void SetDstBlendFactor(int code);
    int GetDstBlendFactor() const;
    void SetHUDObject(bool value);
    bool IsHUDObject() const;
    void SetUseLocalCoordinates(bool value);
    bool GetUseLocalCoordinates() const { return m_useLocalCoordinates; }
    // False without a camera; otherwise whether the engine node's world box is not entirely
    // outside the camera's frustum for the viewport's size.
    bool IsInViewport(const Viewport& viewport) const;

    std::int32_t GetBudget() const { return m_budget; }
    float GetBoundingSize() const { return m_boundingSize; }
    Engine::ParticleSystem* GetEngineNode() const { return m_engineNode.Get(); }
    const std::string& GetTexturePath() const { return m_texturePath; }

protected:
    ParticleSystemBase() = default;
    // Replaces the engine node (a child of the object's scene node) with `node`.
    void AttachEngineNode(Engine::ParticleSystem* node);

    std::int32_t m_budget = 0;
    bool m_useLocalCoordinates = true;
    Core::Ptr<Engine::ParticleSystem> m_engineNode;
    float m_boundingSize = 0.0f;
    std::string m_texturePath;
};

class ParticleSystem : public ParticleSystemBase {
public:
    static const char ScriptClassName[];
    // WarmUp's bound: one minute of 0.01-second updates.
    static constexpr std::int32_t kMaxWarmUpUpdates = 6000;
    // The bytes of one simulated particle in a saved file.
    static constexpr int kParticleBytes = 89;

    ParticleSystem(const std::string& texturePath, std::int32_t budget, float boundingSize,
                   const Math::Vector2D& gravity);
    ParticleSystem(const ParticleSystem& source);
    ~ParticleSystem() override;

    static Core::Object* Create();

    void PushToScript(lua_State* state) override;
    Core::Object* Clone() override;
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    const char* GetClassName() const override { return "Brightloom::ParticleSystem"; }
    std::size_t GetSize() const override { return sizeof(ParticleSystem); }
    std::size_t GetHeldBytes() const override;
    const char* GetScriptClassName() const override { return ScriptClassName; }
    // The simulation: emission, spending, motion, ageing and the engine particles.
    void FrameUpdate(float dt) override;
    void Update(float dt) override;

    // Runs FrameUpdate(0.01) t * 100 times (truncated, at most kMaxWarmUpUpdates; none for t <= 0
    // or a time that is not a number).
    void WarmUp(float seconds);
    // Starts a new cycle: counts 0, every particle dead and prepared again.
    void Reset();
    void WriteEngineParticle(std::size_t index);

    void SetEmitter(ParticleEmitter* emitter);
    ParticleEmitter* GetEmitter() const { return m_emitter.Get(); }
    void SetGravity(const Math::Vector2D& gravity) { m_gravity = gravity; }
    const Math::Vector2D& GetGravity() const { return m_gravity; }
    void SetEmissionRate(float min, float max) { m_emissionRate[0] = min, m_emissionRate[1] = max; }
    void SetRecycleParticles(bool value) { m_recycleParticles = value; }
    bool GetRecycleParticles() const { return m_recycleParticles; }
    void SetDestroyIfNotRecycling(bool value) { m_destroyIfNotRecycling = value; }
    bool GetDestroyIfNotRecycling() const { return m_destroyIfNotRecycling; }
    void SetParticleStartingColor(const Math::Color& min, const Math::Color& max);
    void SetParticleEndingColor(const Math::Color& min, const Math::Color& max);
    void SetParticleLifeTime(float min, float max) { m_lifeTimeRange[0] = min, m_lifeTimeRange[1] = max; }
    void SetParticleRotationSpeed(float min, float max) { m_rotationSpeedRange[0] = min, m_rotationSpeedRange[1] = max; }
    void SetParticleSpeed(float min, float max) { m_speedRange[0] = min, m_speedRange[1] = max; }
    void SetParticleStartingScale(const Math::Point2D& min, const Math::Point2D& max);
    void SetParticleEndingScale(const Math::Point2D& min, const Math::Point2D& max);
    void SetParticleDirection(std::int32_t mode) { m_directionMode = mode; }
    std::int32_t GetParticleDirection() const { return m_directionMode; }

    const std::vector<Particle>& GetParticles() const { return m_particles; }
    std::int32_t GetDeadCount() const { return m_deadCount; }
    std::int32_t GetEmittedCount() const { return m_emittedCount; }
    float GetEmissionRemainder() const { return m_emissionRemainder; }

    // Script entries of the particle system's own records.
    int ScriptSetSrcBlendFactor(lua_State* state);
    int ScriptGetSrcBlendFactor(lua_State* state);
    int ScriptSetDstBlendFactor(lua_State* state);
    int ScriptGetDstBlendFactor(lua_State* state);
    int ScriptIsInViewport(lua_State* state);
    int ScriptSetHUDObject(lua_State* state);
    int ScriptIsHUDObject(lua_State* state);
    int ScriptSetUseLocalCoordinates(lua_State* state);
    int ScriptGetUseLocalCoordinates(lua_State* state);
    int ScriptSetEmitter(lua_State* state);
    int ScriptGetEmitter(lua_State* state);
    int ScriptSetGravity(lua_State* state);
    int ScriptGetGravity(lua_State* state);
    int ScriptSetEmissionRate(lua_State* state);
    int ScriptGetEmissionRate(lua_State* state);
    int ScriptSetRecycleParticles(lua_State* state);
    int ScriptGetRecycleParticles(lua_State* state);
    int ScriptSetDestroyIfNotRecycling(lua_State* state);
    int ScriptGetDestroyIfNotRecycling(lua_State* state);
    int ScriptSetParticleStartingColor(lua_State* state);
    int ScriptGetParticleStartingColor(lua_State* state);
    int ScriptSetParticleEndingColor(lua_State* state);
    int ScriptGetParticleEndingColor(lua_State* state);
    int ScriptSetParticleLifeTime(lua_State* state);
    int ScriptGetParticleLifeTime(lua_State* state);
    int ScriptSetParticleRotationSpeed(lua_State* state);
    int ScriptGetParticleRotationSpeed(lua_State* state);
    int ScriptSetParticleSpeed(lua_State* state);
    int ScriptGetParticleSpeed(lua_State* state);
    int ScriptSetParticleStartingScale(lua_State* state);
    int ScriptGetParticleStartingScale(lua_State* state);
    int ScriptSetParticleEndingScale(lua_State* state);
    int ScriptGetParticleEndingScale(lua_State* state);
    int ScriptSetParticleDirection(lua_State* state);
    int ScriptGetParticleDirection(lua_State* state);
    int ScriptReset(lua_State* state);
    int ScriptWarmUp(lua_State* state);

private:
    ParticleSystem();
    // Emit(0), a speed, then lifetime, scales and colours, as Reset and the constructor do.
    void Prepare(Particle& particle);
    int SetRange(lua_State* state, float (&range)[2]);
    int GetRange(lua_State* state, const float (&range)[2]);

    std::vector<Particle> m_particles;
    Math::Vector2D m_gravity;
    Math::Point2D m_previousPosition;
    Math::Color m_startColorRange[2];
    Math::Color m_endColorRange[2];
    Math::Point2D m_startScaleRange[2];
    Math::Point2D m_endScaleRange[2];
    Core::Ptr<ParticleEmitter> m_emitter;
    std::int32_t m_directionMode = 0;
    std::int32_t m_deadCount = 0;
    std::int32_t m_emittedCount = 0;
    float m_lifeTimeRange[2] = {0.0f, 0.0f};
    float m_rotationSpeedRange[2] = {0.0f, 0.0f};
    float m_speedRange[2] = {0.0f, 0.0f};
    float m_emissionRate[2] = {0.0f, 0.0f};
    float m_emissionRemainder = 0.0f;
    bool m_recycleParticles = false;
    bool m_destroyIfNotRecycling = false;
    bool m_firstUpdate = false;
};

} // namespace Brightloom
