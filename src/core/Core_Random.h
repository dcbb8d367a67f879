// The process's pseudo-random generator. It stands in for the C library's rand/srand everywhere
// (glibc's generator differs in range and sequence): a linear congruential generator whose
// 32-bit state becomes state * 214013 + 2531011 (mod 2^32) at every draw and which returns
// (state >> 16) & 32767. Seed 1, also the state before any seed, gives 41, 18467, 6334, ...
//
// One sequence is shared by the whole process, as the draw order is part of the game's
// behaviour; draw from the main thread only.
#pragma once

#include <cstdint>

namespace Core {

inline constexpr int kRandomMax = 32767;

void SeedRandom(std::uint32_t seed);
// The next value, 0 to kRandomMax.
int DrawRandom();
// The next value divided by kRandomMax (computed in double, rounded to float): 0 to 1 inclusive.
float DrawRandomUnit();
// The generator's state, for saved games: SeedRandom with it continues the same sequence.
std::uint32_t GetRandomState();

} // namespace Core
