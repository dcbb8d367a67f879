// The field-by-field forms of the Math values that collision records store, and the collision
// loaders' handle on the load's memory allowance.
#pragma once

#include <cstdint>

#include "math/Math_Serialization.h"

namespace Core {
class File;
} // namespace Core

namespace Collision2D {

// The collision records' names for the stored forms of the math values (math/Math_Serialization.h):
// each read is all or nothing. Their callers read field after field and test the file once.
inline void WritePoint(Core::File& file, const Math::Vector2D& point)
{
    Math::Write(file, point);
}
inline bool ReadPoint(Core::File& file, Math::Vector2D& point)
{
    return Math::Read(file, point);
}
inline void WriteLineSegment(Core::File& file, const Math::LineSegment2D& segment)
{
    Math::Write(file, segment);
}
inline bool ReadLineSegment(Core::File& file, Math::LineSegment2D& segment)
{
    return Math::Read(file, segment);
}
inline void WriteCircle(Core::File& file, const Math::Circle2D& circle)
{
    Math::Write(file, circle);
}
inline bool ReadCircle(Core::File& file, Math::Circle2D& circle)
{
    return Math::Read(file, circle);
}

// The collision loaders' handle on the load's memory allowance, which the file keeps
// (Core::File::TakeAllowance): every collision load from one file draws on the same allowance.
class LoadAllowance {
public:
    // Takes count elements of elementBytes each; fails the file and returns false when that is
    // more than remains.
    bool Take(Core::File& file, std::int64_t count, std::int64_t elementBytes, const char* what);
};

} // namespace Collision2D
