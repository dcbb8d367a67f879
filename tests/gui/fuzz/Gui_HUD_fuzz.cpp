// HUD Load on arbitrary bytes: refused or loaded, never a crash, a leak or a dangling pointer;
// a loaded HUD then runs an update and saves.
#include <cstddef>
#include <cstdint>

#include "core/Core_File.h"
#include "gui/Gui_HUD.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    GUI::HUD hud;
    {
        Core::MemoryFile file(data, static_cast<int>(size));
        hud.Load(file);
    }
    hud.Update(0.016f);
    Core::MemoryFile out;
    hud.Save(out);
    hud.Clear();
    return 0;
}
