// The process's pseudo-random generator. It stands in for the C library's rand/srand everywhere
// (glibc's generator differs in range and sequence): a linear congruential generator whose
// 32-bit state becomes state * 214013 + 2531011 (mod 2^32) at every draw and which returns
// (state >> 16) & 32767. Seed 1, also the state before any seed, gives 41, 18467, 6334, ...
//
// One sequence is shared by the whole process, as the draw order is part of the game's
// behaviour; draw from the main thread only. A RandomSequence is the same generator held by value,
// for work that must foresee the shared sequence's draws without making them.
#pragma once

#include <cstdint>

namespace Core {

inline constexpr int kRandomMax = 32767;

class RandomSequence {
public:
    constexpr explicit RandomSequence(std::uint32_t state = 1) : m_state(state) {}

    // As DrawRandom and DrawRandomUnit.
    int Draw()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 32767u);
    }
    float DrawUnit() { return static_cast<float>(Draw() / 32767.0); }
    std::uint32_t GetState() const { return m_state; }

private:
    std::uint32_t m_state;
};

void SeedRandom(std::uint32_t seed);
// The next value, 0 to kRandomMax.
int DrawRandom();
// The next value divided by kRandomMax (computed in double, rounded to float): 0 to 1 inclusive.
float DrawRandomUnit();
// The generator's state, for saved games: SeedRandom with it continues the same sequence.
std::uint32_t GetRandomState();

} // namespace Core
