/*
 * Parses the environment into one function-local object the first time a getter or setter runs;
 * later calls read or change that same object. A setter therefore overrides the environment, and
 * altering a variable after that first call has no effect. The seed clock and the calendar seconds
 * share one stored value.
 */
#include "game/Varrowind_TestSeams.h"

#include "core/Core_System.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace Varrowind {

namespace {

// The defaults mean "off". The seed clock needs an optional because 0 is a usable clock value.
struct Seams {
    int exitAfterFrames = 0;
    double fixedFrameTime = 0.0;
    std::optional<std::uint32_t> seedClock;
};

// A positive finite number, or nothing: anything else leaves the seam off.
std::optional<double> ReadPositive(const char* variable)
{
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success.
    errno = 0;
    const double value = std::strtod(text, &end);
    // Trailing text rejects the whole value: "60fps" gives nothing, not 60.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    return value;
}

Seams& GetSeams()
{
    static Seams seams = [] {
        Seams read;
        if (std::optional<double> frames = ReadPositive("VW_EXIT_AFTER_FRAMES"); frames && *frames < 1e9)
            read.exitAfterFrames = static_cast<int>(*frames);
        if (std::optional<double> seconds = ReadPositive("VW_FIXED_FRAME_TIME"); seconds && *seconds < 10.0)
            read.fixedFrameTime = *seconds;
        // The limit is the largest 32-bit value, since converting a larger double would be
        // undefined.
        if (std::optional<double> ms = ReadPositive("VW_SEED_CLOCK"); ms && *ms <= 4294967295.0)
            read.seedClock = static_cast<std::uint32_t>(*ms);
        return read;
    }();
    return seams;
}

} // namespace

double GetFixedFrameTime()
{
    return GetSeams().fixedFrameTime;
}

void SetFixedFrameTime(double seconds)
{
    GetSeams().fixedFrameTime = seconds > 0.0 ? seconds : 0.0;
}

std::uint32_t GetSeedClock()
{
    if (const std::optional<std::uint32_t>& fixed = GetSeams().seedClock)
        return *fixed;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(Core::GetTime()));
}

void SetSeedClock(std::optional<std::uint32_t> milliseconds)
{
    GetSeams().seedClock = milliseconds;
}

int GetExitAfterFrames()
{
    return GetSeams().exitAfterFrames;
}

std::uint32_t GetCalendarSeconds()
{
    if (const std::optional<std::uint32_t>& fixed = GetSeams().seedClock)
        return *fixed / 1000u;
    return static_cast<std::uint32_t>(std::time(nullptr));
}

} // namespace Varrowind
