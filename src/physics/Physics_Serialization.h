// Field helpers shared by the physics classes' Save and Load: vectors as x then y and matrices as
// their nine elements in row-major order, every value a 4-byte little-endian float.
#pragma once

#include <cmath>

#include "core/Core_File.h"
#include "math/Math_Matrix3x3.h"
#include "math/Math_Vector2D.h"

namespace Physics2D::Serialization {

inline void WriteVector(Core::File& file, const Math::Vector2D& v)
{
    file.WriteFloat(v.x);
    file.WriteFloat(v.y);
}

inline bool ReadVector(Core::File& file, Math::Vector2D& v)
{
    return file.ReadFloat(v.x) && file.ReadFloat(v.y);
}

inline void WriteMatrix(Core::File& file, const Math::Matrix3x3& m)
{
    for (float element : m.m)
        file.WriteFloat(element);
}

inline bool ReadMatrix(Core::File& file, Math::Matrix3x3& m)
{
    for (float& element : m.m) {
        if (!file.ReadFloat(element))
            return false;
    }
    return true;
}

inline bool IsFinite(float value)
{
    return std::isfinite(value);
}

} // namespace Physics2D::Serialization
