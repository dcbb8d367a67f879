#include "core/Core_Random.h"

#include "core/Core_ProcessState.h"

namespace Core {

namespace {
std::uint32_t g_randomState = 1;
[[maybe_unused]] const bool g_randomStateReset = RegisterStateReset([] { SeedRandom(1); });
}

void SeedRandom(std::uint32_t seed)
{
    g_randomState = seed;
}

int DrawRandom()
{
    g_randomState = g_randomState * 214013u + 2531011u;
    return static_cast<int>((g_randomState >> 16) & 32767u);
}

float DrawRandomUnit()
{
    return static_cast<float>(DrawRandom() / 32767.0);
}

std::uint32_t GetRandomState()
{
    return g_randomState;
}

} // namespace Core
