/*
 * Lets the math tests print vectors and compare them with slack. The stream operators sit in the
 * vectors' own namespace, so argument-dependent lookup finds them when a failed check prints its
 * operands. The 2D macro uses one fixed slack, while the 3D macro asks for a slack per expected
 * coordinate.
 */
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "math/Math_Vector2D.h"
#include "math/Math_Vector3D.h"

namespace Math {
inline std::ostream& operator<<(std::ostream& out, const Vector2D& v)
{
    return out << "(" << v.x << ", " << v.y << ")";
}
inline std::ostream& operator<<(std::ostream& out, const Vector3D& v)
{
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
} // namespace Math

inline constexpr float kFloatSlack = 1e-5f;

// What an out-parameter holds before a call that must leave it alone.
inline const Math::Vector2D kUnwritten(-99.0f, -99.0f);

// The copy evaluates the expression once, and do/while keeps the macro a single statement after an
// unbraced if.
#define EXPECT_VEC2_NEAR(actual, ex, ey)                 \
    do {                                                 \
        const ::Math::Vector2D vecValue_ = (actual);     \
        EXPECT_NEAR(vecValue_.x, (ex), kFloatSlack) << #actual; \
        EXPECT_NEAR(vecValue_.y, (ey), kFloatSlack) << #actual; \
    } while (0)

// Absolute slack near zero, relative (a few float ulps) for large coordinates.
inline float Vec3Slack(float expected)
{
    const float magnitude = expected < 0.0f ? -expected : expected;
    // An expected 100 or -100 allows 0.001 + 0.0001 = 0.0011; anything up to 1 allows 0.0001.
    return magnitude > 1.0f ? 1e-4f * magnitude / 10.0f + 1e-4f : 1e-4f;
}

#define EXPECT_VEC3_NEAR(actual, ex, ey, ez)                                 \
    do {                                                                     \
        const ::Math::Vector3D vecValue_ = (actual);                         \
        EXPECT_NEAR(vecValue_.x, (ex), Vec3Slack(ex)) << #actual;            \
        EXPECT_NEAR(vecValue_.y, (ey), Vec3Slack(ey)) << #actual;            \
        EXPECT_NEAR(vecValue_.z, (ez), Vec3Slack(ez)) << #actual;            \
    } while (0)
