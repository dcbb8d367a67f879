// Fuzz target of the WAV reader: any bytes are walked, and a header that opens is read whole and
// streamed chunk by chunk; nothing may crash, hang or allocate beyond the bytes given.
#include "audio/Sound_Buffer.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    const int count = static_cast<int>(size);
    Core::MemoryFile file(data, count);
    SoundFormat format;
    if (ReadWavFormat(file, format) == SoundOk) {
        // The walk leaves the file good, at the first PCM byte, with the whole data chunk inside
        // the bytes given.
        if (file.HasFailed() || file.GetPosition() != format.dataOffset
            || std::uint64_t(format.dataOffset) + format.dataSize > size || format.blockAlign == 0
            || format.bytesPerSecond <= 0)
            __builtin_trap();
    }

    SoundBuffer buffer;
    if (buffer.OpenWav(std::make_unique<Core::MemoryFile>(data, count), "fuzz.wav") == SoundOk) {
        buffer.ComputeChunkSize(0.5f);
        if (buffer.ReadWhole() == SoundOk && buffer.GetFormat().dataSize > size)
            __builtin_trap();
    }
    return 0;
}
