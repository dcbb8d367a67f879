// The texture cache: code above the renderer asks it for a file name and gets a shared, counted
// texture. The first request loads the file, later ones get the same texture while anybody holds
// it. Every texture must be released before the renderer goes, and none can be requested before it
// exists.
#pragma once

#include "core/Core_Object.h"
#include "renderer/Renderer_ITexture.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Renderer {

// The texture of that name with a new reference, created and loaded on a miss. A hit ignores the
// mipmap flag.
Core::Ptr<ITexture> GetTexture(const std::string& name, bool mipmaps);

// Live textures, for tests and tools.
std::size_t GetTextureCount();

// A new reference to every live texture: held across a change that releases all of them and asks
// for many of the same files again, so that those are found in the cache instead of loaded again.
std::vector<Core::Ptr<ITexture>> HoldLiveTextures();

} // namespace Renderer
