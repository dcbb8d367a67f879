// Two switches that make a run repeatable, read from the environment once (at their first use) and
// inert when unset or not a positive number. Tests may also set them in code.
//
// - VW_FIXED_FRAME_TIME (seconds): every frame's time is exactly this value; the frame-rate lock
//   still paces the loop in real time, so the game looks the same, it only stops depending on how
//   long each frame took.
// - VW_SEED_CLOCK (milliseconds): what the seed clock returns. The board set-up, gem refills and the
//   enemies' random walk seed the framework generator from this clock, and the jukeboxes reseed it
//   from the calendar time, which becomes this value in whole seconds. A board is then a function
//   of the seed, and input at fixed frames repeats a run to the pixel.
#pragma once

#include <cstdint>
#include <optional>

namespace Varrowind {

// Seconds; 0 when the seam is off.
double GetFixedFrameTime();
// 0 or less turns the seam off.
void SetFixedFrameTime(double seconds);

// Milliseconds: VW_SEED_CLOCK when set, else the monotonic millisecond clock (wrapped to 32 bits,
// as the multimedia timer it stands in for).
std::uint32_t GetSeedClock();
// nullopt turns the seam off.
void SetSeedClock(std::optional<std::uint32_t> milliseconds);

// Whole seconds of calendar time: the seed clock's value / 1000 when the seam is on.
std::uint32_t GetCalendarSeconds();

// VW_EXIT_AFTER_FRAMES: with a positive number the game exits by itself after that many passes of
// the main loop (smoke tests of the program); 0 when unset.
int GetExitAfterFrames();

} // namespace Varrowind
