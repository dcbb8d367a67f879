#include "collision/Collision_RecordIO.h"

#include <string>

#include "core/Core_File.h"

namespace Collision2D {

void WritePoint(Core::File& file, const Math::Vector2D& point)
{
    file.WriteFloat(point.x);
    file.WriteFloat(point.y);
}

bool ReadPoint(Core::File& file, Math::Vector2D& point)
{
    float x = point.x;
    float y = point.y;
    file.ReadFloat(x);
    if (!file.ReadFloat(y))
        return false;
    point = Math::Vector2D(x, y);
    return true;
}

void WriteLineSegment(Core::File& file, const Math::LineSegment2D& segment)
{
    WritePoint(file, segment.a);
    WritePoint(file, segment.b);
}

bool ReadLineSegment(Core::File& file, Math::LineSegment2D& segment)
{
    Math::Vector2D a;
    Math::Vector2D b;
    ReadPoint(file, a);
    if (!ReadPoint(file, b))
        return false;
    segment.a = a;
    segment.b = b;
    return true;
}

void WriteCircle(Core::File& file, const Math::Circle2D& circle)
{
    WritePoint(file, circle.centre);
    file.WriteFloat(circle.radius);
}

bool ReadCircle(Core::File& file, Math::Circle2D& circle)
{
    Math::Vector2D centre;
    float radius = 0.0f;
    ReadPoint(file, centre);
    if (!file.ReadFloat(radius))
        return false;
    circle.centre = centre;
    circle.radius = radius;
    return true;
}

bool LoadAllowance::Take(Core::File& file, std::int64_t count, std::int64_t elementBytes, const char* what)
{
    if (file.HasFailed())
        return false;
    if (count < 0 || elementBytes < 0 || (elementBytes > 0 && count > m_remaining / elementBytes)) {
        file.Fail(std::string(what) + " of " + std::to_string(count) +
                  " entries would take more memory than a collision save may ask for");
        return false;
    }
    m_remaining -= count * elementBytes;
    return true;
}

} // namespace Collision2D
