// Fuzz target of Ogg Vorbis files through the decoder table: any bytes are opened as a file by
// libvorbisfile over the table's stdio callbacks, and a stream that opens is decoded whole under
// a small bound; nothing may crash, hang or keep more than the bound.
#include "audio/Sound_Buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

// The decoder opens files by name: one scratch file per process, removed at exit.
struct ScratchFile {
    std::string path = "/tmp/vw_fuzz_ogg_" + std::to_string(::getpid()) + ".ogg";
    ~ScratchFile() { std::remove(path.c_str()); }
};

constexpr std::uint64_t kDecodeBound = 1u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchFile scratch;
    static const bool ready = [] {
        LoadOggDecoderTable();
        SetSoundStaticByteLimit(kDecodeBound);
        return true;
    }();
    (void)ready;

    std::FILE* file = std::fopen(scratch.path.c_str(), "wb");
    if (!file)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written)
        return 0;

    SoundBuffer buffer;
    if (buffer.Open(scratch.path.c_str()) != SoundOk)
        return 0;
    const SoundFormat& format = buffer.GetFormat();
    if (format.channels == 0 || format.blockAlign != format.channels * 2 || format.sampleRate <= 0)
        __builtin_trap();
    if (buffer.ReadWhole() == SoundOk && buffer.GetFormat().dataSize > kDecodeBound)
        __builtin_trap();
    return 0;
}
