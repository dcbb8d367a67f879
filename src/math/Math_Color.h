// RGBA colour in floats (normally 0 to 1). The script side sees it as a table {R, G, B, A}; the
// stored form is in Math_Serialization.h.
#pragma once

namespace Math {

class Color {
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    Color() = default;
    Color(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

    bool operator==(const Color& other) const { return r == other.r && g == other.g && b == other.b && a == other.a; }
};

inline void ClearFloat4(Color& c)
{
    c = Color(0.0f, 0.0f, 0.0f, 0.0f);
}

inline void SetFloat4(Color& c, float r, float g, float b, float a)
{
    c = Color(r, g, b, a);
}

} // namespace Math
