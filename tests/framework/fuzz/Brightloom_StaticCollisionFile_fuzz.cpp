// Static collision files come from outside the program: any bytes give all shapes or none, and
// nothing they say may make the reader allocate beyond what the text could describe.
#include "framework/Brightloom_StaticCollisionFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Brightloom::StaticCollisionData parsed;
    std::string error;
    const bool ok = Brightloom::ParseStaticCollision(text, parsed, error);
    if (!ok && (!parsed.segments.empty() || !parsed.circles.empty() || error.empty()))
        std::abort();
    if (parsed.segments.size() + parsed.circles.size() > size)
        std::abort();
    for (const auto& segment : parsed.segments) {
        if (!std::isfinite(segment.start.x) || !std::isfinite(segment.end.y))
            std::abort();
    }
    for (const auto& circle : parsed.circles) {
        if (!std::isfinite(circle.radius))
            std::abort();
    }
    return 0;
}
