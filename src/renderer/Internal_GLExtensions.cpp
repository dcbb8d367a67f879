/*
 * Looks up OpenGL extension functions by name and turns extension strings into searchable lists.
 * The loader writes the addresses into one shared table, whose pointers are null until the first
 * load. Separately, the window-system query hands the GLX string to the splitter, and the search
 * looks for a name in such a list.
 */
#include "renderer/Internal_GLExtensions.h"

#include <GL/glx.h>
#include <SDL.h>

#include <cstring>

namespace Renderer {

ExtensionEntryPoints& GetExtensionEntryPoints()
{
    static ExtensionEntryPoints table;
    return table;
}

namespace {

template <typename F>
void Fetch(F& slot, const char* name)
{
    // Overwrites the slot even with null, so a reload keeps no address from an earlier context.
    slot = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

} // namespace

void LoadExtensionEntryPoints()
{
    ExtensionEntryPoints& t = GetExtensionEntryPoints();
    Fetch(t.glActiveTextureARB, "glActiveTextureARB");
    Fetch(t.glClientActiveTextureARB, "glClientActiveTextureARB");
    Fetch(t.glSecondaryColorPointer, "glSecondaryColorPointer");
    Fetch(t.glFogCoordPointer, "glFogCoordPointer");
    Fetch(t.glSecondaryColorPointerEXT, "glSecondaryColorPointerEXT");
    Fetch(t.glBindBufferARB, "glBindBufferARB");
    Fetch(t.glBufferDataARB, "glBufferDataARB");
    Fetch(t.glBufferSubDataARB, "glBufferSubDataARB");
    Fetch(t.glDeleteBuffersARB, "glDeleteBuffersARB");
    Fetch(t.glGenBuffersARB, "glGenBuffersARB");
    Fetch(t.glMapBufferARB, "glMapBufferARB");
    Fetch(t.glUnmapBufferARB, "glUnmapBufferARB");
    Fetch(t.glGenQueriesARB, "glGenQueriesARB");
    Fetch(t.glDeleteQueriesARB, "glDeleteQueriesARB");
    Fetch(t.glBeginQueryARB, "glBeginQueryARB");
    Fetch(t.glEndQueryARB, "glEndQueryARB");
    Fetch(t.glGetQueryObjectuivARB, "glGetQueryObjectuivARB");
}

std::vector<std::string> SplitExtensionString(const char* text)
{
    std::vector<std::string> list;
    if (!text)
        return list;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, ' ');
        const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        // A 300-character name is stored as its first 255 characters, yet p moves on by all 300,
        // so the tail does not become an entry of its own.
        list.emplace_back(p, length < 255 ? length : 255);
        p += length;
        if (*p == ' ')
            ++p;
    }
    return list;
}

bool ContainsExtension(const std::vector<std::string>& list, const char* name)
{
    // Whole names are compared, so GL_EXT_texture does not match an entry GL_EXT_texture3D.
    for (const std::string& entry : list)
        if (entry == name)
            return true;
    return false;
}

std::vector<std::string> QueryWindowSystemExtensions()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return {};
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return {};
    // A null string from GLX comes back from the splitter as an empty list.
    return SplitExtensionString(glXQueryExtensionsString(display, DefaultScreen(display)));
}

} // namespace Renderer
