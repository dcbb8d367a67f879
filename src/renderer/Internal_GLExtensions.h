// OpenGL extension entry points and extension strings. The entry points are fetched through SDL
// every time a context is made current (null when the driver lacks one); extension strings are cut
// into lists of names.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

namespace Renderer {

struct ExtensionEntryPoints {
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB = nullptr;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB = nullptr;
    PFNGLSECONDARYCOLORPOINTERPROC glSecondaryColorPointer = nullptr;
    PFNGLFOGCOORDPOINTERPROC glFogCoordPointer = nullptr;
    PFNGLSECONDARYCOLORPOINTEREXTPROC glSecondaryColorPointerEXT = nullptr;
    PFNGLBINDBUFFERARBPROC glBindBufferARB = nullptr;
    PFNGLBUFFERDATAARBPROC glBufferDataARB = nullptr;
    PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB = nullptr;
    PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB = nullptr;
    PFNGLGENBUFFERSARBPROC glGenBuffersARB = nullptr;
    PFNGLMAPBUFFERARBPROC glMapBufferARB = nullptr;
    PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB = nullptr;
    // Queries, for the fill measurements only.
    PFNGLGENQUERIESARBPROC glGenQueriesARB = nullptr;
    PFNGLDELETEQUERIESARBPROC glDeleteQueriesARB = nullptr;
    PFNGLBEGINQUERYARBPROC glBeginQueryARB = nullptr;
    PFNGLENDQUERYARBPROC glEndQueryARB = nullptr;
    PFNGLGETQUERYOBJECTUIVARBPROC glGetQueryObjectuivARB = nullptr;
};

// The process-wide table.
ExtensionEntryPoints& GetExtensionEntryPoints();
// Fills the table from the current context.
void LoadExtensionEntryPoints();

// Cuts at every single space: two spaces in a row give an empty entry, a trailing space none.
// Names are limited to 255 characters.
std::vector<std::string> SplitExtensionString(const char* text);
bool ContainsExtension(const std::vector<std::string>& list, const char* name);

// The window-system extension string of the current context: the GLX string on X11; empty where
// there is none (SDL's offscreen and other EGL drivers).
std::vector<std::string> QueryWindowSystemExtensions();

} // namespace Renderer
