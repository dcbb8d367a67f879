// The field-by-field forms of the Math values that collision records store, and the memory a
// collision load may ask for beyond what its bytes pay for.
#pragma once

#include <cstdint>

#include "math/Math_Circle2D.h"
#include "math/Math_LineSegment2D.h"
#include "math/Math_Vector2D.h"

namespace Core {
class File;
} // namespace Core

namespace Collision2D {

// Field-by-field forms of the Math values in collision records.
void WritePoint(Core::File& file, const Math::Vector2D& point);
bool ReadPoint(Core::File& file, Math::Vector2D& point);
void WriteLineSegment(Core::File& file, const Math::LineSegment2D& segment);
bool ReadLineSegment(Core::File& file, Math::LineSegment2D& segment);
void WriteCircle(Core::File& file, const Math::Circle2D& circle);
bool ReadCircle(Core::File& file, Math::Circle2D& circle);

// What one load may allocate beyond what its bytes pay for: list capacities, block sizes and
// default records are not backed by bytes of the file, so a few small numbers could otherwise ask
// for gigabytes. An honest save of a game stays far below the default.
class LoadAllowance {
public:
    static constexpr std::int64_t kDefaultBytes = 256ll * 1024 * 1024;

    explicit LoadAllowance(std::int64_t bytes = kDefaultBytes) : m_remaining(bytes) {}
    // Takes count elements of elementBytes each; fails the file and returns false when that is
    // more than remains.
    bool Take(Core::File& file, std::int64_t count, std::int64_t elementBytes, const char* what);

private:
    std::int64_t m_remaining;
};

} // namespace Collision2D
