/*
 * Stores and loads the math values as runs of floats in a Core::File. Larger types are built from
 * smaller ones: a segment is two vectors, a circle a vector and a radius. Each Read gathers its
 * fields in locals and assigns them at the end, and each Write must emit the same fields in the
 * same order as its Read.
 */
#include "math/Math_Serialization.h"

#include "core/Core_File.h"

namespace Math {

namespace {
// Reads count floats into a copy first, so that a failure leaves the target untouched.
bool ReadFloats(Core::File& file, float* target, int count)
{
    // Sized for the largest caller, Matrix4x4 with 16 elements; a larger count would overrun it.
    float read[16];
    for (int i = 0; i < count; ++i) {
        if (!file.ReadFloat(read[i]))
            return false;
    }
    for (int i = 0; i < count; ++i)
        target[i] = read[i];
    return true;
}

void WriteFloats(Core::File& file, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        file.WriteFloat(values[i]);
}
} // namespace

void Write(Core::File& file, const Color& value)
{
    const float fields[4] = {value.r, value.g, value.b, value.a};
    WriteFloats(file, fields, 4);
}

bool Read(Core::File& file, Color& value)
{
    float fields[4];
    if (!ReadFloats(file, fields, 4))
        return false;
    value = Color(fields[0], fields[1], fields[2], fields[3]);
    return true;
}

void Write(Core::File& file, const Vector2D& value)
{
    file.WriteFloat(value.x);
    file.WriteFloat(value.y);
}

bool Read(Core::File& file, Vector2D& value)
{
    float fields[2] = {value.x, value.y};
    if (!ReadFloats(file, fields, 2))
        return false;
    value = Vector2D(fields[0], fields[1]);
    return true;
}

void Write(Core::File& file, const LineSegment2D& value)
{
    Write(file, value.a);
    Write(file, value.b);
}

bool Read(Core::File& file, LineSegment2D& value)
{
    Vector2D a;
    Vector2D b;
    // Both points go into locals first. Reading straight into value.a would leave a half-replaced
    // segment when b fails.
    if (!Read(file, a) || !Read(file, b))
        return false;
    value.a = a;
    value.b = b;
    return true;
}

void Write(Core::File& file, const Circle2D& value)
{
    Write(file, value.centre);
    file.WriteFloat(value.radius);
}

bool Read(Core::File& file, Circle2D& value)
{
    Vector2D centre;
    float radius = 0.0f;
    // The || stops at the first failure, so no radius is read after a failed centre.
    if (!Read(file, centre) || !file.ReadFloat(radius))
        return false;
    value.centre = centre;
    value.radius = radius;
    return true;
}

void Write(Core::File& file, const Matrix3x3& value)
{
    WriteFloats(file, value.m, 9);
}

bool Read(Core::File& file, Matrix3x3& value)
{
    // Can read directly into the matrix because ReadFloats copies to its target only after all 9
    // floats have arrived.
    return ReadFloats(file, value.m, 9);
}

void Write(Core::File& file, const Matrix4x4& value)
{
    WriteFloats(file, value.m, 16);
}

bool Read(Core::File& file, Matrix4x4& value)
{
    return ReadFloats(file, value.m, 16);
}

} // namespace Math
