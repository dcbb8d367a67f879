/*
 * Simulates a fixed pool of 2D particles and mirrors it into an engine node that holds what is to
 * be drawn. The base class owns that node, its texture and its blend, overlay and coordinate
 * settings, while the derived class keeps its own particle list with age, velocity and start and
 * end values. On each frame update the derived class works out how many particles to emit, refills
 * dead slots through the emitter, ages and moves the living ones, and copies every slot into the
 * engine particle of the same index. List and node are therefore kept at the same length, the
 * budget, and loading rejects a file where the two differ. The Lua entries at the end mostly check
 * their arguments and then change ranges and flags that are read at the next emission.
 */
#include "framework/Brightloom_ParticleSystem.h"

#include "core/Core_File.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "core/Core_String.h"
#include "engine/Engine_ParticleSystem.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObjectScriptTables.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Random.h"
#include "framework/Brightloom_Viewport.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_Box.h"
#include "math/Math_ClassifyResult.h"
#include "math/Math_Frustum.h"
#include "math/Math_Serialization.h"
#include "renderer/Renderer_TextureCache.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

#include <cmath>

namespace Brightloom {

namespace {

VW_REGISTER_CLASS_NAMED(s_baseRegistration, &ParticleSystemBase::Create, "Brightloom::ParticleSystemBase");
VW_REGISTER_CLASS_NAMED(s_systemRegistration, &ParticleSystem::Create, "Brightloom::ParticleSystem");

// Object angles and particle rotations are in degrees while the standard trigonometric functions
// work in radians, so values are converted on the way in and on the way out.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// A texture name read from a file is appended to the particle textures' folder: it may not leave
// it.
bool IsPlainFileName(const std::string& name)
{
    // The explicit length of 3 keeps the zero byte in the set of refused characters; without it
    // the string would end before that byte. "smoke.png" passes and "a/smoke.png" does not. "."
    // and ".." contain none of the three characters, so they need their own tests.
    return name.find_first_of(std::string("\\/\0", 3)) == std::string::npos && name != "." && name != "..";
}

} // namespace

const char ParticleSystem::ScriptClassName[] = "ParticleSystem";

// The particle system's own records, in their order; the table puts the shared game-object records
// in front of them and "Clone" between "Reset" and "WarmUp".
const Core::ScriptMethodRecord<ParticleSystem> kParticleSystemScriptMethods[] = {
    {"SetSrcBlendFactor", &ParticleSystem::ScriptSetSrcBlendFactor},
    {"GetSrcBlendFactor", &ParticleSystem::ScriptGetSrcBlendFactor},
    {"SetDstBlendFactor", &ParticleSystem::ScriptSetDstBlendFactor},
    {"GetDstBlendFactor", &ParticleSystem::ScriptGetDstBlendFactor},
    {"IsInViewport", &ParticleSystem::ScriptIsInViewport},
    {"SetHUDObject", &ParticleSystem::ScriptSetHUDObject},
    {"IsHUDObject", &ParticleSystem::ScriptIsHUDObject},
    {"SetUseLocalCoordinates", &ParticleSystem::ScriptSetUseLocalCoordinates},
    {"GetUseLocalCoordinates", &ParticleSystem::ScriptGetUseLocalCoordinates},
    {"SetEmitter", &ParticleSystem::ScriptSetEmitter},
    {"GetEmitter", &ParticleSystem::ScriptGetEmitter},
    {"SetGravity", &ParticleSystem::ScriptSetGravity},
    {"GetGravity", &ParticleSystem::ScriptGetGravity},
    {"SetEmissionRate", &ParticleSystem::ScriptSetEmissionRate},
    {"GetEmissionRate", &ParticleSystem::ScriptGetEmissionRate},
    {"SetRecycleParticles", &ParticleSystem::ScriptSetRecycleParticles},
    {"GetRecycleParticles", &ParticleSystem::ScriptGetRecycleParticles},
    {"SetDestroyIfNotRecycling", &ParticleSystem::ScriptSetDestroyIfNotRecycling},
    {"GetDestroyIfNotRecycling", &ParticleSystem::ScriptGetDestroyIfNotRecycling},
    {"SetParticleStartingColor", &ParticleSystem::ScriptSetParticleStartingColor},
    {"GetParticleStartingColor", &ParticleSystem::ScriptGetParticleStartingColor},
    {"SetParticleEndingColor", &ParticleSystem::ScriptSetParticleEndingColor},
    {"GetParticleEndingColor", &ParticleSystem::ScriptGetParticleEndingColor},
    {"SetParticleLifeTime", &ParticleSystem::ScriptSetParticleLifeTime},
    {"GetParticleLifeTime", &ParticleSystem::ScriptGetParticleLifeTime},
    {"SetParticleRotationSpeed", &ParticleSystem::ScriptSetParticleRotationSpeed},
    {"GetParticleRotationSpeed", &ParticleSystem::ScriptGetParticleRotationSpeed},
    {"SetParticleSpeed", &ParticleSystem::ScriptSetParticleSpeed},
    {"GetParticleSpeed", &ParticleSystem::ScriptGetParticleSpeed},
    {"SetParticleStartingScale", &ParticleSystem::ScriptSetParticleStartingScale},
    {"GetParticleStartingScale", &ParticleSystem::ScriptGetParticleStartingScale},
    {"SetParticleEndingScale", &ParticleSystem::ScriptSetParticleEndingScale},
    {"GetParticleEndingScale", &ParticleSystem::ScriptGetParticleEndingScale},
    {"SetParticleDirection", &ParticleSystem::ScriptSetParticleDirection},
    {"GetParticleDirection", &ParticleSystem::ScriptGetParticleDirection},
    {"Reset", &ParticleSystem::ScriptReset},
    {nullptr, nullptr},
};

// A second table is needed because a shared record has to come between "Reset" and "WarmUp", and
// one table of own records cannot be split.
const Core::ScriptMethodRecord<ParticleSystem> kParticleSystemLastScriptMethods[] = {
    {"WarmUp", &ParticleSystem::ScriptWarmUp},
    {nullptr, nullptr},
};

// The builder calls are written in the order the records are to have, so moving a call moves its
// methods in the script table.
static const Core::ScriptClass<ParticleSystem, GameObject> s_particleSystemScript(
    ParticleSystem::ScriptClassName,
    ScriptTableBuilder<ParticleSystem>()
        .Shared("ObjectFunction")
        .SharedRange("Mount", "GetTileMapStaticEntries_UsingHotSpot", {"ChangeNetworkOwner"})
        .Shared("AddManagedObject")
        .Shared("SetScript")
        .Shared("RunScript")
        .Shared("SaveNetworkData")
        .Shared("LoadNetworkData")
        .Own(kParticleSystemScriptMethods)
        .Shared("Clone")
        .Own(kParticleSystemLastScriptMethods)
        .Build(),
    nullptr, GameObject::ScriptClassName, true);

// Goes through polar form: the length is kept and the angle is increased. For example (1, 0)
// turned by 90 degrees has length 1 and angle 0, and comes out as about (0, 1). A zero vector has
// length 0 and stays zero at every angle.
Math::Vector2D RotateByDegrees(const Math::Vector2D& v, float degrees)
{
    const float r = v.GetLength();
    const float phi = std::atan2(v.y, v.x);
    const float angle = phi + degrees * kDegreesToRadians;
    return Math::Vector2D(r * std::cos(angle), r * std::sin(angle));
}

// --- base ---------------------------------------------------------------------------------------

ParticleSystemBase::ParticleSystemBase(const std::string& texturePath, std::int32_t budget, float boundingSize)
    : m_budget(budget < 0 ? 0 : budget), m_boundingSize(boundingSize), m_texturePath(texturePath)
{
    Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(texturePath, true);
    AttachEngineNode(VW_NEW(Brightloom_ParticleSystem) Engine::ParticleSystem(texture, m_budget));
    m_engineNode->SetBoundingBoxSize(m_boundingSize);
    m_engineNode->SetUseLocalCoordinates(true);
}

// The copy gets its own clone of the engine node, attached under its own scene node, so later
// changes to one system's particles do not show in the other. A source without an engine node
// gives a copy without one.
ParticleSystemBase::ParticleSystemBase(const ParticleSystemBase& source)
    : GameObject(source),
      m_budget(source.m_budget),
      m_useLocalCoordinates(source.m_useLocalCoordinates),
      m_boundingSize(source.m_boundingSize),
      m_texturePath(source.m_texturePath)
{
    if (source.m_engineNode)
        AttachEngineNode(static_cast<Engine::ParticleSystem*>(source.m_engineNode->Clone()));
}

ParticleSystemBase::~ParticleSystemBase() = default;

Core::Object* ParticleSystemBase::Create()
{
    return VW_NEW(Brightloom_ParticleSystem) ParticleSystemBase();
}

Core::Object* ParticleSystemBase::Clone()
{
    // The construction is wrapped in a lambda, so the copy constructor runs only when
    // CopyUnlessRefused calls it.
    return CopyUnlessRefused([this] { return VW_NEW(Brightloom_ParticleSystem) ParticleSystemBase(*this); });
}

// Replaces the engine node and keeps the scene graph in step: the old node leaves the object's
// scene node before the member is overwritten, since the pointer to it is needed for the removal.
// A null node only detaches the old one. Both steps are skipped when the object has no scene node.
void ParticleSystemBase::AttachEngineNode(Engine::ParticleSystem* node)
{
    // Taking a reference first keeps the new node alive during the removal below, even if it is
    // the node already attached.
    Core::Ptr<Engine::ParticleSystem> held(node);
    if (m_engineNode && GetNode())
        GetNode()->RemoveChild(Core::Ptr<Engine::Node>(m_engineNode.Get()));
    m_engineNode = held;
    if (m_engineNode && GetNode())
        GetNode()->AddChild(Core::Ptr<Engine::Node>(m_engineNode.Get()));
}

// The blend and overlay settings live in the engine node alone. Without a node a set is ignored,
// and the getters answer 0 or false. A new node therefore has to be given these settings again, as
// Load does.
void ParticleSystemBase::SetSrcBlendFactor(int code)
{
    if (m_engineNode)
        m_engineNode->SetBlendSource(code);
}

int ParticleSystemBase::GetSrcBlendFactor() const
{
    return m_engineNode ? m_engineNode->GetBlendSource() : 0;
}

void ParticleSystemBase::SetDstBlendFactor(int code)
{
    if (m_engineNode)
        m_engineNode->SetBlendDestination(code);
}

int ParticleSystemBase::GetDstBlendFactor() const
{
    return m_engineNode ? m_engineNode->GetBlendDestination() : 0;
}

void ParticleSystemBase::SetHUDObject(bool value)
{
    if (m_engineNode)
        m_engineNode->SetOverlay(value);
}

bool ParticleSystemBase::IsHUDObject() const
{
    return m_engineNode && m_engineNode->GetOverlay();
}

void ParticleSystemBase::SetUseLocalCoordinates(bool value)
{
    // The flag is kept here as well as in the node because FrameUpdate reads it to choose the
    // space in which a particle is emitted, and Save writes it. Particles already emitted are not
    // converted: their emission position and velocity stay in the space they were given.
    m_useLocalCoordinates = value;
    if (m_engineNode)
        m_engineNode->SetUseLocalCoordinates(value);
}

// Tests the engine node's world bounding box against the camera's frustum for this viewport's
// size. A box that is only partly inside counts as visible. Without a camera or an engine node the
// answer is false.
bool ParticleSystemBase::IsInViewport(const Viewport& viewport) const
{
    Camera* camera = viewport.GetCamera();
    if (!camera || !m_engineNode)
        return false;
    Math::Box box;
    m_engineNode->GetWorldBoundingBox(box);
    Math::Frustum frustum;
    camera->ComputeFrustum(frustum, viewport.GetWidth(), viewport.GetHeight());
    return frustum.ClassifyBox(box) != Math::ClassifyOutside;
}

void ParticleSystemBase::Save(Core::File& file)
{
    GameObject::Save(file);
    // Only the file name is stored, because Load puts the current game directory and the particle
    // texture folder in front of it.
    Core::WriteString(file, Core::GetFileName(m_texturePath));
    file.WriteInt32(m_budget);
    Engine::ParticleSystem* node = m_engineNode.Get();
    // Exactly m_budget records are written, since Load reads as many as the budget says. Where the
    // node is absent or has fewer particles, a default particle fills the record.
    for (std::int32_t i = 0; i < m_budget; ++i) {
        Engine::Particle particle;
        if (node && i < node->GetParticleCount())
            particle = node->GetParticle(i);
        // The order of these ten values is the file format and has to match the pointer array in
        // Load.
        const float values[10] = {particle.x,        particle.y, particle.z, particle.scaleX, particle.scaleY,
                                  particle.rotation, particle.r, particle.g, particle.b,      particle.a};
        for (float value : values)
            file.WriteFloat(value);
    }
    file.WriteFloat(m_boundingSize);
    file.WriteInt32(GetSrcBlendFactor());
    file.WriteInt32(GetDstBlendFactor());
    file.WriteBool(IsHUDObject());
    file.WriteBool(m_useLocalCoordinates);
}

// Reads the fields in the order Save wrote them, but into locals first. The particle fields of
// this class change only after the last read has succeeded, so a failed read leaves the old engine
// node and budget in place.
void ParticleSystemBase::Load(Core::File& file)
{
    GameObject::Load(file);
    Core::String name;
    Core::ReadString(file, name);
    std::int32_t budget = 0;
    // The engine's system made for the budget takes far more than the particles' bytes.
    if (!file.ReadCount(budget, kEngineParticleBytes, Core::File::kMaxCount, "particle budget") ||
        !file.TakeAllowance(budget, Engine::ParticleSystem::kBytesPerParticle, "particle budget"))
        return;
    const std::string fileName(name.data(), name.size());
    if (!IsPlainFileName(fileName)) {
        file.Fail("particle texture is not a plain file name: " + fileName);
        return;
    }
    std::vector<Engine::Particle> particles;
    // The list grows by one particle per step and the loop stops at the first failure, so memory
    // follows the data actually read and not just the announced budget.
    for (std::int32_t i = 0; i < budget && !file.HasFailed(); ++i) {
        Engine::Particle& p = particles.emplace_back();
        float* values[10] = {&p.x, &p.y, &p.z, &p.scaleX, &p.scaleY, &p.rotation, &p.r, &p.g, &p.b, &p.a};
        for (float* value : values)
            file.ReadFloat(*value);
    }
    float boundingSize = 0.0f;
    std::int32_t source = 0;
    std::int32_t destination = 0;
    bool overlay = false;
    bool local = true;
    file.ReadFloat(boundingSize);
    file.ReadInt32(source);
    file.ReadInt32(destination);
    file.ReadBool(overlay);
    file.ReadBool(local);
    // A single check is enough for the five reads above, as their values have not been used yet.
    if (file.HasFailed())
        return;

    m_texturePath = Game::GetDirectory() + "\\Resources\\ParticleSystems\\" + fileName;
    Core::Ptr<Renderer::ITexture> texture = Renderer::GetTexture(m_texturePath, true);
    m_budget = budget;
    // The node is built anew because its particle count is set at construction. The settings of
    // the old node go with it, which is why bounding size, blend factors, overlay and coordinate
    // mode are all applied again below.
    AttachEngineNode(VW_NEW(Brightloom_ParticleSystem) Engine::ParticleSystem(texture, budget));
    // The new node takes the object's visibility.
    if (GetNode())
        GetNode()->SetVisible(GetNode()->GetVisible(), true);
    // The saved particles are copied in so the system has its saved look before the first frame
    // update.
    for (std::int32_t i = 0; i < budget; ++i)
        m_engineNode->GetParticle(i) = particles[static_cast<std::size_t>(i)];
    m_boundingSize = boundingSize;
    m_engineNode->SetBoundingBoxSize(boundingSize);
    m_engineNode->SetBlendSource(source);
    m_engineNode->SetBlendDestination(destination);
    m_engineNode->SetOverlay(overlay);
    // The setter is used here because it updates both the member and the new node.
    SetUseLocalCoordinates(local);
}

// --- particle system ----------------------------------------------------------------------------

ParticleSystem::ParticleSystem()
{
    // Both ends of each colour range are set to the same opaque black, so a draw between them has
    // no spread.
    const Math::Color black(0.0f, 0.0f, 0.0f, 1.0f);
    m_startColorRange[0] = m_startColorRange[1] = black;
    m_endColorRange[0] = m_endColorRange[1] = black;
}

// Builds a system that can run at once: an emitter at the origin, recycling on, white particles of
// scale 1 that live one second. The emitter and the ranges have to be set before the loop at the
// end, because Prepare draws from them.
ParticleSystem::ParticleSystem(const std::string& texturePath, std::int32_t budget, float boundingSize,
                               const Math::Vector2D& gravity)
    : ParticleSystemBase(texturePath, budget, boundingSize), m_gravity(gravity)
{
    m_emitter = VW_NEW(Brightloom_ParticleSystem) PointEmitter(0.0f, 360.0f, Math::Point2D(0.0f, 0.0f));
    m_recycleParticles = true;
    m_destroyIfNotRecycling = true;
    const Math::Color white(1.0f, 1.0f, 1.0f, 1.0f);
    m_startColorRange[0] = m_startColorRange[1] = white;
    m_endColorRange[0] = m_endColorRange[1] = white;
    const Math::Point2D one(1.0f, 1.0f);
    m_startScaleRange[0] = m_startScaleRange[1] = one;
    m_endScaleRange[0] = m_endScaleRange[1] = one;
    m_lifeTimeRange[0] = m_lifeTimeRange[1] = 1.0f;
    // With a life time of one second, emitting the whole budget each second roughly keeps the pool
    // in use: a budget of 50 gives 50 particles a second, each living for one second.
    const float rate = static_cast<float>(m_budget);
    m_emissionRate[0] = m_emissionRate[1] = rate;
    m_firstUpdate = true;
    m_particles.reserve(static_cast<std::size_t>(m_budget));
    // One list entry is made for each unit of budget, which sets up the equal length of list and
    // engine node that the rest of the class relies on. The entries start dead and so have zero
    // scale in the node until they are emitted.
    for (std::int32_t i = 0; i < m_budget; ++i) {
        Particle particle;
        Prepare(particle);
        // The particle has to be in the list before the next call, which reads it back by index.
        m_particles.push_back(particle);
        WriteEngineParticle(m_particles.size() - 1);
    }
}

// Living particles, counters and the emission remainder are copied too, so the copy goes on from
// the same moment and does not start afresh. The emitter is left out of this list because it is
// cloned in the body.
ParticleSystem::ParticleSystem(const ParticleSystem& source)
    : ParticleSystemBase(source),
      m_particles(source.m_particles),
      m_gravity(source.m_gravity),
      m_previousPosition(source.m_previousPosition),
      m_directionMode(source.m_directionMode),
      m_deadCount(source.m_deadCount),
      m_emittedCount(source.m_emittedCount),
      m_emissionRemainder(source.m_emissionRemainder),
      m_recycleParticles(source.m_recycleParticles),
      m_destroyIfNotRecycling(source.m_destroyIfNotRecycling),
      m_firstUpdate(source.m_firstUpdate)
{
    for (int i = 0; i < 2; ++i) {
        m_startColorRange[i] = source.m_startColorRange[i];
        m_endColorRange[i] = source.m_endColorRange[i];
        m_startScaleRange[i] = source.m_startScaleRange[i];
        m_endScaleRange[i] = source.m_endScaleRange[i];
        m_lifeTimeRange[i] = source.m_lifeTimeRange[i];
        m_rotationSpeedRange[i] = source.m_rotationSpeedRange[i];
        m_speedRange[i] = source.m_speedRange[i];
        m_emissionRate[i] = source.m_emissionRate[i];
    }
    // The emitter is copied along with the system, as a managed object is.
    if (source.m_emitter) {
        const CopyScope copying(source, CopyScope::GoesOn::Tag);
        m_emitter = static_cast<ParticleEmitter*>(CloneManagedObject(*source.m_emitter));
    }
    // The hook runs last, when the ranges and the emitter of the copy are already in place.
    CallOnCloneHook(*this, const_cast<ParticleSystem&>(source));
}

ParticleSystem::~ParticleSystem() = default;

Core::Object* ParticleSystem::Create()
{
    return VW_NEW(Brightloom_ParticleSystem) ParticleSystem();
}

std::size_t ParticleSystem::GetHeldBytes() const
{
    const Engine::ParticleSystem* node = GetEngineNode();
    // Capacity is counted and not size, because reserved but unused entries take memory too. The
    // emitter's memory is not added here.
    return GameObject::GetHeldBytes() + m_particles.capacity() * sizeof(Particle) + (node ? node->GetHeldBytes() : 0);
}

void ParticleSystem::PushToScript(lua_State* state)
{
    Core::PushObjectToScript(state, this);
}

Core::Object* ParticleSystem::Clone()
{
    return CopyUnlessRefused([this] { return VW_NEW(Brightloom_ParticleSystem) ParticleSystem(*this); });
}

void ParticleSystem::SetEmitter(ParticleEmitter* emitter)
{
    // The new emitter is asked at the next emission. Particles already in flight keep the start
    // position and velocity they got from the earlier one.
    m_emitter = emitter;
}

// The two colours are the ends of a range from which each particle draws its colour when it is
// emitted. Living particles keep the colours they drew. The ending colour and both scale setters
// work the same way.
void ParticleSystem::SetParticleStartingColor(const Math::Color& min, const Math::Color& max)
{
    m_startColorRange[0] = min;
    m_startColorRange[1] = max;
}

void ParticleSystem::SetParticleEndingColor(const Math::Color& min, const Math::Color& max)
{
    m_endColorRange[0] = min;
    m_endColorRange[1] = max;
}

void ParticleSystem::SetParticleStartingScale(const Math::Point2D& min, const Math::Point2D& max)
{
    m_startScaleRange[0] = min;
    m_startScaleRange[1] = max;
}

void ParticleSystem::SetParticleEndingScale(const Math::Point2D& min, const Math::Point2D& max)
{
    m_endScaleRange[0] = min;
    m_endScaleRange[1] = max;
}

// Puts a slot into its dead starting state with a full set of drawn values. FrameUpdate draws life
// time, scales and colours again when it emits the particle, so the values drawn here do not
// decide how it will look. Rotation and rotation speed are different: emission does not reset the
// rotation, and it draws a new speed only in direction mode 1.
void ParticleSystem::Prepare(Particle& particle)
{
    particle.age = 0.0f;
    particle.alive = false;
    particle.rotation = 0.0f;
    if (m_emitter)
        m_emitter->Emit(0.0f, particle.emissionPosition, particle.velocity);
    particle.velocity = particle.velocity * RandomFloat(m_speedRange[0], m_speedRange[1]);
    particle.lifeTime = RandomFloat(m_lifeTimeRange[0], m_lifeTimeRange[1]);
    particle.startScale = RandomPoint(m_startScaleRange[0], m_startScaleRange[1]);
    particle.endScale = RandomPoint(m_endScaleRange[0], m_endScaleRange[1]);
    particle.startColor = RandomColor(m_startColorRange[0], m_startColorRange[1]);
    particle.endColor = RandomColor(m_endColorRange[0], m_endColorRange[1]);
    particle.rotationSpeed = 0.0f;
}

// Kills all particles at once and clears the counters, so a system that had spent its budget
// without recycling can emit again. The emitter, the ranges and the flags stay as they are.
void ParticleSystem::Reset()
{
    m_emissionRemainder = 0.0f;
    m_emittedCount = 0;
    m_deadCount = 0;
    // Together with m_firstUpdate this keeps movement made before the reset from being added to
    // the velocity of new particles.
    m_previousPosition = GetPosition();
    m_firstUpdate = true;
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        Prepare(m_particles[i]);
        WriteEngineParticle(i);
    }
}

// Runs the simulation ahead in steps of 0.01 seconds: 2.5 seconds give 250 updates, and less than
// 0.01 seconds gives none. The steps are full frame updates, so the game object's own frame update
// runs in each of them as well.
void ParticleSystem::WarmUp(float seconds)
{
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // values.
    if (!(seconds > 0.0f))
        return;
    const double wanted = static_cast<double>(seconds) * 100.0;
    // The limit is compared before the cast, because converting a float that is too large for the
    // integer type is undefined behaviour. Requests above kMaxWarmUpUpdates are cut to that
    // number.
    const std::int32_t count =
        wanted >= kMaxWarmUpUpdates ? kMaxWarmUpUpdates : static_cast<std::int32_t>(static_cast<float>(seconds * 100.0f));
    for (std::int32_t i = 0; i < count; ++i)
        FrameUpdate(0.01f);
}

// Copies one simulated particle into the engine particle of the same index, blending linearly
// between its start and end values. An index outside the list or the node is ignored.
void ParticleSystem::WriteEngineParticle(std::size_t index)
{
    Engine::ParticleSystem* node = GetEngineNode();
    if (!node || index >= m_particles.size() || static_cast<int>(index) >= node->GetParticleCount())
        return;
    const Particle& p = m_particles[index];
    Engine::Particle& out = node->GetParticle(static_cast<int>(index));
    // A dead particle is hidden by giving it zero scale. Its other engine values may stay as they
    // were, since they are written again once it is alive.
    if (!p.alive) {
        out.scaleX = 0.0f;
        out.scaleY = 0.0f;
        return;
    }
    // FrameUpdate ends a particle once its age exceeds its life time, so t does not pass 1 for one
    // it has just aged. For example age 0.5 with life time 2 gives t = 0.25, and a scale going
    // from 1 to 3 is then 1.5.
    const float t = p.age / p.lifeTime;
    out.x = p.position.x;
    out.y = p.position.y;
    out.z = 0.0f;
    out.scaleX = p.startScale.x + (p.endScale.x - p.startScale.x) * t;
    out.scaleY = p.startScale.y + (p.endScale.y - p.startScale.y) * t;
    out.rotation = p.rotation;
    out.r = p.startColor.r + (p.endColor.r - p.startColor.r) * t;
    out.g = p.startColor.g + (p.endColor.g - p.startColor.g) * t;
    out.b = p.startColor.b + (p.endColor.b - p.startColor.b) * t;
    out.a = p.startColor.a + (p.endColor.a - p.startColor.a) * t;
}

// Advances the whole system by dt seconds. The steps depend on their order: the emission count is
// fixed before the spending rule may cancel it, and the emitter and the object's movement are
// brought up to date before particles are emitted from them.
void ParticleSystem::FrameUpdate(float dt)
{
    const std::int32_t budget = static_cast<std::int32_t>(m_particles.size());

    // 1. How many particles this update emits.
    const float rate = RandomFloat(m_emissionRate[0], m_emissionRate[1]);
    // The fraction left over is carried to the next update, so low rates still emit. At 30 per
    // second and dt 0.016 each update adds 0.48: the sums are 0.48, 0.96 and 1.44, so the third
    // update emits one particle and carries 0.44.
    const float wanted = rate * dt + m_emissionRemainder;
    const float whole = std::floor(wanted);
    m_emissionRemainder = wanted - whole;
    std::int64_t emit = 0;
    // Compared as floats before the cast, so a huge rate cannot overflow the integer. What exceeds
    // the budget is dropped and not carried over.
    if (whole > static_cast<float>(budget))
        emit = budget;
    else if (whole > 0.0f)
        emit = static_cast<std::int64_t>(whole);

    // 2. Spending.
    if (m_recycleParticles) {
        m_emittedCount = 0;
        m_deadCount = 0;
    } else if (m_emittedCount >= budget) {
        emit = 0;
        if (m_destroyIfNotRecycling && m_deadCount >= budget) {
            Destroy();
            // Nothing below may run after the object has destroyed itself, including the game
            // object's own frame update.
            return;
        }
    }

    // 3. The emitter's own update.
    if (m_emitter)
        m_emitter->Update(dt);

    // 4. The object's movement since the last update.
    const Math::Point2D c = GetPosition();
    // On the first update there is no earlier position to compare with. Without this, an object
    // placed at (500, 300) could give its first particles a velocity based on the way from a stale
    // position.
    if (m_firstUpdate) {
        m_previousPosition = c;
        m_firstUpdate = false;
    }
    const Math::Vector2D d = c - m_previousPosition;
    m_previousPosition = c;
    const float angle = GetRotationAngle();

    // 5. Emission, ageing and motion of every particle, in list order.
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        Particle& p = m_particles[i];
        if (!p.alive && emit > 0) {
            if (m_emitter)
                m_emitter->Emit(dt, p.emissionPosition, p.velocity);
            // In local mode position and velocity stay in the object's space, so only the random
            // speed is applied. Otherwise both are turned by the object's angle and the position
            // is moved to where the object is now; from then on the particle no longer follows the
            // object.
            if (m_useLocalCoordinates) {
                p.velocity = p.velocity * RandomFloat(m_speedRange[0], m_speedRange[1]);
            } else {
                p.emissionPosition = RotateByDegrees(p.emissionPosition, angle) + c;
                p.velocity = RotateByDegrees(p.velocity, angle);
                // The object's displacement d is added after the scaling, so the random speed
                // factor does not change it.
                p.velocity = p.velocity * RandomFloat(m_speedRange[0], m_speedRange[1]) + d;
            }
            p.lifeTime = RandomFloat(m_lifeTimeRange[0], m_lifeTimeRange[1]);
            p.startScale = RandomPoint(m_startScaleRange[0], m_startScaleRange[1]);
            p.endScale = RandomPoint(m_endScaleRange[0], m_endScaleRange[1]);
            p.startColor = RandomColor(m_startColorRange[0], m_startColorRange[1]);
            p.endColor = RandomColor(m_endColorRange[0], m_endColorRange[1]);
            p.alive = true;
            // In the other modes the slot keeps the rotation speed it already had, which is zero
            // after Prepare.
            if (m_directionMode == 1)
                p.rotationSpeed = RandomFloat(m_rotationSpeedRange[0], m_rotationSpeedRange[1]);
            ++m_emittedCount;
            --emit;
        }
        if (p.alive) {
            p.age += dt;
            if (p.lifeTime < p.age) {
                // Age and scales are cleared with the flag, and the write at the end of the loop
                // then hides the particle in the engine node.
                p.alive = false;
                p.age = 0.0f;
                p.startScale = Math::Point2D(0.0f, 0.0f);
                p.endScale = Math::Point2D(0.0f, 0.0f);
                ++m_deadCount;
            } else {
                const float age = p.age;
                // The position is worked out from the emission point and the full age and not step
                // by step, so errors do not add up over the updates. With velocity (100, 0),
                // gravity (0, 200) and age 0.5 the offset is (50, 0) + (0, 25) = (50, 25). It also
                // means a change of gravity moves living particles as if it had applied since
                // their emission.
                p.position = p.emissionPosition + p.velocity * age + ((m_gravity * 0.5f) * age) * age;
                if (m_directionMode == 0) {
                    // Mode 0 turns the particle along its current direction of travel. In the
                    // example above the velocity at age 0.5 is (100, 100), which gives 45 degrees.
                    const Math::Vector2D v = p.velocity + m_gravity * age;
                    p.rotation = std::atan2(v.y, v.x) * kRadiansToDegrees;
                } else {
                    // In every other mode the rotation speed is added once per update.
                    p.rotation += p.rotationSpeed;
                }
            }
        }
        WriteEngineParticle(i);
    }

    // 6. The game object's own frame update.
    GameObject::FrameUpdate(dt);
}

void ParticleSystem::Update(float dt)
{
    // The particles are not advanced here; their simulation runs in FrameUpdate alone.
    GameObject::Update(dt);
}

// Writes the base part, then the simulated particles, then the settings and counters. There are no
// field names in the file, so the order here and in Load has to be changed together.
void ParticleSystem::Save(Core::File& file)
{
    ParticleSystemBase::Save(file);
    file.WriteInt32(static_cast<std::int32_t>(m_particles.size()));
    for (const Particle& p : m_particles) {
        Math::Write(file, p.startColor);
        Math::Write(file, p.endColor);
        Math::Write(file, p.position);
        Math::Write(file, p.emissionPosition);
        Math::Write(file, p.velocity);
        Math::Write(file, p.startScale);
        Math::Write(file, p.endScale);
        file.WriteFloat(p.rotation);
        file.WriteFloat(p.rotationSpeed);
        file.WriteFloat(p.lifeTime);
        file.WriteFloat(p.age);
        file.WriteBool(p.alive);
    }
    Math::Write(file, m_gravity);
    Math::Write(file, m_previousPosition);
    Math::Write(file, m_startColorRange[0]);
    Math::Write(file, m_startColorRange[1]);
    Math::Write(file, m_endColorRange[0]);
    Math::Write(file, m_endColorRange[1]);
    Math::Write(file, m_startScaleRange[0]);
    Math::Write(file, m_startScaleRange[1]);
    Math::Write(file, m_endScaleRange[0]);
    Math::Write(file, m_endScaleRange[1]);
    file.WriteObject(m_emitter.Get());
    file.WriteInt32(m_directionMode);
    file.WriteInt32(m_deadCount);
    file.WriteInt32(m_emittedCount);
    file.WriteFloat(m_lifeTimeRange[0]);
    file.WriteFloat(m_lifeTimeRange[1]);
    file.WriteFloat(m_rotationSpeedRange[0]);
    file.WriteFloat(m_rotationSpeedRange[1]);
    file.WriteFloat(m_speedRange[0]);
    file.WriteFloat(m_speedRange[1]);
    file.WriteFloat(m_emissionRate[0]);
    file.WriteFloat(m_emissionRate[1]);
    file.WriteFloat(m_emissionRemainder);
    file.WriteBool(m_recycleParticles);
    file.WriteBool(m_destroyIfNotRecycling);
    file.WriteBool(m_firstUpdate);
}

void ParticleSystem::Load(Core::File& file)
{
    ParticleSystemBase::Load(file);
    std::int32_t count = 0;
    if (!file.ReadCount(count, kParticleBytes, Core::File::kMaxCount, "particle count"))
        return;
    // The list and the engine node are indexed in step, and the base Load has just built the node
    // for m_budget particles. A different count would break that pairing, so the file is failed.
    if (count != m_budget) {
        file.Fail("particle count differs from the particle budget");
        return;
    }
    // Read into a local list, so a read that fails halfway does not leave the object with a partly
    // filled one.
    std::vector<Particle> particles;
    for (std::int32_t i = 0; i < count; ++i) {
        Particle& p = particles.emplace_back();
        Math::Read(file, p.startColor);
        Math::Read(file, p.endColor);
        for (Math::Point2D* point : {&p.position, &p.emissionPosition, &p.velocity, &p.startScale, &p.endScale})
            if (!Math::Read(file, *point))
                return;
        file.ReadFloat(p.rotation);
        file.ReadFloat(p.rotationSpeed);
        file.ReadFloat(p.lifeTime);
        file.ReadFloat(p.age);
        file.ReadBool(p.alive);
    }
    if (!Math::Read(file, m_gravity) || !Math::Read(file, m_previousPosition))
        return;
    Math::Read(file, m_startColorRange[0]);
    Math::Read(file, m_startColorRange[1]);
    Math::Read(file, m_endColorRange[0]);
    Math::Read(file, m_endColorRange[1]);
    for (Math::Point2D* range : {&m_startScaleRange[0], &m_startScaleRange[1], &m_endScaleRange[0], &m_endScaleRange[1]})
        if (!Math::Read(file, *range))
            return;
    ParticleEmitter* emitter = file.ReadObject<ParticleEmitter>();
    if (file.HasFailed())
        return;
    // Emitter and list are replaced together, and only once the reads up to here have succeeded.
    // The engine particles need no rewriting, as the base Load has already restored them.
    m_emitter = emitter;
    m_particles.swap(particles);
    file.ReadInt32(m_directionMode);
    file.ReadInt32(m_deadCount);
    file.ReadInt32(m_emittedCount);
    file.ReadFloat(m_lifeTimeRange[0]);
    file.ReadFloat(m_lifeTimeRange[1]);
    file.ReadFloat(m_rotationSpeedRange[0]);
    file.ReadFloat(m_rotationSpeedRange[1]);
    file.ReadFloat(m_speedRange[0]);
    file.ReadFloat(m_speedRange[1]);
    file.ReadFloat(m_emissionRate[0]);
    file.ReadFloat(m_emissionRate[1]);
    file.ReadFloat(m_emissionRemainder);
    file.ReadBool(m_recycleParticles);
    file.ReadBool(m_destroyIfNotRecycling);
    file.ReadBool(m_firstUpdate);
}

// --- script entries -----------------------------------------------------------------------------

int ParticleSystem::SetRange(lua_State* state, float (&range)[2])
{
    // Both values have to be numbers, or strings that Lua can convert to numbers. Otherwise the
    // range stays as it was and the script gets no error. Script arguments start at index 1 here,
    // without the object itself among them.
    if (!Core::HasScriptArguments(state, 2) || !lua_isnumber(state, 1) || !lua_isnumber(state, 2))
        return 0;
    range[0] = static_cast<float>(lua_tonumber(state, 1));
    range[1] = static_cast<float>(lua_tonumber(state, 2));
    return 0;
}

// Returns two values to the script, the lower index first, in the order SetRange takes them.
int ParticleSystem::GetRange(lua_State* state, const float (&range)[2])
{
    lua_pushnumber(state, range[0]);
    lua_pushnumber(state, range[1]);
    return 2;
}

int ParticleSystem::ScriptSetSrcBlendFactor(lua_State* state)
{
    // A call with a missing or non-numeric argument changes nothing. The number goes to the engine
    // node as it is, without a check against known blend codes here.
    if (lua_isnumber(state, 1))
        SetSrcBlendFactor(static_cast<int>(lua_tointeger(state, 1)));
    return 0;
}

int ParticleSystem::ScriptGetSrcBlendFactor(lua_State* state)
{
    lua_pushinteger(state, GetSrcBlendFactor());
    return 1;
}

int ParticleSystem::ScriptSetDstBlendFactor(lua_State* state)
{
    if (lua_isnumber(state, 1))
        SetDstBlendFactor(static_cast<int>(lua_tointeger(state, 1)));
    return 0;
}

int ParticleSystem::ScriptGetDstBlendFactor(lua_State* state)
{
    lua_pushinteger(state, GetDstBlendFactor());
    return 1;
}

// Takes either a zero-based index into the current level's viewports or a viewport object. When
// neither leads to a viewport it returns no value at all, which a script can tell apart from
// false.
int ParticleSystem::ScriptIsInViewport(lua_State* state)
{
    const Viewport* viewport = nullptr;
    // The exact type is asked for, so a numeric string is not taken as an index, unlike in the
    // setters that use lua_isnumber.
    if (lua_type(state, 1) == LUA_TNUMBER) {
        const lua_Number index = lua_tonumber(state, 1);
        Game* game = Game::GetInstance();
        Level* level = game ? game->GetCurrentLevel() : nullptr;
        // The range is checked on the Lua number before the cast, so negative values and NaN are
        // turned away. A fraction is cut off: 1.7 picks viewport 1.
        if (level && index >= 0 && index < static_cast<lua_Number>(level->GetViewportsCount()))
            viewport = level->GetViewport(static_cast<std::size_t>(index));
    } else if (lua_type(state, 1) == LUA_TUSERDATA) {
        viewport = Core::ToScriptObject<Viewport>(state, 1);
    }
    if (!viewport)
        return 0;
    return Core::PushScriptBoolean(state, IsInViewport(*viewport));
}

int ParticleSystem::ScriptSetHUDObject(lua_State* state)
{
    // Lua reads a missing argument as false, so without this check an empty call would switch the
    // setting off. Note that in Lua the number 0 counts as true.
    if (!Core::HasScriptArguments(state))
        return 0;
    SetHUDObject(lua_toboolean(state, 1) != 0);
    return 0;
}

int ParticleSystem::ScriptIsHUDObject(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsHUDObject());
}

int ParticleSystem::ScriptSetUseLocalCoordinates(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetUseLocalCoordinates(lua_toboolean(state, 1) != 0);
    return 0;
}

int ParticleSystem::ScriptGetUseLocalCoordinates(lua_State* state)
{
    return Core::PushScriptBoolean(state, GetUseLocalCoordinates());
}

int ParticleSystem::ScriptSetEmitter(lua_State* state)
{
    // An argument that is not an emitter leaves the present one in place, so a script cannot
    // remove the emitter by passing nil.
    if (ParticleEmitter* emitter = Core::ToScriptObject<ParticleEmitter>(state, 1)) {
        // The check for a loop of managed objects comes before the assignment, so the emitter is
        // not stored if the check leaves with a Lua error.
        CheckNoManagedLoop(state, "SetEmitter", *this, *emitter);
        SetEmitter(emitter);
    }
    return 0;
}

int ParticleSystem::ScriptGetEmitter(lua_State* state)
{
    // Without an emitter no value is returned, which reads as nil in the script.
    if (!m_emitter)
        return 0;
    m_emitter->PushToScript(state);
    return 1;
}

int ParticleSystem::ScriptSetGravity(lua_State* state)
{
    // Only a table is accepted. The new gravity takes effect for living particles too, since
    // FrameUpdate works out their positions from it each time.
    if (!lua_istable(state, 1))
        return 0;
    m_gravity = Math::ReadScriptVector(state, 1);
    return 0;
}

int ParticleSystem::ScriptGetGravity(lua_State* state)
{
    return Math::PushScriptVector(state, m_gravity);
}

int ParticleSystem::ScriptSetEmissionRate(lua_State* state)
{
    // The range is in particles per second, and each update draws its own rate from it.
    // FrameUpdate limits what one update can emit to the budget.
    return SetRange(state, m_emissionRate);
}

int ParticleSystem::ScriptGetEmissionRate(lua_State* state)
{
    return GetRange(state, m_emissionRate);
}

int ParticleSystem::ScriptSetRecycleParticles(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // When recycling is switched off, counting goes on from what the last recycling update
    // counted. Particles emitted before that update are not in the emitted count, though they
    // still add to the dead count when they die.
    m_recycleParticles = lua_toboolean(state, 1) != 0;
    return 0;
}

int ParticleSystem::ScriptGetRecycleParticles(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_recycleParticles);
}

int ParticleSystem::ScriptSetDestroyIfNotRecycling(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Has an effect only while recycling is off; FrameUpdate does not look at it otherwise.
    m_destroyIfNotRecycling = lua_toboolean(state, 1) != 0;
    return 0;
}

int ParticleSystem::ScriptGetDestroyIfNotRecycling(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_destroyIfNotRecycling);
}

int ParticleSystem::ScriptSetParticleStartingColor(lua_State* state)
{
    // Both ends of the range have to be given as tables. With only one of them nothing changes, so
    // the range is not left half updated.
    if (!lua_istable(state, 1) || !lua_istable(state, 2))
        return 0;
    SetParticleStartingColor(Math::ReadScriptColor(state, 1), Math::ReadScriptColor(state, 2));
    return 0;
}

int ParticleSystem::ScriptGetParticleStartingColor(lua_State* state)
{
    // Pushes the two ends in array order, which are the two return values counted below.
    for (const Math::Color& c : m_startColorRange)
        Math::PushScriptColor(state, c);
    return 2;
}

int ParticleSystem::ScriptSetParticleEndingColor(lua_State* state)
{
    if (!lua_istable(state, 1) || !lua_istable(state, 2))
        return 0;
    SetParticleEndingColor(Math::ReadScriptColor(state, 1), Math::ReadScriptColor(state, 2));
    return 0;
}

int ParticleSystem::ScriptGetParticleEndingColor(lua_State* state)
{
    for (const Math::Color& c : m_endColorRange)
        Math::PushScriptColor(state, c);
    return 2;
}

int ParticleSystem::ScriptSetParticleLifeTime(lua_State* state)
{
    // The range is in seconds, the unit of dt that ages are added up in. Living particles keep the
    // life time they drew.
    return SetRange(state, m_lifeTimeRange);
}

int ParticleSystem::ScriptGetParticleLifeTime(lua_State* state)
{
    return GetRange(state, m_lifeTimeRange);
}

int ParticleSystem::ScriptSetParticleRotationSpeed(lua_State* state)
{
    // Drawn from only when a particle is emitted in direction mode 1. In mode 0 the rotation
    // follows the motion and this range has no effect.
    return SetRange(state, m_rotationSpeedRange);
}

int ParticleSystem::ScriptGetParticleRotationSpeed(lua_State* state)
{
    return GetRange(state, m_rotationSpeedRange);
}

int ParticleSystem::ScriptSetParticleSpeed(lua_State* state)
{
    // These values are factors on the velocity the emitter supplies, so the resulting speed also
    // depends on the emitter.
    return SetRange(state, m_speedRange);
}

int ParticleSystem::ScriptGetParticleSpeed(lua_State* state)
{
    return GetRange(state, m_speedRange);
}

int ParticleSystem::ScriptSetParticleStartingScale(lua_State* state)
{
    if (!lua_istable(state, 1) || !lua_istable(state, 2))
        return 0;
    SetParticleStartingScale(Math::ReadScriptVector(state, 1), Math::ReadScriptVector(state, 2));
    return 0;
}

int ParticleSystem::ScriptGetParticleStartingScale(lua_State* state)
{
    // Returns the first corner of the range and then the second, as the setter takes them.
    for (const Math::Point2D& s : m_startScaleRange)
        Math::PushScriptVector(state, s);
    return 2;
}

int ParticleSystem::ScriptSetParticleEndingScale(lua_State* state)
{
    if (!lua_istable(state, 1) || !lua_istable(state, 2))
        return 0;
    SetParticleEndingScale(Math::ReadScriptVector(state, 1), Math::ReadScriptVector(state, 2));
    return 0;
}

int ParticleSystem::ScriptGetParticleEndingScale(lua_State* state)
{
    for (const Math::Point2D& s : m_endScaleRange)
        Math::PushScriptVector(state, s);
    return 2;
}

int ParticleSystem::ScriptSetParticleDirection(lua_State* state)
{
    // Mode 0 turns particles along their motion and mode 1 gives them a random rotation speed. The
    // number is not limited to these: any other value adds the speed a slot already has. A switch
    // to mode 1 gives living particles no new speed until their slot is emitted again.
    if (lua_isnumber(state, 1))
        m_directionMode = static_cast<std::int32_t>(lua_tointeger(state, 1));
    return 0;
}

int ParticleSystem::ScriptGetParticleDirection(lua_State* state)
{
    lua_pushinteger(state, m_directionMode);
    return 1;
}

int ParticleSystem::ScriptReset(lua_State* state)
{
    (void)state;
    Reset();
    return 0;
}

int ParticleSystem::ScriptWarmUp(lua_State* state)
{
    // The updates run inside this call, so the script goes on only when the warm-up is done.
    if (lua_isnumber(state, 1))
        WarmUp(static_cast<float>(lua_tonumber(state, 1)));
    return 0;
}

} // namespace Brightloom
