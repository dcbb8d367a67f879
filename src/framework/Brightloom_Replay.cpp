/*
 * Turns a list of recorded input frames into bytes and back. The writing and reading halves mirror
 * each other field by field, with one helper on each side handling both the keyboard and the mouse
 * change lists, so a change to the layout has to be made in both. Writing checks nothing, while
 * reading checks counts, mouse buttons, list lengths and frame times as it goes and stops at the
 * first failure. The caller's list is replaced only after the last frame has passed.
 */
#include "framework/Brightloom_Replay.h"

#include "core/Core_File.h"

#include <cmath>
#include <string>

namespace Brightloom {

namespace {

// The smallest frame: two change bytes, the mouse position and dt.
constexpr std::int64_t kMinFrameBytes = 1 + 1 + 4 + 4 + 4;
// One byte for each of the five flags WriteChangeSet stores per key state; a flag added there must
// be counted here too.
constexpr std::int64_t kStateBytes = 5;

// The two lists should be equally long: each size is written as it stands, but ReadChangeSet
// refuses a pair that differs.
void WriteChangeSet(Core::File& file, const ReplayChangeSet& set)
{
    file.WriteInt32(static_cast<std::int32_t>(set.codes.size()));
    for (std::uint8_t code : set.codes)
        file.WriteByte(code);
    file.WriteInt32(static_cast<std::int32_t>(set.states.size()));
    for (const Input::KeyState& state : set.states) {
        file.WriteBool(state.down);
        file.WriteBool(state.triggered);
        file.WriteBool(state.held);
        file.WriteBool(state.wentDown);
        file.WriteBool(state.released);
    }
}

// On false, `set` may be partly filled, so the caller has to discard it. `mouse` turns on the
// button number check; keyboard codes are accepted as any byte.
bool ReadChangeSet(Core::File& file, ReplayChangeSet& set, bool mouse)
{
    std::int32_t codeCount = 0;
    if (!file.ReadCount(codeCount, 1, Input::kVirtualKeyCount, "replay code count"))
        return false;
    set.codes.resize(static_cast<std::size_t>(codeCount));
    for (std::uint8_t& code : set.codes) {
        if (!file.ReadByte(code))
            return false;
        if (mouse && code >= Input::kMouseButtonCount) {
            file.Fail("replay mouse button " + std::to_string(code) + " is outside 0 to 2");
            return false;
        }
    }
    std::int32_t stateCount = 0;
    if (!file.ReadCount(stateCount, kStateBytes, Input::kVirtualKeyCount, "replay state count"))
        return false;
    if (stateCount != codeCount) {
        // The input devices refuse such lists; a frame that cannot be played is no frame.
        file.Fail("replay change lists of different lengths");
        return false;
    }
    set.states.resize(static_cast<std::size_t>(stateCount));
    for (Input::KeyState& state : set.states) {
        if (!(file.ReadBool(state.down) && file.ReadBool(state.triggered) && file.ReadBool(state.held) &&
              file.ReadBool(state.wentDown) && file.ReadBool(state.released)))
            return false;
    }
    return true;
}

} // namespace

void WriteReplayFrames(Core::File& file, const std::vector<ReplayFrame>& frames)
{
    file.WriteInt32(static_cast<std::int32_t>(frames.size()));
    for (const ReplayFrame& frame : frames) {
        // A flag whose change set is absent is written as unchanged. A true byte is therefore
        // followed by a set, and the reader never takes the mouse position for a code count.
        const bool keyboard = frame.keyboardChanged && frame.keyboardChanges;
        file.WriteBool(keyboard);
        if (keyboard)
            WriteChangeSet(file, *frame.keyboardChanges);
        const bool mouse = frame.mouseChanged && frame.mouseChanges;
        file.WriteBool(mouse);
        if (mouse)
            WriteChangeSet(file, *frame.mouseChanges);
        file.WriteInt32(frame.mouseFrame.x);
        file.WriteInt32(frame.mouseFrame.y);
        file.WriteFloat(frame.dt);
    }
}

bool ReadReplayFrames(Core::File& file, std::vector<ReplayFrame>& frames)
{
    std::int32_t count = 0;
    if (!file.ReadInt32(count))
        return false;
    // A count of 0 or less holds no frame; any other is checked before a frame is read, and the
    // list grows by the frames actually read.
    if (count > 0 && !file.CheckCount(count, kMinFrameBytes, kMaxReplayFrames, "replay frame count"))
        return false;
    std::vector<ReplayFrame> read;
    // A count such as -3 skips the loop, and the swap below then leaves the caller with an empty
    // list.
    for (std::int32_t i = 0; i < count; ++i) {
        ReplayFrame& frame = read.emplace_back();
        if (!file.ReadBool(frame.keyboardChanged))
            return false;
        if (frame.keyboardChanged && !ReadChangeSet(file, frame.keyboardChanges.emplace(), false))
            return false;
        if (!file.ReadBool(frame.mouseChanged))
            return false;
        if (frame.mouseChanged && !ReadChangeSet(file, frame.mouseChanges.emplace(), true))
            return false;
        if (!(file.ReadInt32(frame.mouseFrame.x) && file.ReadInt32(frame.mouseFrame.y) && file.ReadFloat(frame.dt)))
            return false;
        // NaN compares false with 0, so the sign test alone would let it through; a time of
        // exactly 0 is accepted.
        if (!std::isfinite(frame.dt) || frame.dt < 0.0f) {
            file.Fail("replay frame time is not a finite time");
            return false;
        }
    }
    frames.swap(read);
    return true;
}

} // namespace Brightloom
