// Fuzz target of the sound object's, the jukebox's and the playlist's Loads: the first byte picks
// the class, the rest is read as one object reference of it. Without a sound engine nothing is
// played; what is exercised is the reading and the checks of what a save claims. An accepted
// object saves and loads again.
#include "core/Core_File.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Sound.h"

#include <cstddef>
#include <cstdint>

namespace {

template <typename T>
void LoadAndSaveAgain(const std::uint8_t* data, std::size_t size)
{
    Core::MemoryFile file(data, static_cast<int>(size));
    T* object = file.ReadObject<T>();
    if (file.HasFailed() || !object)
        return;
    Core::MemoryFile again;
    again.WriteObject(object);
    const Core::ByteBuffer& bytes = again.GetBuffer();
    Core::MemoryFile reread(bytes.GetData(), bytes.GetSize());
    reread.ReadObject<T>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    switch (data[0] % 3) {
    case 0:
        LoadAndSaveAgain<Brightloom::Sound>(data + 1, size - 1);
        break;
    case 1:
        LoadAndSaveAgain<Brightloom::JukeBox>(data + 1, size - 1);
        break;
    default:
        LoadAndSaveAgain<Brightloom::Playlist>(data + 1, size - 1);
        break;
    }
    return 0;
}
