// Fuzz target of the recorded-frames reader: whatever the bytes, the read ends good or failed
// with the frames untouched, and frames that were taken write and read back to the same count.
#include "core/Core_File.h"
#include "framework/Brightloom_Replay.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20))
        return 0;
    Core::MemoryFile input(data, static_cast<int>(size));
    std::vector<Brightloom::ReplayFrame> frames(1);
    if (!Brightloom::ReadReplayFrames(input, frames)) {
        if (frames.size() != 1 || !input.HasFailed())
            std::abort();
        return 0;
    }
    Core::MemoryFile again;
    Brightloom::WriteReplayFrames(again, frames);
    Core::MemoryFile reader(again.GetBuffer().GetData(), again.GetBuffer().GetSize());
    std::vector<Brightloom::ReplayFrame> read;
    if (!Brightloom::ReadReplayFrames(reader, read) || read.size() != frames.size())
        std::abort();
    return 0;
}
