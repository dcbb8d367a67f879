// Field helpers shared by the physics classes' Save and Load. Vectors and matrices are stored by
// Math::Write and read by Math::Read (math/Math_Serialization.h).
#pragma once

#include <cmath>

#include "core/Core_File.h"
#include "math/Math_Serialization.h"

namespace Physics2D::Serialization {

inline bool IsFinite(float value)
{
    return std::isfinite(value);
}

} // namespace Physics2D::Serialization
