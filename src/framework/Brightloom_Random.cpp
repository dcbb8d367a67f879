#include "framework/Brightloom_Random.h"

#include <cstdint>

#include "core/Core_Random.h"

namespace Brightloom {

namespace {

// RandomInt over a 64-bit span, so that |INT_MIN| and the difference of any two ints fit; r is
// the draw.
std::int64_t RandomSigned(float r, std::int64_t n)
{
    const std::int64_t sign = n < 0 ? -1 : 1;
    const std::int64_t magnitude = n < 0 ? -n : n;
    const float x = r * static_cast<float>(magnitude);
    std::int64_t value = static_cast<std::int64_t>(x);
    if (x - static_cast<float>(value) > 0.5f)
        ++value;
    // A magnitude above 2^24 is not exact in a float and could round past itself.
    if (value > magnitude)
        value = magnitude;
    return sign * value;
}

} // namespace

void RandomSeed(unsigned int seed)
{
    Core::SeedRandom(seed);
}

int RandomInt(int n)
{
    return static_cast<int>(RandomSigned(Core::DrawRandomUnit(), n));
}

int RandomIntRange(int a, int b)
{
    return static_cast<int>(a + RandomSigned(Core::DrawRandomUnit(), static_cast<std::int64_t>(b) - a));
}

int RandomIntRange(Core::RandomSequence& sequence, int a, int b)
{
    return static_cast<int>(a + RandomSigned(sequence.DrawUnit(), static_cast<std::int64_t>(b) - a));
}

float RandomFloat(float a, float b)
{
    const float r = Core::DrawRandomUnit();
    return a + r * (b - a);
}

Math::Point2D RandomPoint(const Math::Point2D& a, const Math::Point2D& b)
{
    const float r = Core::DrawRandomUnit();
    return a + (b - a) * r;
}

Math::Color RandomColor(const Math::Color& a, const Math::Color& b)
{
    const float r = Core::DrawRandomUnit();
    return Math::Color(a.r + (b.r - a.r) * r, a.g + (b.g - a.g) * r, a.b + (b.b - a.b) * r, a.a + (b.a - a.a) * r);
}

} // namespace Brightloom
