// Input replays: the keyboard and mouse changes and the frame time of every recorded frame, and
// the recorded-frames file they are written to.
//
// Recorded-frames file (little-endian, no header): int32 frame count N, then N frames of: byte
// keyboard changed; when set, int32 code count, the codes (bytes), int32 state count, the states
// (5 bytes each: down, triggered, held, went down, released); byte mouse changed; when set, the
// same for the mouse buttons; int32 mouse x, int32 mouse y; float dt. The mouse frame's previous
// position and moved flag are not stored and read back as 0.
//
// The file holds every recorded frame, at most kMaxReplayFrames (a recording stops taking frames
// there). A count of 0 or less holds none. Replay files are outside input: a count above the
// maximum or larger than the bytes can hold, change lists of different lengths, mouse button
// numbers outside 0 to 2 and frame times that are not finite are refused.
#pragma once

#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Core {
class File;
}

namespace Brightloom {

// The most frames a recording keeps and a replay file may hold: over two hours at 60 frames a
// second. Each frame takes far more memory than its 14 bytes in the file, so the count alone
// must not decide what a load allocates.
constexpr std::int32_t kMaxReplayFrames = 1 << 19;

// One poll's change lists: virtual-key codes or mouse button numbers, with their states.
struct ReplayChangeSet {
    Input::CodeList codes;
    Input::KeyStateList states;
};

struct ReplayFrame {
    bool keyboardChanged = false;
    bool mouseChanged = false;
    Input::MouseChangeFrame mouseFrame;
    // Present exactly when the matching flag is set.
    std::optional<ReplayChangeSet> keyboardChanges;
    std::optional<ReplayChangeSet> mouseChanges;
    float dt = 0.0f;
};

void WriteReplayFrames(Core::File& file, const std::vector<ReplayFrame>& frames);
// Appends nothing and fails the file when any part is refused; otherwise replaces `frames` with
// the frames read (none for a count of 0 or less).
bool ReadReplayFrames(Core::File& file, std::vector<ReplayFrame>& frames);

} // namespace Brightloom
