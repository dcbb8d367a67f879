// Fuzz target of particle-system and emitter loads: the first byte picks what the rest is read
// as (a particle system or an emitter of any class). Whatever the bytes, the load either fails
// cleanly or yields an object that saves, loads and saves again to the same bytes.
#include "Brightloom_FuzzRoundTrip.h"
#include "core/Core_File.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

namespace {

template <typename T>
void RoundTrip(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::RoundTrip<T>(data, size, [](T&, T& copy) {
        // The loaded system runs.
        if constexpr (std::is_same_v<T, Brightloom::ParticleSystem>) {
            copy.FrameUpdate(0.01f);
            copy.WarmUp(0.05f);
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    if (data[0] & 1)
        RoundTrip<Brightloom::ParticleSystem>(data + 1, size - 1);
    else
        RoundTrip<Brightloom::ParticleEmitter>(data + 1, size - 1);
    return 0;
}
