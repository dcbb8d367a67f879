/*
 * Backs the free functions with one unlocked generator, which ResetProcessState puts back to seed
 * 1.
 */
#include "core/Core_Random.h"

#include "core/Core_ProcessState.h"

namespace Core {

namespace {
// Constant-initialized, so seeding or drawing from another file's static initializer works and is
// not overwritten later.
constinit RandomSequence g_random;
[[maybe_unused]] const bool g_randomStateReset = RegisterStateReset([] { SeedRandom(1); });
}

void SeedRandom(std::uint32_t seed)
{
    g_random = RandomSequence(seed);
}

int DrawRandom()
{
    return g_random.Draw();
}

float DrawRandomUnit()
{
    return g_random.DrawUnit();
}

std::uint32_t GetRandomState()
{
    return g_random.GetState();
}

} // namespace Core
