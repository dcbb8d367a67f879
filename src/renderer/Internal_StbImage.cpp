// The one translation unit that holds the stb_image and stb_image_resize implementations. Only
// PNG and BMP are compiled in (JPEG is libjpeg-turbo's), and no image may claim a side beyond the
// engine's cap.
#include "renderer/Renderer_Surface.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"

// The decoder's buffers are a picture's size: they come from the surface's pixel blocks.
#define STBI_MALLOC(bytes) Renderer::Surface::AllocatePixels(bytes)
#define STBI_REALLOC(block, bytes) Renderer::Surface::ReallocatePixels(block, bytes)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 8192
#include <stb/stb_image.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#pragma GCC diagnostic pop

static_assert(Renderer::kMaxImageSide == STBI_MAX_DIMENSIONS, "the decoder's cap is the engine's cap");
