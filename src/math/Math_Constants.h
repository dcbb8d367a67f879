// Shared constants of the Math component.
//
// Everything in Math works in single precision. The tolerances below are single-precision
// constants: a length of exactly 0.0005f counts as long enough to normalise.
#pragma once

namespace Math {

// Degrees to radians, as every rotation of the engine converts them.
inline constexpr float kDegreesToRadians = 0.017453292f;
// Half of kDegreesToRadians, for half-angle formulas.
inline constexpr float kHalfDegreesToRadians = 0.008726646f;
// Radians to degrees, for the angle between rays and lines.
inline constexpr float kRadiansToDegrees = 57.29578f;
// Near-zero test of lengths, cross and dot products, determinants and parameters' axes.
inline constexpr float kNearZero = 0.0005f;
// How close a point must be to a plane's stored point to count as lying on the plane.
inline constexpr float kOnPlaneDistance = 0.05f;

} // namespace Math
