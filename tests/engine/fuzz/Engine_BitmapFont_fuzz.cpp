// Fuzz target of the ".fbf" font reader: whatever the bytes, reading either refuses them or gives
// metrics that measuring and laying out text can use without a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Core_File.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Engine_Mesh.h"
#include "engine/Engine_Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Core::MemoryFile file(data, static_cast<int>(size));
    Engine::FontMetrics metrics;
    Engine::ReadFontMetrics(file, metrics);

    // The tail of the input doubles as text, so odd bytes reach the measuring and layout code.
    const std::size_t textLength = size < 64 ? size : 64;
    const std::string_view text(reinterpret_cast<const char*>(data) + (size - textLength), textLength);
    float width = 0.0f, height = 0.0f;
    Engine::MeasureString(metrics, text, width, height);
    Engine::MeasureString(metrics, "AB\n\r\t x\x7f\xff", width, height);

    std::array<Engine::GlyphTexCoords, Engine::kFontGlyphCount> coords;
    Engine::BuildGlyphTexCoords(metrics, 512.0f, coords);
    Core::Ptr<Engine::Mesh> mesh(VW_NEW(Engine_BitmapFont_fuzz) Engine::Mesh());
    Engine::LayoutText(metrics, coords, text, *mesh);
    return 0;
}
