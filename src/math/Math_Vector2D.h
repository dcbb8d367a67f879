// Math: the small value types of the engine (2D and 3D vectors, four-float values and colours,
// 3x3 and 4x4 matrices, planes, frustum, boxes, quaternion) and the 2D shapes of the collision
// system (segments, circles, rays, lines).
//
// Design notes:
// - Single precision throughout; results are stored as floats. The build uses
//   -ffp-contract=off: several operations compare floats exactly, so an expression must round
//   the same way everywhere it is computed.
// - Angles are degrees, converted with 0.017453292 (Math_Constants.h); the segment angle is the
//   one exception and returns radians.
// - Classifications return a ClassifyResult and write points into caller-supplied out
//   parameters, which they leave untouched unless the result says a point was written.
// - Stored forms go through Core::File field by field as little-endian floats.
#pragma once

namespace Core {
class File;
}

namespace Math {

class Circle2D;
class Line2D;

// A 2D position, direction, velocity or size.
class Vector2D {
public:
    float x = 0.0f;
    float y = 0.0f;

    Vector2D() = default;
    Vector2D(float xValue, float yValue) : x(xValue), y(yValue) {}

    Vector2D operator+(const Vector2D& other) const { return Vector2D(x + other.x, y + other.y); }
    Vector2D operator-(const Vector2D& other) const { return Vector2D(x - other.x, y - other.y); }
    Vector2D operator-() const { return Vector2D(-x, -y); }
    Vector2D& operator+=(const Vector2D& other)
    {
        x += other.x;
        y += other.y;
        return *this;
    }
    Vector2D& operator-=(const Vector2D& other)
    {
        x -= other.x;
        y -= other.y;
        return *this;
    }
    // Exact comparison of both components.
    bool operator==(const Vector2D& other) const { return x == other.x && y == other.y; }
    bool operator!=(const Vector2D& other) const { return x != other.x || y != other.y; }

    float GetLength() const;
    // Divides by the length when it is at least kNearZero; a shorter vector is left unchanged.
    void Normalize();
    float Dot(const Vector2D& other) const { return x * other.x + y * other.y; }
    void SetZero()
    {
        x = 0.0f;
        y = 0.0f;
    }

    // This point against a circle: ClassifyOutside, ClassifyInside, or ClassifyCrossing when it
    // lies exactly on the circle.
    int ClassifyToCircle(const Circle2D& circle) const;
    // Foot of this point on the line through origin along direction (not necessarily unit,
    // must not be zero); returns the distance from the point to the foot.
    float ProjectOntoLine(const Vector2D& origin, const Vector2D& direction, Vector2D& foot) const;
    // The same for a Line2D, except that a direction of squared length exactly 0 leaves the foot
    // as it was; the distance is then measured to that old foot.
    float ProjectOntoLine2D(const Line2D& line, Vector2D& foot) const;

    // x then y. A failed read leaves the vector as it was.
    // The member spelling of Math::Write and Math::Read (math/Math_Serialization.h), the same
    // bytes and the same all-or-nothing read; loaders call the free ones.
    void Write(Core::File& file) const;
    bool Read(Core::File& file);
};

// Positions share the layout and every operation of Vector2D.
using Point2D = Vector2D;

inline Vector2D operator*(const Vector2D& v, float s) { return Vector2D(v.x * s, v.y * s); }
inline Vector2D operator*(float s, const Vector2D& v) { return Vector2D(v.x * s, v.y * s); }
// No test for a zero divisor.
inline Vector2D operator/(const Vector2D& v, float s) { return Vector2D(v.x / s, v.y / s); }

inline Vector2D Difference(const Vector2D& a, const Vector2D& b) { return a - b; }
inline float DotProduct(const Vector2D& a, const Vector2D& b) { return a.x * b.x + a.y * b.y; }
// The input divided by its length; (0, 0) when the length is exactly 0.
Vector2D Normalized(const Vector2D& v);
// True when centre - tolerance <= value <= centre + tolerance.
bool IsInRange(float value, float centre, float tolerance);

} // namespace Math
