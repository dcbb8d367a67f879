// Random helpers of the framework: integers, floats, points and colours drawn from the process's
// generator (core/Core_Random.h). Each value uses one draw r in [0, 1]; points and colours share
// one r across their components. The order of draws is part of the game's behaviour.
#pragma once

#include "core/Core_Random.h"
#include "math/Math_Color.h"
#include "math/Math_Vector2D.h"

namespace Brightloom {

// Seeds the generator; the game does it when a playable level is set up.
void RandomSeed(unsigned int seed);
// 0 to |n| inclusive, with the sign of n. r * |n| is rounded to the nearest integer, a fraction
// of exactly 0.5 rounding down, so 0 and |n| come up about half as often as the values between.
int RandomInt(int n);
// a to b inclusive, also when b < a.
int RandomIntRange(int a, int b);
// The same drawn from `sequence` instead of the process's generator.
int RandomIntRange(Core::RandomSequence& sequence, int a, int b);
// a + r (b - a).
float RandomFloat(float a, float b);
// A point on the segment from a to b.
Math::Point2D RandomPoint(const Math::Point2D& a, const Math::Point2D& b);
// a + (b - a) r per component, one r for all four.
Math::Color RandomColor(const Math::Color& a, const Math::Color& b);

} // namespace Brightloom
