/*
 * Collects what the display and the window system offer, chooses from it, and manages the OpenGL
 * contexts this needs. Constructing an Adapter starts SDL's video, reads the display modes, then
 * opens a hidden temporary context under which extensions and framebuffer configurations are read
 * and filtered into pixel-format records. Later choices work on those stored records, and a format
 * is known by its number, where 0 means no match. Adapter holders share one adapter through a
 * file-level pointer and create it when there is none.
 */
#include "renderer/Renderer_AdapterInformation.h"
#include "platform/PAL_Window.h"

#include "renderer/Internal_CheckedCall.h"
#include "renderer/Internal_GLExtensions.h"

#include <GL/glx.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace Renderer {

// ---------------------------------------------------------------------------------------------
// Display modes

DisplayModes::DisplayModes()
{
    // SDL reports failure as a negative count, so the loop is then skipped and the table stays
    // empty.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0)
            m_modes.push_back({mode.w, mode.h, static_cast<int>(SDL_BITSPERPIXEL(mode.format)), mode.refresh_rate});
    }
    BuildTable();
}

// Takes the modes as given and does not ask SDL, so the table can be built without a display.
DisplayModes::DisplayModes(const std::vector<DisplayMode>& modes) : m_modes(modes)
{
    BuildTable();
}

// The table nests colour depth, then resolution, then a set of refresh rates, so repeated modes
// merge. Each depth and resolution is entered together with a rate, so no inner container is ever
// empty; GetClosestMode relies on this when it steps back from an end iterator.
void DisplayModes::BuildTable()
{
    for (const DisplayMode& mode : m_modes)
        m_table[mode.colorBits][{mode.width, mode.height}].insert(mode.refreshRate);
}

// Asks SDL at the time of the call and does not consult the table.
DisplayMode DisplayModes::GetCurrentDisplayMode()
{
    SDL_DisplayMode mode;
    VW_RENDERER_CHECK(SDL_GetCurrentDisplayMode(0, &mode) != 0, "SDL_GetCurrentDisplayMode",
                      "Renderer::DisplayModes::GetCurrentDisplayMode");
    return {mode.w, mode.h, static_cast<int>(SDL_BITSPERPIXEL(mode.format)), mode.refresh_rate};
}

// Settles depth, then resolution within that depth, then refresh rate within that resolution. Each
// step takes the first entry that reaches the request, or the last entry if none does. With depths
// 16 and 32, a request for 24 gives 32, and so does one for 64. An empty table hands the request
// back unchanged.
DisplayMode DisplayModes::GetClosestMode(const DisplayMode& requested) const
{
    if (m_table.empty())
        return requested;

    auto depth = m_table.lower_bound(requested.colorBits);
    if (depth == m_table.end())
        depth = std::prev(m_table.end());

    const auto& resolutions = depth->second;
    auto resolution = resolutions.end();
    for (auto it = resolutions.begin(); it != resolutions.end(); ++it) {
        const auto [width, height] = it->first;
        // A wider mode is accepted whatever its height; height counts only when the widths are
        // equal. For a request of 1024 x 768, 1024 x 600 is passed over but 1280 x 720 is taken.
        if (width > requested.width || (width == requested.width && height >= requested.height)) {
            resolution = it;
            break;
        }
    }
    if (resolution == resolutions.end())
        resolution = std::prev(resolutions.end());

    const std::set<int>& rates = resolution->second;
    auto rate = rates.lower_bound(requested.refreshRate);
    if (rate == rates.end())
        rate = std::prev(rates.end());

    // All four values come from one path through the table, so the result is a mode that was
    // really listed. FindSdlMode, which compares exactly, depends on that.
    return {resolution->first.first, resolution->first.second, depth->first, *rate};
}

// ---------------------------------------------------------------------------------------------
// Pixel-format rules

const char* const kPixelFormatExtension = "GLX_SGIX_fbconfig";
const char* const kMultisampleExtension = "GLX_ARB_multisample";

// The Adapter constructor uses this test to pick the filter and ChoosePixelFormat uses it to pick
// the chooser. Both must get the same answer, since the two choosers expect differently filtered
// lists.
bool UsesExtendedPixelFormats(const std::vector<std::string>& windowSystemExtensions)
{
    return ContainsExtension(windowSystemExtensions, kPixelFormatExtension) &&
           ContainsExtension(windowSystemExtensions, kMultisampleExtension);
}

namespace {

// The sample fields are not copied and keep their defaults; only the extended filter fills them
// in.
PixelFormat RecordOf(const FramebufferConfig& c)
{
    PixelFormat f;
    f.number = c.number;
    f.colorBits = c.colorBits;
    f.redBits = c.redBits;
    f.greenBits = c.greenBits;
    f.blueBits = c.blueBits;
    f.alphaBits = c.alphaBits;
    f.depthBits = c.depthBits;
    f.stencilBits = c.stencilBits;
    // Anything outside 1 to 3 becomes 0, the same folding that ChooseExtendedPixelFormat applies
    // to the request, so the two values can be compared directly.
    f.swapMethod = c.swapMethod >= 1 && c.swapMethod <= 3 ? c.swapMethod : 0;
    return f;
}

} // namespace

// Formats keep the numbers of their configurations, so after filtering the numbers may have gaps
// and must not be used as indexes into the result.
std::vector<PixelFormat> FilterNormalPixelFormats(const std::vector<FramebufferConfig>& configs)
{
    std::vector<PixelFormat> formats;
    for (const FramebufferConfig& c : configs) {
        if (c.doubleBuffer && c.supportOpenGL && c.drawToWindow && c.rgba && !c.generic)
            formats.push_back(RecordOf(c));
    }
    return formats;
}

std::vector<PixelFormat> FilterExtendedPixelFormats(const std::vector<FramebufferConfig>& configs,
                                                    bool multisampleSupported)
{
    std::vector<PixelFormat> formats;
    for (const FramebufferConfig& c : configs) {
        if (!(c.rgba && c.fullAcceleration && c.supportOpenGL && c.doubleBuffer))
            continue;
        PixelFormat f = RecordOf(c);
        // Without multisample support the sample fields stay at their defaults, whatever the
        // configuration reported.
        if (multisampleSupported) {
            f.samples = c.samples;
            f.multisample = c.sampleBuffers != 0;
        }
        formats.push_back(f);
    }
    return formats;
}

int ChooseNormalPixelFormat(const std::vector<PixelFormat>& formats, const PixelFormat& request)
{
    // Closest first: what falls short of the request counts most, then multisampling (the normal
    // choice never asks for it), then the distance of each size from the request.
    auto key = [&request](const PixelFormat& f) {
        // Each comparison adds 0 or 1. For a request of 24 colour, 24 depth and 8 stencil bits, a
        // 24/24/0 format has one shortfall and loses to a 32/32/8 format with none, although the
        // latter is further away in colour and depth.
        const int shortfalls = (f.colorBits < request.colorBits) + (f.depthBits < request.depthBits) +
                               (f.stencilBits < request.stencilBits);
        return std::make_tuple(shortfalls, f.multisample || f.samples > 0, std::abs(f.colorBits - request.colorBits),
                               std::abs(f.depthBits - request.depthBits),
                               std::abs(f.stencilBits - request.stencilBits), f.number);
    };
    // An empty list leaves this null and gives 0. That cannot be mistaken for a format, because
    // both listing functions number from 1. The number also ends the key, so of two otherwise
    // equal formats the lower number wins.
    const PixelFormat* best = nullptr;
    for (const PixelFormat& f : formats)
        if (!best || key(f) < key(*best))
            best = &f;
    return best ? best->number : 0;
}

// Unlike the normal choice, the requested sizes are strict minimums here: a format that misses one
// is rejected, not ranked lower. The result is 0 only when no format meets the sizes and the
// multisampling rule.
int ChooseExtendedPixelFormat(const std::vector<PixelFormat>& formats, const PixelFormat& request)
{
    auto fits = [&request](const PixelFormat& f, int swapMethod) {
        if (f.colorBits < request.colorBits || f.redBits < request.redBits || f.greenBits < request.greenBits ||
            f.blueBits < request.blueBits || f.alphaBits < request.alphaBits || f.depthBits < request.depthBits ||
            f.stencilBits < request.stencilBits)
            return false;
        if (request.multisample) {
            if (!f.multisample || f.samples < request.samples)
                return false;
        } else if (f.multisample) {
            // A request without multisampling refuses multisampled formats outright, even if
            // everything else fits.
            return false;
        }
        // "Undefined" is the last try: any swap method will do.
        return swapMethod == 3 || f.swapMethod == swapMethod;
    };
    // Everything compared here already meets the request, so the smallest key is the least excess.
    // Samples come first: for a request of 4, a format with 4 samples and 32 colour bits beats one
    // with 8 samples and 24 colour bits.
    auto key = [](const PixelFormat& f) {
        return std::make_tuple(f.samples, f.colorBits, f.depthBits, f.stencilBits, f.alphaBits, f.number);
    };
    const int requestedSwap = request.swapMethod >= 1 && request.swapMethod <= 3 ? request.swapMethod : 0;
    // The requested swap method is tried first, then 1, 2 and finally 3, which accepts any. If 2
    // is requested and the fitting formats all have 0, the first three passes find nothing and the
    // last one picks among them. The swap method alone therefore cannot make the choice fail.
    for (int swapMethod : {requestedSwap, 1, 2, 3}) {
        const PixelFormat* best = nullptr;
        for (const PixelFormat& f : formats)
            if (fits(f, swapMethod) && (!best || key(f) < key(*best)))
                best = &f;
        if (best)
            return best->number;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The window system's framebuffer configurations

namespace {

#ifndef GLX_SWAP_METHOD_OML
#define GLX_SWAP_METHOD_OML 0x8060
#define GLX_SWAP_EXCHANGE_OML 0x8061
#define GLX_SWAP_COPY_OML 0x8062
#define GLX_SWAP_UNDEFINED_OML 0x8063
#endif

// The display is taken from the current GLX context, so a context must be current during the call;
// otherwise the list comes back empty.
std::vector<FramebufferConfig> ListX11Configs()
{
    std::vector<FramebufferConfig> configs;
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return configs;
    int count = 0;
    GLXFBConfig* list = glXGetFBConfigs(display, DefaultScreen(display), &count);
    if (!list)
        return configs;
    for (int i = 0; i < count; ++i) {
        auto get = [&](int attribute) {
            // An attribute that cannot be read counts as 0, so an unknown swap method ends up as 0
            // and an unreadable caveat does not mark the configuration as slow.
            int value = 0;
            return glXGetFBConfigAttrib(display, list[i], attribute, &value) == Success ? value : 0;
        };
        FramebufferConfig c;
        // Numbering starts at 1 to keep 0 free for "no format".
        c.number = i + 1;
        // A window also needs an X visual, so a configuration without a visual ID is not counted
        // as drawable to a window.
        c.drawToWindow = (get(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) != 0 && get(GLX_VISUAL_ID) != 0;
        const int caveat = get(GLX_CONFIG_CAVEAT);
        // Only the slow caveat counts against acceleration; a non-conformant configuration is
        // still treated as accelerated. This flag and the generic one are exact opposites.
        c.fullAcceleration = caveat != GLX_SLOW_CONFIG;
        c.generic = caveat == GLX_SLOW_CONFIG;
        switch (get(GLX_SWAP_METHOD_OML)) {
        case GLX_SWAP_EXCHANGE_OML: c.swapMethod = 1; break;
        case GLX_SWAP_COPY_OML: c.swapMethod = 2; break;
        case GLX_SWAP_UNDEFINED_OML: c.swapMethod = 3; break;
        default: c.swapMethod = 0; break;
        }
        c.doubleBuffer = get(GLX_DOUBLEBUFFER) != 0;
        c.rgba = (get(GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0;
        c.colorBits = get(GLX_BUFFER_SIZE);
        c.redBits = get(GLX_RED_SIZE);
        c.greenBits = get(GLX_GREEN_SIZE);
        c.blueBits = get(GLX_BLUE_SIZE);
        c.alphaBits = get(GLX_ALPHA_SIZE);
        c.depthBits = get(GLX_DEPTH_SIZE);
        c.stencilBits = get(GLX_STENCIL_SIZE);
        c.sampleBuffers = get(GLX_SAMPLE_BUFFERS);
        c.samples = get(GLX_SAMPLES);
        configs.push_back(c);
    }
    // The array belongs to the caller of glXGetFBConfigs. Its attributes have been copied by now,
    // so nothing refers to it afterwards.
    XFree(list);
    return configs;
}

// Without an X display the one format is the current context's.
std::vector<FramebufferConfig> ListCurrentContextConfig()
{
    auto get = [](SDL_GLattr attribute) {
        int value = 0;
        SDL_GL_GetAttribute(attribute, &value);
        return value;
    };
    FramebufferConfig c;
    c.number = 1;
    c.drawToWindow = true;
    c.fullAcceleration = true;
    c.doubleBuffer = true; // the offscreen surface reports none, yet swapping works
    c.rgba = true;
    c.redBits = get(SDL_GL_RED_SIZE);
    c.greenBits = get(SDL_GL_GREEN_SIZE);
    c.blueBits = get(SDL_GL_BLUE_SIZE);
    c.alphaBits = get(SDL_GL_ALPHA_SIZE);
    // Alpha is included, as in GLX_BUFFER_SIZE on the X11 path, so four channels of 8 bits give
    // 32.
    c.colorBits = c.redBits + c.greenBits + c.blueBits + c.alphaBits;
    c.depthBits = get(SDL_GL_DEPTH_SIZE);
    c.stencilBits = get(SDL_GL_STENCIL_SIZE);
    c.sampleBuffers = get(SDL_GL_MULTISAMPLEBUFFERS);
    c.samples = get(SDL_GL_MULTISAMPLESAMPLES);
    return {c};
}

// SDL returns null for the driver name while its video is not started, which counts as not X11.
bool IsX11()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

// The SDL mode that a display mode of the table stands for.
bool FindSdlMode(const DisplayMode& mode, SDL_DisplayMode& out)
{
    // SDL's own record is needed to switch modes, as it carries the exact pixel format and driver
    // data that a DisplayMode lacks. All four values must match, and the first match wins.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode candidate;
        if (SDL_GetDisplayMode(0, i, &candidate) != 0)
            continue;
        if (candidate.w == mode.width && candidate.h == mode.height &&
            static_cast<int>(SDL_BITSPERPIXEL(candidate.format)) == mode.colorBits &&
            candidate.refresh_rate == mode.refreshRate) {
            out = candidate;
            return true;
        }
    }
    return false;
}

// A plain pointer that does not keep the adapter alive; the adapter's destructor clears it.
Adapter* g_adapter = nullptr;
int g_holderCount = 0;

} // namespace

// ---------------------------------------------------------------------------------------------
// Adapter

Adapter::Adapter()
{
    // The adapter is made before the application's window, so it starts SDL's video itself, with
    // the window class name in place.
    PAL::StartVideo();
    m_videoStarted = true;
    // Read only after video has started, because SDL lists no display modes before that.
    m_displayModes = DisplayModes();

    // Stays current until the constructor ends. The extension query and both ways of listing
    // configurations below need a current context.
    DummyRenderContext dummy;
    m_windowSystemExtensions = QueryWindowSystemExtensions();
    m_multisampleSupported = ContainsExtension(m_windowSystemExtensions, kMultisampleExtension);
    const std::vector<FramebufferConfig> configs = IsX11() ? ListX11Configs() : ListCurrentContextConfig();
    if (UsesExtendedPixelFormats(m_windowSystemExtensions))
        m_pixelFormats = FilterExtendedPixelFormats(configs, m_multisampleSupported);
    else
        m_pixelFormats = FilterNormalPixelFormats(configs);
}

Adapter::~Adapter()
{
    // CreateInstance may have put a newer adapter here, whose pointer must survive the end of the
    // older one.
    if (g_adapter == this)
        g_adapter = nullptr;
    if (m_videoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Makes a new adapter on each call and replaces the shared pointer; AdapterHolder calls it only
// when there is no adapter yet.
Core::Ptr<Adapter> Adapter::CreateInstance()
{
    g_adapter = VW_NEW(Renderer_AdapterInformation) Adapter();
    return g_adapter;
}

Core::Ptr<Adapter> Adapter::GetInstance()
{
    return g_adapter;
}

// Does the same lookup as SetFullScreen without touching the display or any window.
bool Adapter::TestFullScreen()
{
    if (m_displayModes.IsEmpty())
        return false;
    SDL_DisplayMode mode;
    return FindSdlMode(m_displayModes.GetClosestMode(m_requestedMode), mode);
}

void Adapter::SetFullScreen(bool on, SDL_Window* window)
{
    if (!window)
        return;
    if (on) {
        if (m_fullScreen || m_displayModes.IsEmpty())
            return;
        SDL_DisplayMode mode;
        if (!FindSdlMode(m_displayModes.GetClosestMode(m_requestedMode), mode))
            return;
        // The display mode goes first because SDL applies the window's stored mode when it enters
        // full screen. The flag changes only once both calls succeed, so a failed switch can be
        // tried again.
        if (SDL_SetWindowDisplayMode(window, &mode) == 0 && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0)
            m_fullScreen = true;
    } else if (m_fullScreen) {
        if (SDL_SetWindowFullscreen(window, 0) == 0)
            m_fullScreen = false;
    }
}

int Adapter::ChoosePixelFormat(const PixelFormat& request)
{
    if (UsesExtendedPixelFormats(m_windowSystemExtensions))
        return ChooseExtendedPixelFormat(m_pixelFormats, request);
    int number = 0;
    // SDL_SetError returns -1, so the second half is true whenever it runs, and it runs only when
    // the number is 0. It gives SDL an error text for a failure that did not come from SDL. The
    // extended path above returns its 0 without this check.
    VW_RENDERER_CHECK((number = ChooseNormalPixelFormat(m_pixelFormats, request)) == 0 &&
                          SDL_SetError("no pixel format matches the request") < 0,
                      "ChoosePixelFormat", "Renderer::Adapter::GetNormalPixelFormat");
    return number;
}

// The result points into the adapter's own list and must not outlive it. Null is returned for 0
// and for configurations that the filter dropped.
const PixelFormat* Adapter::FindPixelFormat(int number) const
{
    for (const PixelFormat& f : m_pixelFormats)
        if (f.number == number)
            return &f;
    return nullptr;
}

AdapterHolder::AdapterHolder()
{
    ++g_holderCount;
    m_adapter = g_adapter ? Adapter::GetInstance() : Adapter::CreateInstance();
}

AdapterHolder::~AdapterHolder()
{
    // Lowered before the pointer is released, so anything that runs during the adapter's
    // destruction already sees the smaller count.
    --g_holderCount;
    m_adapter.Reset();
}

int AdapterHolder::GetCount()
{
    return g_holderCount;
}

// ---------------------------------------------------------------------------------------------
// Contexts

DummyRenderContext::DummyRenderContext()
{
    SDL_DisplayMode desktop;
    int colorBits = 24;
    if (SDL_GetCurrentDisplayMode(0, &desktop) == 0)
        colorBits = static_cast<int>(SDL_BITSPERPIXEL(desktop.format));
    // A desktop of 24 or 32 bits asks for 8 bits per channel, a 16-bit one for 5. If the desktop
    // mode cannot be read, the starting value of 24 leads to 8.
    const int channel = colorBits >= 24 ? 8 : 5;
    // SDL reads these attributes when the window and context are created, so they must be set
    // before that. They remain in force for later windows until something sets them again.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    VW_RENDERER_CHECK((m_window = SDL_CreateWindow("", 0, 0, 100, 100, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) == nullptr,
                      "SDL_CreateWindow", "Renderer::DummyRenderContext::DummyRenderContext");
    VW_RENDERER_CHECK((m_context = SDL_GL_CreateContext(m_window)) == nullptr, "SDL_GL_CreateContext",
                      "Renderer::DummyRenderContext::DummyRenderContext");
    VW_RENDERER_CHECK(SDL_GL_MakeCurrent(m_window, m_context) != 0, "SDL_GL_MakeCurrent",
                      "Renderer::DummyRenderContext::DummyRenderContext");
    LoadExtensionEntryPoints();
}

DummyRenderContext::~DummyRenderContext()
{
    // The context is detached before it is deleted, and the window it was created for goes last.
    VW_RENDERER_CHECK(SDL_GL_MakeCurrent(m_window, nullptr) != 0, "SDL_GL_MakeCurrent",
                      "Renderer::DummyRenderContext::~DummyRenderContext");
    SDL_GL_DeleteContext(m_context);
    SDL_DestroyWindow(m_window);
}

// The window is borrowed: the destructor deletes the context but leaves the window alone. Entry
// points and extension names are not loaded until MakeCurrent.
RenderingContext::RenderingContext(SDL_Window* window) : m_window(window)
{
    VW_RENDERER_CHECK((m_context = SDL_GL_CreateContext(window)) == nullptr, "SDL_GL_CreateContext",
                      "Renderer::RenderingContext::RenderingContext");
}

RenderingContext::~RenderingContext()
{
    if (m_context) {
        VW_RENDERER_CHECK(SDL_GL_MakeCurrent(m_window, nullptr) != 0, "SDL_GL_MakeCurrent",
                          "Renderer::RenderingContext::~RenderingContext");
        SDL_GL_DeleteContext(m_context);
    }
}

// Null keeps the present window. A new window replaces it for good, so later calls and the
// destructor use the new one. The result is true whenever the function returns; failures go
// through the checks.
bool RenderingContext::MakeCurrent(SDL_Window* newWindow)
{
    if (newWindow) {
        // Detaches through the old window, so this must come before m_window is overwritten.
        VW_RENDERER_CHECK(SDL_GL_MakeCurrent(m_window, nullptr) != 0, "SDL_GL_MakeCurrent",
                          "Renderer::RenderingContext::MakeCurrent");
        m_window = newWindow;
    }
    VW_RENDERER_CHECK(SDL_GL_MakeCurrent(m_window, m_context) != 0, "SDL_GL_MakeCurrent",
                      "Renderer::RenderingContext::MakeCurrent");
    // Repeated on every call, after the context has become current, so that entry points and the
    // extension list belong to this context and not to one used earlier, such as the temporary
    // one.
    LoadExtensionEntryPoints();
    m_extensions.windowSystem = QueryWindowSystemExtensions();
    return true;
}

} // namespace Renderer
