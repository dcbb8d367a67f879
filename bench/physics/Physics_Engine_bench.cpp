// The physics engine against Box2D 2.4.1 and Chipmunk 7 in the same run.
//
// Scenes (fixed layouts, no randomness):
// - FreeFall/N: N free bodies under gravity, dt 1/60, 600 steps, scale 1. All three integrate
//   semi-implicit Euler, so after the run the positions should agree closely; the largest
//   difference from each peer is printed.
// - Chain: a 50-link pendulum chain of nail joints hanging from the static body, 150 iterations
//   (Box2D: revolute joints, warm starting off, 150 velocity iterations; Chipmunk: pivot joints,
//   150 iterations); ms per step and the largest anchor gap after 10 s are printed. Ours runs
//   twice: at scale 1, whose angular speed limit (one turn a second) the chain's tail exceeds, and
//   with the limit of the game's scale of 15, where its motion is comparable with Box2D's.
// Timings are for the whole 600-step run; ratios (peer time / ours) are printed at the end.
// Chipmunk moves positions before velocities in a step, so its free-fall positions trail ours by
// n g h^2 (1.63 units after 600 steps); Box2D integrates in our order.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>
#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bench_Support.h"
#include "physics/Physics_Engine.h"

namespace {

// At 600 steps of 1/60 s each run covers 10 simulated seconds. The printed texts say "after 10 s"
// literally, so changing kStep or kSteps means changing those strings too.
constexpr float kStep = 1.0f / 60.0f;
constexpr int kSteps = 600;
constexpr float kGravity = 9.8f;
constexpr int kChainLinks = 50;
constexpr int kChainIterations = 150;
constexpr float kLinkLength = 1.0f;
constexpr float kLinkMass = 1.0f;
// Inertia of a thin rod about its centre, m L^2 / 12, which comes to about 0.083 here. All three
// chains pass this same value, so their links resist turning equally.
constexpr float kLinkInertia = kLinkMass * kLinkLength * kLinkLength / 12.0f;

// Common form for positions from all three engines, so that one Distance and one LargestAnchorGap
// serve them all. Doubles hold the float coordinates of our engine and Box2D without rounding.
struct Point {
    double x;
    double y;
};

// Body i of the free-fall scene starts on a grid with a small sideways velocity.
Point StartPosition(int i) { return {2.0 * (i % 100), 2.0 * (i / 100)}; }
// Cycles through the whole speeds -3 to 3: body 0 gets -3, body 3 gets 0, body 6 gets 3 and body 7
// starts over at -3.
float StartVelocityX(int i) { return static_cast<float>(i % 7 - 3); }

// --- Varrowind --------------------------------------------------------------------------------------

struct OurWorld {
    Core::Ptr<Physics2D::PhysicsEngine> engine;
    // Handles in order of creation, so that index i means the same body here as in the peers'
    // vectors. Comparing Position(i) between worlds depends on this.
    std::vector<std::uint32_t> handles;

    OurWorld()
    {
        engine = VW_NEW(bench) Physics2D::PhysicsEngine();
        // The scale is set through the class, not through this engine object. At scale 1 the
        // angular speed limit is one turn a second, which is why the chain is also run with a
        // raised limit.
        Physics2D::PhysicsEngine::SetScale(1.0f);
    }

    std::uint32_t AddBody(float mass, float inertia, const Point& at)
    {
        auto* body = VW_NEW(bench) Physics2D::RigidBody(Physics2D::MassProperties(mass, inertia, Math::Point2D()),
                                                       Physics2D::RigidBody::Euler, nullptr, nullptr, nullptr);
        body->SetPosition(Math::Point2D(static_cast<float>(at.x), static_cast<float>(at.y)));
        // Gravity is attached to each body as a force pointing down, while the Box2D and Chipmunk
        // worlds take it once as a world setting. The same kGravity feeds all three.
        body->AddForce(VW_NEW(bench) Physics2D::GravityForce(Math::Vector2D(0.0f, -1.0f), kGravity));
        const std::uint32_t handle = engine->AddRigidBody(body);
        handles.push_back(handle);
        return handle;
    }

    // One step takes two calls with the same dt, in this order. The peers do the same work in a
    // single step call.
    void Step()
    {
        engine->Update(kStep);
        engine->PostCollisionUpdate(kStep);
    }

    Point Position(int i) const
    {
        const Math::Point2D p = engine->GetRigidBody(handles[i])->GetPosition();
        return {p.x, p.y};
    }

    // Takes a point on the link's own x axis through the body's matrix, so both rotation and
    // position count. With links of length 1, localX of -0.5 and 0.5 are the two ends.
    Point WorldPoint(int i, float localX) const
    {
        const Math::Point2D p = engine->GetRigidBody(handles[i])->GetMatrix() * Math::Point2D(localX, 0.0f);
        return {p.x, p.y};
    }
};

std::unique_ptr<OurWorld> OurFreeFall(int count)
{
    auto world = std::make_unique<OurWorld>();
    for (int i = 0; i < count; ++i) {
        // An inertia of 0 makes the body unrotatable, so the scene measures straight-line motion
        // only.
        const std::uint32_t handle = world->AddBody(1.0f, 0.0f, StartPosition(i));
        world->engine->SetRigidBodyVelocity(handle, Math::Vector2D(StartVelocityX(i), 0.0f));
    }
    return world;
}

std::unique_ptr<OurWorld> OurChain()
{
    auto world = std::make_unique<OurWorld>();
    // Sets the solver to 150 iterations, the count that Box2D gets as a step argument and Chipmunk
    // as a space setting.
    world->engine->SetAccuracy(kChainIterations);
    // Handle 0 stands for the static body, so the first link is nailed to the world and each later
    // one to the link before it.
    std::uint32_t previous = 0;
    for (int i = 0; i < kChainLinks; ++i) {
        // Link i is centred at i + 0.5 and its joint sits at x = i. Link 3, for example, spans 3
        // to 4 and is nailed to link 2 at x = 3, so the chain starts out straight, level and
        // without gaps.
        const std::uint32_t link = world->AddBody(kLinkMass, kLinkInertia, {kLinkLength * (i + 0.5), 0.0});
        const Math::Vector2D anchor(kLinkLength * i, 0.0f);
        world->engine->AddJoint(link, previous,
                                VW_NEW(bench) Physics2D::JointNail(anchor, anchor, Math::Vector2D(1.0f, 0.0f), 0.2f,
                                                                   0.0f, 0.0f, 360.0f));
        previous = link;
    }
    return world;
}

// --- Box2D ------------------------------------------------------------------------------------------

struct Box2DWorld {
    b2World world{b2Vec2(0.0f, -kGravity)};
    // The world owns its bodies and frees them when it is destroyed, so these pointers need no
    // cleanup and must not outlive it.
    std::vector<b2Body*> bodies;

    Box2DWorld()
    {
        // A sleeping body is skipped by the solver. With sleep off, every step does the full work
        // for every body.
        world.SetAllowSleeping(false);
        // Without warm starting each solve begins from zero impulses rather than those of the last
        // step, so the joints are held by the iterations of that step alone.
        world.SetWarmStarting(false);
    }

    // The bodies carry no fixtures, from which Box2D would otherwise derive the mass, so mass,
    // centre and inertia are set by hand.
    b2Body* AddBody(float mass, float inertia, const Point& at)
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(static_cast<float>(at.x), static_cast<float>(at.y));
        b2Body* body = world.CreateBody(&def);
        b2MassData data;
        data.mass = mass;
        data.center.SetZero();
        data.I = inertia;
        // An inertia of 0 leaves the body unrotatable, as in our engine. (SetFixedRotation would
        // recompute the mass from the fixtures, of which these bodies have none.)
        body->SetMassData(&data);
        bodies.push_back(body);
        return body;
    }

    // The last argument is the number of position iterations, which correct joint drift after the
    // velocity solve. Box2D's anchor gap therefore depends on these 3 as well as on the velocity
    // iterations.
    void Step(int velocityIterations) { world.Step(kStep, velocityIterations, 3); }
    Point Position(int i) const { return {bodies[i]->GetPosition().x, bodies[i]->GetPosition().y}; }
    Point WorldPoint(int i, float localX) const
    {
        const b2Vec2 p = bodies[i]->GetWorldPoint(b2Vec2(localX, 0.0f));
        return {p.x, p.y};
    }
};

std::unique_ptr<Box2DWorld> Box2DFreeFall(int count)
{
    auto world = std::make_unique<Box2DWorld>();
    for (int i = 0; i < count; ++i)
        world->AddBody(1.0f, 0.0f, StartPosition(i))->SetLinearVelocity(b2Vec2(StartVelocityX(i), 0.0f));
    return world;
}

std::unique_ptr<Box2DWorld> Box2DChain()
{
    auto world = std::make_unique<Box2DWorld>();
    // A default body definition is a static body at the origin, the counterpart of handle 0 in our
    // chain.
    b2BodyDef groundDef;
    // Created directly on the world instead of through AddBody, which keeps it out of bodies:
    // bodies[0] has to be the first link for LargestAnchorGap.
    b2Body* previous = world->world.CreateBody(&groundDef);
    for (int i = 0; i < kChainLinks; ++i) {
        b2Body* link = world->AddBody(kLinkMass, kLinkInertia, {kLinkLength * (i + 0.5), 0.0});
        b2RevoluteJointDef joint;
        // Initialize turns the world anchor into a local anchor on each body from their current
        // placement, so both bodies must already be in position.
        joint.Initialize(previous, link, b2Vec2(kLinkLength * i, 0.0f));
        world->world.CreateJoint(&joint);
        previous = link;
    }
    return world;
}

// --- Chipmunk ---------------------------------------------------------------------------------------

struct ChipmunkWorld {
    cpSpace* space = cpSpaceNew();
    std::vector<cpBody*> bodies;
    // Filled by ChipmunkChain, since AddBody knows nothing of joints. A constraint left out of
    // this list would not be freed by the destructor.
    std::vector<cpConstraint*> constraints;

    ChipmunkWorld() { cpSpaceSetGravity(space, cpv(0.0, -kGravity)); }
    // Freeing a Chipmunk space does not free what was added to it, so the world does that itself.
    // Constraints go first because they point to bodies, and the space goes last because the
    // removals still need it.
    ~ChipmunkWorld()
    {
        for (cpConstraint* constraint : constraints) {
            cpSpaceRemoveConstraint(space, constraint);
            cpConstraintFree(constraint);
        }
        for (cpBody* body : bodies) {
            cpSpaceRemoveBody(space, body);
            cpBodyFree(body);
        }
        cpSpaceFree(space);
    }

    cpBody* AddBody(double mass, double inertia, const Point& at)
    {
        // Chipmunk works with the inverse of the inertia, so "unrotatable" is infinity here, where
        // the other two engines take 0. The mapping lets all three scenes pass the same 0.
        cpBody* body = cpSpaceAddBody(space, cpBodyNew(mass, inertia == 0.0 ? INFINITY : inertia));
        cpBodySetPosition(body, cpv(at.x, at.y));
        bodies.push_back(body);
        return body;
    }

    // Takes no iteration count: Chipmunk keeps it in the space, where ChipmunkChain sets it. Free
    // fall has no constraints and leaves the default.
    void Step() { cpSpaceStep(space, kStep); }
    Point Position(int i) const
    {
        const cpVect p = cpBodyGetPosition(bodies[i]);
        return {p.x, p.y};
    }
    Point WorldPoint(int i, float localX) const
    {
        const cpVect p = cpBodyLocalToWorld(bodies[i], cpv(localX, 0.0));
        return {p.x, p.y};
    }
};

std::unique_ptr<ChipmunkWorld> ChipmunkFreeFall(int count)
{
    auto world = std::make_unique<ChipmunkWorld>();
    for (int i = 0; i < count; ++i)
        cpBodySetVelocity(world->AddBody(1.0, 0.0, StartPosition(i)), cpv(StartVelocityX(i), 0.0));
    return world;
}

std::unique_ptr<ChipmunkWorld> ChipmunkChain()
{
    auto world = std::make_unique<ChipmunkWorld>();
    cpSpaceSetIterations(world->space, kChainIterations);
    // The static body is part of the space itself. It is not put in bodies, so the destructor
    // neither removes nor frees it.
    cpBody* previous = cpSpaceGetStaticBody(world->space);
    for (int i = 0; i < kChainLinks; ++i) {
        cpBody* link = world->AddBody(kLinkMass, kLinkInertia, {kLinkLength * (i + 0.5), 0.0});
        // The pivot is given in world coordinates and converted to local anchors from where the
        // bodies are now, so AddBody must have placed the link first.
        cpConstraint* joint = cpPivotJointNew(previous, link, cpv(kLinkLength * i, 0.0));
        world->constraints.push_back(cpSpaceAddConstraint(world->space, joint));
        previous = link;
    }
    return world;
}

// --- measures -----------------------------------------------------------------------------------------

double Distance(const Point& a, const Point& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The largest gap between the two ends a joint holds together, over the chain.
template <typename World>
double LargestAnchorGap(const World& world)
{
    // The first link has no link before it, so its left end is measured against the origin, where
    // the chain is fixed. For the rest, the left end of link i is compared with the right end of
    // link i - 1; at the start, links 0 and 1 both give x = 1, a gap of 0.
    double gap = Distance(world.WorldPoint(0, -0.5f * kLinkLength), {0.0, 0.0});
    for (int i = 1; i < kChainLinks; ++i)
        gap = std::max(gap, Distance(world.WorldPoint(i, -0.5f * kLinkLength),
                                     world.WorldPoint(i - 1, 0.5f * kLinkLength)));
    return gap;
}

// --- benchmarks -----------------------------------------------------------------------------------------

void FreeFallOurs(benchmark::State& state)
{
    // Each iteration builds a new world outside the timing, because 600 steps leave the bodies far
    // from their start. Every iteration thus times the same motion.
    for (auto _ : state) {
        state.PauseTiming();
        auto world = OurFreeFall(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            world->Step();
        // Destroying up to 10,000 bodies is kept out of the figure. The timer has to run again
        // before the iteration ends, since the next one begins by pausing it.
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

void FreeFallBox2D(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = Box2DFreeFall(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        // With no joints or contacts there is nothing for the 8 velocity iterations to solve, so
        // the count does not affect the positions.
        for (int step = 0; step < kSteps; ++step)
            world->Step(8);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

void FreeFallChipmunk(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = ChipmunkFreeFall(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            world->Step();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

void ChainOurs(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = OurChain();
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            world->Step();
    }
}

void ChainOursGameLimit(benchmark::State& state)
{
    // The limit belongs to the class, so it applies beyond this benchmark's worlds and has to be
    // put back after the loop.
    Physics2D::RigidBody::SetMaxAngularSpeed(15.0f * Physics2D::RigidBody::kDefaultMaxAngularSpeed);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = OurChain();
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            world->Step();
    }
    // Without this, whatever runs later, including the scale 1 chain in PrintAgreement, would run
    // under the raised limit.
    Physics2D::RigidBody::SetMaxAngularSpeed(Physics2D::RigidBody::kDefaultMaxAngularSpeed);
}

void ChainBox2D(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = Box2DChain();
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            world->Step(kChainIterations);
    }
}

void ChainChipmunk(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = ChipmunkChain();
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            world->Step();
    }
}

// Function name and argument form the run's name, such as "FreeFallOurs/1000", by which
// PrintRatios looks up its time. After a rename or a changed argument the lookup finds nothing and
// that comparison is silently left out.
BENCHMARK(FreeFallOurs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeFallBox2D)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeFallChipmunk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ChainOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(ChainOursGameLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(ChainBox2D)->Unit(benchmark::kMillisecond);
BENCHMARK(ChainChipmunk)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration (ms) so the ratios can be printed after the table.

void PrintAgreement()
{
    // Simulates the scenes afresh and untimed, as the benchmarks keep no world. The three engines
    // advance the same number of steps, and body i is then compared with body i.
    for (int count : {1000, 10000}) {
        auto ours = OurFreeFall(count);
        auto box2d = Box2DFreeFall(count);
        auto chipmunk = ChipmunkFreeFall(count);
        for (int step = 0; step < kSteps; ++step) {
            ours->Step();
            box2d->Step(8);
            chipmunk->Step();
        }
        double toBox2D = 0.0;
        double toChipmunk = 0.0;
        for (int i = 0; i < count; ++i) {
            toBox2D = std::max(toBox2D, Distance(ours->Position(i), box2d->Position(i)));
            toChipmunk = std::max(toChipmunk, Distance(ours->Position(i), chipmunk->Position(i)));
        }
        // The fall distance is body 0's start height minus its final one. Semi-implicit Euler
        // gives g h^2 n (n + 1) / 2, about 490.8 units for 600 steps, a yardstick for the
        // differences printed beside it.
        std::printf("FreeFall/%d: largest position difference after %d steps: Box2D %.6g, Chipmunk %.6g "
                    "(fall distance about %.1f)\n",
                    count, kSteps, toBox2D, toChipmunk, -ours->Position(0).y + StartPosition(0).y);
        // A build change (inlining, link-time optimisation) must leave our results bit for bit.
        double checksum = 0.0;
        // The weights vary with the index (body 15 has 3 for x and 2 for y), so results exchanged
        // between bodies tend to show, which a plain sum would hide. Printing 17 significant
        // digits tells any two different doubles apart.
        for (int i = 0; i < count; ++i)
            checksum += ours->Position(i).x * (i % 13 + 1) + ours->Position(i).y * (i % 7 + 1);
        std::printf("@row\tfree fall %d: checksum of our positions\t%.17g\t-\t-\n", count, checksum);
    }
    // Built here but stepped only after the limit is back at its default. Both of our chains
    // depend on the one class-wide limit, so they cannot advance in the same loop.
    auto ours = OurChain();
    // The same chain with the angular speed limit the game's scale of 15 gives (15 x 2 pi rad/s):
    // at scale 1 the limit is one turn per second, which the whipping tail of the chain exceeds.
    auto oursGameLimit = OurChain();
    Physics2D::RigidBody::SetMaxAngularSpeed(15.0f * Physics2D::RigidBody::kDefaultMaxAngularSpeed);
    auto box2d = Box2DChain();
    auto chipmunk = ChipmunkChain();
    for (int step = 0; step < kSteps; ++step) {
        oursGameLimit->Step();
        box2d->Step(kChainIterations);
        chipmunk->Step();
    }
    Physics2D::RigidBody::SetMaxAngularSpeed(Physics2D::RigidBody::kDefaultMaxAngularSpeed);
    for (int step = 0; step < kSteps; ++step)
        ours->Step();
    std::printf("Chain: largest anchor gap after 10 s: ours %.6g (angular limit of scale 1), ours %.6g (limit of "
                "scale 15), Box2D %.6g, Chipmunk %.6g\n",
                LargestAnchorGap(*ours), LargestAnchorGap(*oursGameLimit), LargestAnchorGap(*box2d),
                LargestAnchorGap(*chipmunk));
    // Fields of an @row line are separated by tabs: label, our figure, the peer's figure, ratio.
    // Here the ratio is ours over Box2D's, so below 1 means our chain holds together more tightly;
    // in PrintRatios it is the other way round.
    std::printf("@row\tchain anchor gap after 10 s, scale 1 (ours/Box2D)\t%.4g\t%.4g Box2D\t%.2f\n", LargestAnchorGap(*ours),
                LargestAnchorGap(*box2d), LargestAnchorGap(*ours) / LargestAnchorGap(*box2d));
    std::printf("@row\tchain anchor gap after 10 s, scale 15 (ours/Box2D)\t%.4g\t%.4g Box2D\t%.2f\n",
                LargestAnchorGap(*oursGameLimit), LargestAnchorGap(*box2d),
                LargestAnchorGap(*oursGameLimit) / LargestAnchorGap(*box2d));
}

// Each time is for one iteration, that is a whole 600-step run, hence the division by kSteps: 300
// ms becomes 0.5 ms per step. A peer/ours ratio above 1 means our engine was faster.
void PrintRatios(const std::map<std::string, double>& times)
{
    auto ratio = [&](const std::string& ours, const std::string& peer) {
        const auto a = times.find(ours);
        const auto b = times.find(peer);
        // A run may be absent, for instance when a benchmark filter left it out. The pair is then
        // skipped.
        if (a == times.end() || b == times.end())
            return;
        std::printf("%-24s %9.3f ms/step   %-26s %9.3f ms/step   peer/ours %.3f\n", ours.c_str(), a->second / kSteps,
                    peer.c_str(), b->second / kSteps, b->second / a->second);
        std::printf("@row\t%s vs %s ms/step (ratio peer/ours)\t%.4f\t%.4f\t%.3f\n", ours.c_str(), peer.c_str(),
                    a->second / kSteps, b->second / kSteps, b->second / a->second);
    };
    for (const char* arg : {"/1000", "/10000"}) {
        ratio(std::string("FreeFallOurs") + arg, std::string("FreeFallBox2D") + arg);
        ratio(std::string("FreeFallOurs") + arg, std::string("FreeFallChipmunk") + arg);
    }
    ratio("ChainOurs", "ChainBox2D");
    ratio("ChainOurs", "ChainChipmunk");
    // Both of our chains are set against the same peer runs, since the peers have no such angular
    // limit to vary.
    ratio("ChainOursGameLimit", "ChainBox2D");
    ratio("ChainOursGameLimit", "ChainChipmunk");
}

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes the benchmark flags out of argv, so whatever remains is unknown and ends
    // the program before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    PrintRatios(reporter.GetTimes());
    // Runs after all timing is done and regardless of which benchmarks were selected, so even a
    // narrow filter pays for these simulations.
    PrintAgreement();
    return 0;
}
