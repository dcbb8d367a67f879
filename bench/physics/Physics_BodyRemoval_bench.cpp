// What the physics engine pays to remove many bodies from a world full of contacts and joints. N
// bodies in a row, each touching the next and the ground (2N contacts), every second one nailed to
// the next (N/2 joints), are made untimed; then every body is removed, in handle order, and the
// contact list is read once. Timed from the first removal to that read, at 2,000 and 20,000
// bodies: the time per body should hardly change between the two sizes. Prints the time per body.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Bench_Support.h"
#include "physics/Physics_Engine.h"

namespace {

constexpr std::int64_t kFewer = 2000;
constexpr std::int64_t kMore = 20000;

Physics2D::Contact* NewContact()
{
    return VW_NEW(bench) Physics2D::Contact(Math::Vector2D(), Math::Vector2D(0.0f, 1.0f), Math::Vector2D(),
                                           Math::Vector2D(), 0.0f, 0.3f, 0.5f, true);
}

void BM_RemoveBodiesWithContacts(benchmark::State& state)
{
    const auto count = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Core::Ptr<Physics2D::PhysicsEngine> engine = VW_NEW(bench) Physics2D::PhysicsEngine();
        std::vector<std::uint32_t> handles;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto* body = VW_NEW(bench) Physics2D::RigidBody(Physics2D::MassProperties(1.0f, 1.0f, Math::Point2D()),
                                                           Physics2D::RigidBody::Euler, nullptr, nullptr, nullptr);
            body->SetPosition(Math::Point2D(static_cast<float>(i), 0.0f));
            handles.push_back(engine->AddRigidBody(body));
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            engine->AddContact(handles[i], i + 1 < count ? handles[i + 1] : 0, NewContact());
            engine->AddContact(handles[i], 0, NewContact());
            if (i % 2 == 0 && i + 1 < count) {
                const Math::Vector2D anchor(static_cast<float>(i) + 0.5f, 0.0f);
                engine->AddJoint(handles[i], handles[i + 1],
                                 VW_NEW(bench) Physics2D::JointNail(anchor, anchor, Math::Vector2D(1.0f, 0.0f), 0.2f,
                                                                    0.0f, 0.0f, 360.0f));
            }
        }
        state.ResumeTiming();
        for (std::uint32_t handle : handles)
            engine->RemoveRigidBody(handle);
        const bool contactsLeft = !engine->GetContacts().empty();
        state.PauseTiming();
        if (contactsLeft)
            state.SkipWithError("contacts of removed bodies were left");
        engine.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_RemoveBodiesWithContacts)->Arg(kFewer)->Arg(kMore)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintSummary(const Bench::Times& times)
{
    for (std::int64_t count : {kFewer, kMore}) {
        const double ms = Bench::TimeOf(times, "BM_RemoveBodiesWithContacts/" + std::to_string(count) + "/iterations:3");
        std::printf("removing %6lld bodies with %lld contacts: %8.2f ms, %6.0f ns per body\n",
                    static_cast<long long>(count), static_cast<long long>(2 * count), ms,
                    ms * 1e6 / static_cast<double>(count));
    }
}

} // namespace

int main(int argc, char** argv)
{
    return Bench::RunWithSummary(argc, argv, &PrintSummary);
}
