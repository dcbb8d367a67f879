// Icon files are outside input: any bytes must decode or be refused, never crash or over-read.
#include "platform/PAL_Icon.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (int side : {16, PAL::kDefaultIconSide, 256}) {
        PAL::IconImage image;
        std::string error;
        if (PAL::DecodeIcon(data, size, side, image, error)) {
            if (image.width < 1 || image.height < 1 || image.width > PAL::kMaxIconSide ||
                image.height > PAL::kMaxIconSide ||
                image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
                __builtin_trap();
        } else if (error.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
