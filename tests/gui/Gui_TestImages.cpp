#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "gui/Gui_TestHelpers.h"

namespace GuiTest {

bool WritePng(const std::filesystem::path& path, const Picture& picture)
{
    std::filesystem::create_directories(path.parent_path());
    const std::vector<std::uint8_t> rows = picture.FileRows();
    // Rows are packed, so the stride is four bytes per pixel.
    return stbi_write_png(path.string().c_str(), picture.Width(), picture.Height(), 4, rows.data(),
                          picture.Width() * 4) != 0;
}

} // namespace GuiTest
