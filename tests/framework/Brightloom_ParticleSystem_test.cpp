// Particle systems without a window: emission counts, spending, ageing, motion and rotation, the
// order of draws against a recomputed generator sequence, WarmUp's bounds, coordinate modes, and
// saving and loading.
#include "core/Core_File.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Random.h"
#include "engine/Engine_ParticleSystem.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Random.h"
#include "framework/Lua_ScriptEngine.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using Brightloom::ParticleSystem;
using Brightloom::PointEmitter;

namespace {

// The length of the name "smoke.png" enters the byte offsets worked out in
// LoadRefusesMismatchedCountsAndForeignNames, so a change here has to be made there too.
Core::Ptr<ParticleSystem> MakeSystem(std::int32_t budget, const Math::Vector2D& gravity = {})
{
    return Core::Ptr<ParticleSystem>(VW_NEW(Test) ParticleSystem("smoke.png", budget, 256.0f, gravity));
}

int AliveCount(const ParticleSystem& system)
{
    int alive = 0;
    // The particle array keeps dead entries in place, so the flags are counted, not the size.
    for (const Brightloom::Particle& p : system.GetParticles())
        alive += p.alive ? 1 : 0;
    return alive;
}

// The framework generator, recomputed from its definition.
class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : m_state(seed) {}
    float Next()
    {
        // The state relies on unsigned arithmetic wrapping at 32 bits. Seed 1 gives 214013 +
        // 2531011 = 2745024, whose upper half is 41, so the first unit value is 41 / 32767.
        m_state = m_state * 214013u + 2531011u;
        const int r = static_cast<int>((m_state >> 16) & 32767u);
        // Divided in double and only then narrowed: the tests compare with EXPECT_EQ, so the
        // rounding has to match to the last bit.
        return static_cast<float>(static_cast<double>(r) / 32767.0);
    }
    // Spends exactly one value, also when a equals b, so the number of calls stays in step with
    // the generator under test.
    float Draw(float a, float b) { return a + Next() * (b - a); }

private:
    std::uint32_t m_state;
};

TEST(ParticleSystemTest, EmissionCountsCarryTheRemainder)
{
    auto system = MakeSystem(128);
    system->SetEmissionRate(10.0f, 10.0f);
    // A lifetime far beyond the 1.25 seconds simulated keeps every particle alive, so the living
    // ones must add up to all that were emitted.
    system->SetParticleLifeTime(100.0f, 100.0f);
    // Each update is worth 10 * 0.25 = 2.5 particles: 2 are emitted and 0.5 is kept, then 0.5 +
    // 2.5 gives 3 with nothing left over.
    const int expected[] = {2, 3, 2, 3, 2};
    const float remainders[] = {0.5f, 0.0f, 0.5f, 0.0f, 0.5f};
    int total = 0;
    for (int i = 0; i < 5; ++i) {
        system->FrameUpdate(0.25f);
        // Recycling sets the counts to 0 before emitting: the emitted count is this update's.
        EXPECT_EQ(system->GetEmittedCount(), expected[i]) << "update " << i;
        EXPECT_FLOAT_EQ(system->GetEmissionRemainder(), remainders[i]);
        total += expected[i];
        EXPECT_EQ(AliveCount(*system), total);
    }
}

TEST(ParticleSystemTest, AtMostTheBudgetAndOnlyIntoDeadParticles)
{
    auto system = MakeSystem(128);
    system->SetEmissionRate(10000.0f, 10000.0f);
    // With steps of 1.0 a particle is alive at age 1.0 and dead at 2.0. Emission comes before
    // ageing within an update, so places freed in the second update are filled only in the third.
    system->SetParticleLifeTime(1.5f, 1.5f);
    system->FrameUpdate(1.0f);
    EXPECT_EQ(system->GetEmittedCount(), 128);
    EXPECT_EQ(AliveCount(*system), 128);
    // All alive: nothing to emit into; then they pass their lifetime and die.
    system->FrameUpdate(1.0f);
    EXPECT_EQ(system->GetEmittedCount(), 0);
    EXPECT_EQ(AliveCount(*system), 0);
    system->FrameUpdate(1.0f);
    EXPECT_EQ(system->GetEmittedCount(), 128);
}

TEST(ParticleSystemTest, WithoutRecyclingTheBudgetIsSpentOnce)
{
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroy on" : "destroy off");
        auto system = MakeSystem(4);
        system->SetRecycleParticles(false);
        system->SetDestroyIfNotRecycling(destroy);
        system->SetEmissionRate(1000.0f, 1000.0f);
        // Steps of 0.1 leave a particle alive after one update and dead after two, at age 0.2.
        system->SetParticleLifeTime(0.15f, 0.15f);
        system->SetParticleSpeed(10.0f, 10.0f);
        system->FrameUpdate(0.1f);
        EXPECT_EQ(system->GetEmittedCount(), 4);
        system->FrameUpdate(0.1f);
        EXPECT_EQ(system->GetDeadCount(), 4);
        EXPECT_EQ(AliveCount(*system), 0);
        // The death of the last particle does not itself ask for destruction; the request comes
        // with the next update.
        EXPECT_FALSE(system->IsDestroyRequested());
        // This has to be a copy, since a reference would show the state after the next update and
        // compare it with itself.
        const std::vector<Brightloom::Particle> before = system->GetParticles();
        system->FrameUpdate(0.1f);
        EXPECT_EQ(system->IsDestroyRequested(), destroy);
        // Without recycling the emitted count is not set back, and that is what keeps the four
        // dead places from being filled again.
        EXPECT_EQ(system->GetEmittedCount(), 4);
        EXPECT_EQ(AliveCount(*system), 0);
        if (destroy) {
            // The update ended before anything moved.
            for (std::size_t i = 0; i < before.size(); ++i)
                EXPECT_EQ(system->GetParticles()[i].emissionPosition, before[i].emissionPosition);
            continue;
        }
        system->FrameUpdate(0.1f);
        EXPECT_EQ(AliveCount(*system), 0);
        // Reset makes the spent budget available again: 1000 * 0.1 asks for 100 particles and the
        // budget allows 4.
        system->Reset();
        system->FrameUpdate(0.1f);
        EXPECT_EQ(AliveCount(*system), 4);
    }
}

TEST(ParticleSystemTest, AParticleIsDrawnAtItsAgeInItsFirstUpdate)
{
    auto system = MakeSystem(1);
    system->SetEmissionRate(100.0f, 100.0f);
    system->SetParticleLifeTime(1.0f, 1.0f);
    system->SetParticleStartingColor(Math::Color(1, 1, 1, 1), Math::Color(1, 1, 1, 1));
    system->SetParticleEndingColor(Math::Color(0, 0, 0, 0), Math::Color(0, 0, 0, 0));
    system->SetParticleStartingScale(Math::Point2D(1, 1), Math::Point2D(1, 1));
    system->SetParticleEndingScale(Math::Point2D(3, 3), Math::Point2D(3, 3));
    // The reference is taken once and read again after the update, so it shows the engine particle
    // as it changes. Before the first update its scale is 0, so nothing would show.
    const Engine::Particle& drawn = system->GetEngineNode()->GetParticle(0);
    EXPECT_EQ(drawn.scaleX, 0.0f);
    system->FrameUpdate(0.016f);
    // The particle emitted in this update is also aged by the whole step, so it is drawn at 0.016
    // of its life and not at its starting values: scale 1.032, red 0.984.
    const float t = 0.016f / 1.0f;
    // Written as start + (end - start) * t, since an equivalent formula could round differently
    // and fail the exact comparison.
    EXPECT_EQ(drawn.r, 1.0f + (0.0f - 1.0f) * t);
    EXPECT_EQ(drawn.a, 1.0f + (0.0f - 1.0f) * t);
    EXPECT_EQ(drawn.scaleX, 1.0f + (3.0f - 1.0f) * t);
}

TEST(ParticleSystemTest, RotationFollowsTheDirectionMode)
{
    // Mode 0: facing the motion.
    auto facing = MakeSystem(1);
    // Equal lower and upper angles leave only one direction, straight along +y, so the rotation
    // can be known in advance.
    facing->SetEmitter(VW_NEW(Test) PointEmitter(90.0f, 90.0f, Math::Point2D(0, 0)));
    facing->SetParticleSpeed(1.0f, 1.0f);
    facing->SetEmissionRate(100.0f, 100.0f);
    facing->SetParticleLifeTime(100.0f, 100.0f);
    facing->FrameUpdate(0.1f);
    EXPECT_NEAR(facing->GetParticles()[0].rotation, 90.0f, 1e-3f);

    // Mode 1: a fixed step per update, whatever dt.
    auto spinning = MakeSystem(1);
    spinning->SetParticleDirection(1);
    spinning->SetEmissionRate(100.0f, 100.0f);
    spinning->SetParticleRotationSpeed(2.0f, 2.0f);
    spinning->SetParticleLifeTime(100.0f, 100.0f);
    float expected = 0.0f;
    // The steps differ by a factor of 200, yet each adds 2 degrees, the first included, giving 2,
    // 4, 6 and 8. A rotation scaled by dt would fail at the first step.
    for (const float dt : {0.01f, 0.5f, 0.1f, 2.0f}) {
        spinning->FrameUpdate(dt);
        expected += 2.0f;
        EXPECT_FLOAT_EQ(spinning->GetParticles()[0].rotation, expected) << "dt " << dt;
    }
}

// Counts the updates that WarmUp makes through the virtual FrameUpdate and remembers the last
// step, while the real update still runs.
class CountingSystem : public ParticleSystem {
public:
    CountingSystem() : ParticleSystem("smoke.png", 1, 64.0f, Math::Vector2D()) {}
    void FrameUpdate(float dt) override
    {
        ++updates;
        lastDt = dt;
        ParticleSystem::FrameUpdate(dt);
    }
    int updates = 0;
    float lastDt = 0.0f;
};

TEST(ParticleSystemTest, WarmUpRunsBoundedHundredthSecondUpdates)
{
    struct Case {
        float seconds;
        int updates;
    };
    // The count is the number of whole steps of 0.01 s: 0.5 gives 50, and 0.009 does not fill one.
    // Negative and NaN times run nothing. 1e30 would ask for 1e32 updates, more than an int can
    // hold, so it ends at the cap, as infinity does.
    const Case cases[] = {
        {0.5f, 50},
        {0.009f, 0},
        {0.0f, 0},
        {-3.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), ParticleSystem::kMaxWarmUpUpdates},
        {1e30f, ParticleSystem::kMaxWarmUpUpdates},
    };
    for (const Case& c : cases) {
        Core::Ptr<CountingSystem> system(VW_NEW(Test) CountingSystem());
        system->WarmUp(c.seconds);
        EXPECT_EQ(system->updates, c.updates) << "WarmUp(" << c.seconds << ")";
        // Without an update lastDt keeps its initial 0, so there is no step to check.
        if (c.updates > 0) {
            EXPECT_EQ(system->lastDt, 0.01f);
        }
    }
}

TEST(ParticleSystemTest, WorldParticlesStayWhereTheyWereEmittedLocalOnesMoveWithTheObject)
{
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "world");
        auto system = MakeSystem(2);
        system->SetUseLocalCoordinates(local);
        system->SetEmitter(VW_NEW(Test) PointEmitter(0.0f, 0.0f, Math::Point2D(10, 0)));
        // One particle per second with steps of one second puts the first particle into update one
        // and the second into update two, after the object has moved.
        system->SetEmissionRate(1.0f, 1.0f);
        system->SetParticleLifeTime(100.0f, 100.0f);
        system->SetPositionXY(100.0f, 0.0f);
        system->SetRotationAngle(90.0f);
        system->FrameUpdate(1.0f);
        // For world particles the emitter's (10, 0) turns by 90 degrees into (0, 10) and then
        // moves by (100, 0) to (100, 10). The placement before the first update does not count as
        // movement, or the particle would have been carried further along x.
        const Brightloom::Particle& first = system->GetParticles()[0];
        if (local) {
            EXPECT_EQ(first.position, Math::Point2D(10, 0));
        } else {
            // Turned by the object's angle and placed at its position.
            EXPECT_NEAR(first.position.x, 100.0f, 1e-4f);
            EXPECT_NEAR(first.position.y, 10.0f, 1e-4f);
        }
        // Copied because first refers to the live particle, which the next update writes to.
        const Math::Point2D kept = first.position;
        system->SetPositionXY(200.0f, 0.0f);
        system->FrameUpdate(1.0f);
        EXPECT_EQ(first.position, kept);
        EXPECT_EQ(system->GetEngineNode()->GetUseLocalCoordinates(), local);
        const Brightloom::Particle& second = system->GetParticles()[1];
        ASSERT_TRUE(second.alive);
        if (!local) {
            // Speed 0: the velocity is the object's movement since the last update, not divided
            // by dt.
            EXPECT_EQ(second.velocity, Math::Vector2D(100.0f, 0.0f));
        }
    }
}

TEST(ParticleSystemTest, SeededEmissionFollowsTheOrderOfDraws)
{
    const Math::Vector2D gravity(0.0f, -9.8f);
    auto system = MakeSystem(2, gravity);
    Brightloom::RandomSeed(1);
    // Runs beside the process generator from the same seed. Every draw below has to be made in the
    // order in which the update makes it, because one draw too many or too few shifts all later
    // values.
    Sequence expected(1);

    system->SetEmissionRate(20.0f, 30.0f);
    system->SetParticleSpeed(5.0f, 50.0f);
    system->SetParticleLifeTime(1.0f, 2.0f);
    system->SetParticleStartingScale(Math::Point2D(1, 2), Math::Point2D(3, 4));
    system->SetParticleEndingScale(Math::Point2D(0, 0), Math::Point2D(1, 1));
    system->SetParticleStartingColor(Math::Color(0, 0, 0, 1), Math::Color(1, 0.5f, 0.25f, 1));
    system->SetParticleEndingColor(Math::Color(1, 1, 1, 0), Math::Color(0, 0, 0, 0));
    system->SetParticleDirection(1);
    system->SetParticleRotationSpeed(-5.0f, 5.0f);
    const float dt = 0.1f;
    system->FrameUpdate(dt);

    // The rate is drawn once per update, before any particle. Seed 1 gives about 20.0125, so
    // 2.00125 particles fall due in 0.1 s and fill the budget of 2.
    const float rate = expected.Draw(20.0f, 30.0f);
    ASSERT_GE(rate * dt, 2.0f);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Brightloom::Particle& p = system->GetParticles()[static_cast<std::size_t>(i)];
        // Each particle takes eight draws: angle, speed, lifetime, start scale, end scale, start
        // colour, end colour and spin. The angle spans the full circle because no emitter was set.
        const float angle = expected.Draw(0.0f, 360.0f) * 0.017453292f;
        const float speed = expected.Draw(5.0f, 50.0f);
        const Math::Vector2D velocity = Math::Vector2D(std::cos(angle), std::sin(angle)) * speed;
        const float lifeTime = expected.Draw(1.0f, 2.0f);
        // One draw serves both x and y of a scale, and one serves all channels of a colour, so a
        // result lies on the straight line between the two ends.
        const float s = expected.Next();
        const float e = expected.Next();
        const float c0 = expected.Next();
        const float c1 = expected.Next();
        const float spin = expected.Draw(-5.0f, 5.0f);
        EXPECT_TRUE(p.alive);
        EXPECT_EQ(p.velocity, velocity);
        EXPECT_EQ(p.lifeTime, lifeTime);
        EXPECT_EQ(p.startScale, Math::Point2D(1 + s * (3 - 1), 2 + s * (4 - 2)));
        EXPECT_EQ(p.endScale, Math::Point2D(0 + e * 1, 0 + e * 1));
        EXPECT_EQ(p.startColor.g, 0.0f + (0.5f - 0.0f) * c0);
        EXPECT_EQ(p.endColor.r, 1.0f + (0.0f - 1.0f) * c1);
        EXPECT_EQ(p.rotationSpeed, spin);
        // In mode 1 the rotation starts at 0 and the first update already adds one full spin step.
        EXPECT_EQ(p.rotation, spin);
        EXPECT_EQ(p.age, dt);
        // The grouping of the products matters: the comparison is exact, and gravity * (0.5 * dt *
        // dt) could differ in the last bit.
        const Math::Point2D position = Math::Point2D(0, 0) + velocity * dt + ((gravity * 0.5f) * dt) * dt;
        EXPECT_EQ(p.position, position);
    }
    // The next draw of the process is the next of the sequence.
    EXPECT_EQ(Core::DrawRandomUnit(), expected.Next());
}

TEST(ParticleSystemTest, RotateByDegreesTurnsCounterClockwise)
{
    const Math::Vector2D v = Brightloom::RotateByDegrees(Math::Vector2D(2, 0), 90.0f);
    // The cosine of 90 degrees is not exactly 0 in float, hence the tolerance.
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    EXPECT_NEAR(v.y, 2.0f, 1e-5f);
}

TEST(ParticleSystemTest, ScriptRecordsOfTheParticleSystem)
{
    auto system = MakeSystem(4);
    Core::Ptr<PointEmitter> other(VW_NEW(Test) PointEmitter());
    lua_State* state = GetMainScriptState();
    system->PushToScript(state);
    lua_setglobal(state, "ps");
    other->PushToScript(state);
    lua_setglobal(state, "other");
    // luaL_dostring leaves all nine results on the stack, the first at -9 and the last at -1. On
    // failure the error message is on top instead.
    const int status = luaL_dostring(state, R"(
        ps:SetEmissionRate(3, 4)
        ps:SetParticleLifeTime(2)
        ps:SetGravity(CreateVector(1, -2))
        ps:SetParticleStartingColor(CreateColor(1, 0, 0, 1), CreateColor(0, 1, 0, 1))
        ps:SetParticleEndingColor(CreateColor(1, 0, 0, 1))
        ps:SetParticleDirection(1)
        ps:SetRecycleParticles(false)
        ps:SetSrcBlendFactor(2)
        ps:SetEmitter(other)
        local a, b = ps:GetEmissionRate()
        local l1, l2 = ps:GetParticleLifeTime()
        local g = ps:GetGravity()
        local c1, c2 = ps:GetParticleStartingColor()
        local e1, e2 = ps:GetParticleEndingColor()
        return a + b, l1 + l2, g.Y, c2.G, e1.R, ps:GetParticleDirection(), ps:GetRecycleParticles(),
               ps:GetSrcBlendFactor(), ps:GetEmitter() ~= nil
    )");
    ASSERT_EQ(status, 0) << lua_tostring(state, -1);
    EXPECT_EQ(lua_tonumber(state, -9), 7.0);
    // SetParticleLifeTime(2) would give a sum of 4 if the one number were taken for both ends; 2
    // is the sum of the untouched default range.
    EXPECT_EQ(lua_tonumber(state, -8), 2.0) << "one number leaves the range";
    EXPECT_EQ(lua_tonumber(state, -7), -2.0);
    EXPECT_EQ(lua_tonumber(state, -6), 1.0);
    EXPECT_EQ(lua_tonumber(state, -5), 1.0) << "one table leaves the range (white)";
    EXPECT_EQ(lua_tonumber(state, -4), 1.0);
    EXPECT_FALSE(lua_toboolean(state, -3));
    EXPECT_EQ(lua_tonumber(state, -2), 2.0);
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_settop(state, 0);
    EXPECT_EQ(system->GetEmitter(), other.Get());
    EXPECT_EQ(system->GetParticleDirection(), 1);
    // The globals ps and other were set in a script state shared by the process, so the process
    // state is reset before another test uses it.
    Core::ResetProcessState();
}

std::vector<std::uint8_t> SaveObject(Core::Object* object)
{
    Core::MemoryFile file;
    file.WriteObject(object);
    // The buffer belongs to the local file, so its bytes are copied out before the file goes away.
    const auto& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Loads an object written by SaveObject; null with the file's error when refused.
Core::Ptr<ParticleSystem> LoadSystem(const std::vector<std::uint8_t>& bytes, std::string* error = nullptr)
{
    Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    // Held by a Ptr at once, so that an object built before the read failed is released on the
    // null return. The file's flag decides about success, not the pointer.
    Core::Ptr<ParticleSystem> system(file.ReadObject<ParticleSystem>());
    if (error)
        *error = file.GetError();
    if (file.HasFailed())
        return nullptr;
    return system;
}

Core::Ptr<ParticleSystem> BusySystem()
{
    auto system = MakeSystem(3, Math::Vector2D(0, -2));
    system->SetEmitter(VW_NEW(Test) PointEmitter(10.0f, 80.0f, Math::Point2D(1, 2)));
    system->SetParticleSpeed(1.0f, 3.0f);
    system->SetParticleLifeTime(0.2f, 0.5f);
    system->SetEmissionRate(7.0f, 9.0f);
    system->SetSrcBlendFactor(4);
    system->SetDstBlendFactor(1);
    system->SetHUDObject(true);
    system->SetParticleDirection(1);
    // Each update is worth 0.7 to 0.9 particles, so the first emits none and the second emits one.
    // Five updates leave a carried remainder and particles of different ages, so the saved state
    // differs from that of a new system.
    for (int i = 0; i < 5; ++i)
        system->FrameUpdate(0.1f);
    return system;
}

TEST(ParticleSystemTest, SaveLoadSaveGivesTheSameBytes)
{
    auto system = BusySystem();
    const std::vector<std::uint8_t> first = SaveObject(system.Get());
    std::string error;
    auto loaded = LoadSystem(first, &error);
    ASSERT_TRUE(loaded) << error;
    // Comparing bytes covers every field that is written, also those without a getter.
    EXPECT_EQ(SaveObject(loaded.Get()), first);
    EXPECT_EQ(loaded->GetBudget(), 3);
    EXPECT_EQ(loaded->GetSrcBlendFactor(), 4);
    EXPECT_TRUE(loaded->IsHUDObject());
    ASSERT_NE(loaded->GetEmitter(), nullptr);
    EXPECT_STREQ(loaded->GetEmitter()->GetClassName(), "Brightloom::PointEmitter");
    // The engine node hangs under the object's own node.
    EXPECT_EQ(loaded->GetEngineNode()->GetParticle(1).x, system->GetEngineNode()->GetParticle(1).x);
    // Both go on alike.
    Brightloom::RandomSeed(7);
    system->FrameUpdate(0.1f);
    Brightloom::RandomSeed(7);
    loaded->FrameUpdate(0.1f);
    EXPECT_EQ(SaveObject(loaded.Get()), SaveObject(system.Get()));

    // A copy carries everything too, with an emitter of its own.
    Core::Ptr<ParticleSystem> copy(static_cast<ParticleSystem*>(system->Clone()));
    EXPECT_NE(copy->GetEmitter(), system->GetEmitter());
    EXPECT_NE(copy->GetEngineNode(), system->GetEngineNode());
    EXPECT_EQ(copy->GetParticles().size(), 3u);
}

TEST(ParticleSystemTest, LoadRefusesMismatchedCountsAndForeignNames)
{
    auto system = MakeSystem(2);
    system->SetEmitter(nullptr);
    const std::vector<std::uint8_t> good = SaveObject(system.Get());
    // presence byte, class name, object id, the game object's own fields; then the texture name
    // "smoke.png" and the budget.
    const std::size_t gameObjectFields = [&] {
        // The qualified call skips virtual dispatch and writes only the base part, so its size is
        // measured and need not be kept up by hand.
        Core::MemoryFile base;
        system->GameObject::Save(base);
        return static_cast<std::size_t>(base.GetBuffer().GetSize());
    }();
    // Points at the 4-byte length before the texture name; the text itself starts 4 bytes later.
    const std::size_t nameAt = 1 + 4 + std::strlen("Brightloom::ParticleSystem") + 4 + gameObjectFields;
    const std::size_t budgetAt = nameAt + 4 + std::strlen("smoke.png");
    // The particle count lies 98 bytes after the start of the budget. A field added to the saved
    // layout between the two moves it, and this sum has to follow.
    const std::size_t countAt = budgetAt + 4 + 2 * 40 + 4 + 4 + 4 + 1 + 1;
    // Overwrites bytes in a copy without changing its length, so the offsets stay valid and each
    // case differs from the good file in one place only.
    auto patched = [&](std::size_t at, const void* bytes, std::size_t size) {
        std::vector<std::uint8_t> copy = good;
        std::memcpy(copy.data() + at, bytes, size);
        return copy;
    };
    // The unchanged bytes must load, or the refusals below would say nothing about the patches.
    ASSERT_TRUE(LoadSystem(good));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::int32_t one = 1;
    const std::int32_t three = 3;
    const std::int32_t huge = 0x7fffffff;
    const std::int32_t negative = -1;
    // The name patches keep the stored length of 9, so they leave the rest of the old text:
    // "..\smokeg" and "a/oke.png". The last case is one byte short.
    const Case cases[] = {
        {"count below the budget", patched(countAt, &one, 4)},
        {"count above the budget", patched(countAt, &three, 4)},
        {"budget beyond the file", patched(budgetAt, &huge, 4)},
        {"negative budget", patched(budgetAt, &negative, 4)},
        {"parent directory", patched(nameAt + 4, "..\\smoke", 8)},
        {"slash", patched(nameAt + 4, "a/", 2)},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(LoadSystem(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

} // namespace
