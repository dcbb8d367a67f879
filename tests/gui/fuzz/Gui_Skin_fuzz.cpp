// The ".gui" skin layout reader, and a skin image loaded from saved bytes, on arbitrary bytes:
// the first byte chooses which. Neither may crash, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Core_File.h"
#include "gui/Gui_GuiImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    Core::MemoryFile file(data + 1, static_cast<int>(size - 1));
    if (data[0] & 1) {
        Core::Ptr<GUI::GuiImage> image(VW_NEW(Fuzz) GUI::GuiImage());
        image->Load(file);
        image->SetState(1);
        image->SetWidth(50.0f);
    } else {
        std::vector<GUI::SkinState> states;
        std::string error;
        if (GUI::ReadSkinStates(file, states, error) && (states.empty() || !error.empty()))
            __builtin_trap();
    }
    return 0;
}
