// The text files that hold a layer's walls, borders and obstacles: a title word, the number of
// line segments, the segment records, a second title word, the number of circles and the circle
// records. A segment record is "x1 c y1 c x2 c y2 c z c id", a circle record "x c y c radius c z
// c id", where each c is any one non-space character (a comma in the game's files).
//
// The files come from outside the program, so the whole file is parsed before a single shape is
// made: a file that fails anywhere gives no shapes and an error naming the record that failed.
#pragma once

#include "math/Math_Vector2D.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Brightloom {

struct StaticCollisionSegmentRecord {
    Math::Vector2D start;
    Math::Vector2D end;
    std::uint8_t zGroup = 0;
    std::uint32_t userId = 0;
};

struct StaticCollisionCircleRecord {
    Math::Vector2D centre;
    float radius = 0.0f;
    std::uint8_t zGroup = 0;
    std::uint32_t userId = 0;
};

struct StaticCollisionData {
    std::vector<StaticCollisionSegmentRecord> segments;
    std::vector<StaticCollisionCircleRecord> circles;
};

// The largest file the reader takes: the game's files are a few kilobytes.
inline constexpr std::int64_t kMaxStaticCollisionFileBytes = 16 * 1024 * 1024;

// Parses the text of a whole file. On failure `out` is left empty and `error` says what failed.
bool ParseStaticCollision(std::string_view text, StaticCollisionData& out, std::string& error);

// Reads and parses the file at a Windows-style path (converted at the system boundary).
bool ReadStaticCollisionFile(const std::string& path, StaticCollisionData& out, std::string& error);

} // namespace Brightloom
