// Switches of the renderer that measure frames or that trade nothing visible for speed.
//
// - Frame savings (on by default): the renderer skips OpenGL calls that would set a value OpenGL
//   already holds, and the drawers above it share state between draws, trim sprite quads to their
//   visible texels and leave out what draws no pixel. The picture is the same either way; the test
//   of the whole game's screens draws every screen with the savings off and on and compares them.
// - Fill measuring (off by default, for the benchmarks): every draw is wrapped in OpenGL queries
//   that count the fragments it shaded and the fragments it wrote, and the rasterizer finishes the
//   draws before it and then the draw itself, so that each draw's own time is known. A measured
//   frame as a whole says nothing about time: it loses what the rasterizer overlaps.
// - Frame stamps (off by default, for the benchmarks): the time of each frame's first drawing call
//   and of the end of its Present, so that one frame's time splits into its update and its
//   drawing.
//
// The switches, the meter and the stamps are process-wide (Core_ProcessState.h): one reset puts the
// savings back on, and the magnified hint, the measuring and the stamping back off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Renderer {

void SetFrameSavings(bool on);
bool AreFrameSavingsOn();

// The draws until the next call show every texel at least a pixel wide, so the first level of
// their textures is the only one sampled and the mipmaps can stay out of the sampling (which makes
// each fragment cheaper). Ignored while the savings are off. What else the drawers may use to
// spare fill (what the buffers hold, kept pictures) is the renderer's own: IRenderer.
void SetDrawsMagnified(bool magnified);
bool AreDrawsMagnified();
// The texture name the fill measures give a kept picture's draws (IRenderer::DrawKeptPicture).
extern const char* const kKeptPictureName;

// One measured draw: the texture bound to unit 0 (its file name; empty without one), the
// fragments the rasterizer shaded (every fragment the primitive covered, including those the
// alpha test then discarded; 0 where the driver has no pipeline statistics) and the fragments
// that passed every test and reached the colour buffer (an occlusion query), and the wall-clock
// time from the draw call to the end of its rasterizing, the draws before it finished.
struct DrawFill {
    std::string texture;
    std::uint64_t shaded = 0;
    std::uint64_t written = 0;
    double milliseconds = 0.0;
};

void SetFillMeasuring(bool on);
bool IsFillMeasuring();
// The draws measured since the last call, in drawing order; the list is emptied. Waits for the
// queries' results.
std::vector<DrawFill> TakeMeasuredFills();

// Seconds on the steady clock; 0 until stamped.
struct FrameStamps {
    double drawingStart = 0.0;
    double presentEnd = 0.0;
};

void SetFrameStamping(bool on);
// The stamps of the last frame that presented.
FrameStamps GetLastFrameStamps();
// Seconds on the clock the stamps use.
double StampClock();

} // namespace Renderer
