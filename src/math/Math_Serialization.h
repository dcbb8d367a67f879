// The stored form of the math values, one Write and one Read per type: every field a 4-byte
// little-endian float, in order (colours r, g, b, a; vectors x then y; segments a then b; circles centre then radius;
// matrices their elements in the order of m). Each Read is all or nothing: it returns true and
// replaces the value only when every field was read, and otherwise leaves the value as it was
// (the file has then failed with the reason). Not [[nodiscard]]: a record loader reads field after
// field and checks the file once, which the file's sticky failure makes safe (core/Core_File.h).
#pragma once

#include "math/Math_Circle2D.h"
#include "math/Math_Color.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Matrix3x3.h"
#include "math/Math_Matrix4x4.h"
#include "math/Math_Vector2D.h"

namespace Core {
class File;
} // namespace Core

namespace Math {

void Write(Core::File& file, const Color& value);
bool Read(Core::File& file, Color& value);

void Write(Core::File& file, const Vector2D& value);
bool Read(Core::File& file, Vector2D& value);

void Write(Core::File& file, const LineSegment2D& value);
bool Read(Core::File& file, LineSegment2D& value);

void Write(Core::File& file, const Circle2D& value);
bool Read(Core::File& file, Circle2D& value);

void Write(Core::File& file, const Matrix3x3& value);
bool Read(Core::File& file, Matrix3x3& value);

void Write(Core::File& file, const Matrix4x4& value);
bool Read(Core::File& file, Matrix4x4& value);

} // namespace Math
