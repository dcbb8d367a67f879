// The image-loading entry over arbitrary bytes: the same bytes as a decodable name (decoder, then
// the raw reader when the decoder refuses them) and as any other name (raw reader only). Nothing
// may crash or allocate beyond the caps, and every result is a consistent surface.
#include "renderer/Renderer_Surface.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* name : {"fuzz.png", "fuzz.raw"}) {
        Renderer::Surface surface(name, data, size);
        const std::size_t bytes = static_cast<std::size_t>(surface.GetWidth()) * surface.GetHeight() * 4;
        if (surface.GetWidth() < 1 || surface.GetHeight() < 1 || bytes > Renderer::kMaxImageBytes)
            std::abort();
        // Touch the last byte: the pixel vector must hold the whole image.
        volatile std::uint8_t last = surface.GetPixels()[bytes - 1];
        (void)last;
    }
    return 0;
}
