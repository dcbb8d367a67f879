// What the renderer needs to know about the display before it has a context of its own: the
// display modes with the rule that picks the closest one, the switch into and out of full screen,
// the window-system extensions and the pixel formats with the rule that chooses one for a request.
//
// On this platform display modes come from SDL, full screen is SDL's per-window full-screen mode,
// the window-system extension list is the GLX extension string, and the pixel formats are the GLX
// framebuffer configurations of the screen (with SDL's offscreen driver, the one format SDL gives).
// The choice and filter rules work on plain lists, so they are usable without a display.
#pragma once

#include "core/Core_Object.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;

namespace Renderer {

struct DisplayMode {
    int width = 0;
    int height = 0;
    int colorBits = 0;
    int refreshRate = 0;

    bool operator==(const DisplayMode&) const = default;
};

class DisplayModes {
public:
    // Every mode SDL lists for the first display.
    DisplayModes();
    // A given list (tests, tools).
    explicit DisplayModes(const std::vector<DisplayMode>& modes);

    // The desktop's current mode.
    static DisplayMode GetCurrentDisplayMode();

    // Colour depth first (the smallest not below the request, else the largest), then the first
    // resolution not smaller than the request in (width, height) order (else the largest), then the
    // first refresh rate not below the request (else the highest). An empty table has nothing to
    // choose from: the request comes back unchanged.
    DisplayMode GetClosestMode(const DisplayMode& requested) const;

    bool IsEmpty() const { return m_table.empty(); }
    const std::vector<DisplayMode>& GetModes() const { return m_modes; }

private:
    void BuildTable();

    std::vector<DisplayMode> m_modes;
    std::map<int, std::map<std::pair<int, int>, std::set<int>>> m_table;
};

struct PixelFormat {
    int number = 0; // 1-based index in the adapter's list of formats; 0 in a request
    int colorBits = 0;
    int redBits = 0;
    int greenBits = 0;
    int blueBits = 0;
    int alphaBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    int samples = 0;
    bool multisample = false;
    int swapMethod = 0; // 0 unspecified, 1 exchange, 2 copy, 3 undefined

    bool operator==(const PixelFormat&) const = default;
};

// One framebuffer configuration as the window system describes it, before filtering.
struct FramebufferConfig {
    int number = 0;
    bool drawToWindow = false;
    bool fullAcceleration = false; // not marked slow by the driver
    bool generic = false;          // a slow fallback format, not one of the driver's own
    int swapMethod = 0;            // as PixelFormat::swapMethod
    bool supportOpenGL = true;
    bool doubleBuffer = false;
    bool rgba = false;
    int colorBits = 0;
    int redBits = 0;
    int greenBits = 0;
    int blueBits = 0;
    int alphaBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    int sampleBuffers = 0;
    int samples = 0;
};

// Names in the window-system list that stand for pixel-format enumeration and multisampling.
extern const char* const kPixelFormatExtension; // "GLX_SGIX_fbconfig"
extern const char* const kMultisampleExtension; // "GLX_ARB_multisample"

// The extended rules are used when the window-system list holds both extensions.
bool UsesExtendedPixelFormats(const std::vector<std::string>& windowSystemExtensions);
// Normal enumeration: double-buffered, OpenGL, drawing to a window, RGBA, not generic; no samples.
std::vector<PixelFormat> FilterNormalPixelFormats(const std::vector<FramebufferConfig>& configs);
// Extended enumeration: RGBA, fully accelerated, OpenGL, double-buffered; samples kept only when
// multisampling is supported.
std::vector<PixelFormat> FilterExtendedPixelFormats(const std::vector<FramebufferConfig>& configs,
                                                    bool multisampleSupported);
// The normal choice: the closest format, ignoring samples and channel sizes; 0 when the list is empty.
int ChooseNormalPixelFormat(const std::vector<PixelFormat>& formats, const PixelFormat& request);
// The extended choice: every size at least the request's, sample buffers as asked, tried with the
// request's swap method, then exchange, copy and undefined (which accepts any); 0 when none fits.
int ChooseExtendedPixelFormat(const std::vector<PixelFormat>& formats, const PixelFormat& request);

class Adapter : public Core::Object {
public:
    const char* GetClassName() const override { return "Renderer::Adapter"; }
    std::size_t GetSize() const override { return sizeof(Adapter); }
    ~Adapter() override;

    // Makes the adapter the singleton (the singleton pointer holds no reference).
    static Core::Ptr<Adapter> CreateInstance();
    static Core::Ptr<Adapter> GetInstance();

    void SetRequestedMode(const DisplayMode& mode) { m_requestedMode = mode; }
    const DisplayMode& GetRequestedMode() const { return m_requestedMode; }
    // True when the closest mode to the requested one is one the display can take.
    bool TestFullScreen();
    // Full screen is a property of a window under SDL, so the window comes along. A refused change
    // leaves the flag as it was.
    void SetFullScreen(bool on, SDL_Window* window);
    bool IsFullScreen() const { return m_fullScreen; }

    // The 1-based index of the chosen format, 0 when none fits.
    int ChoosePixelFormat(const PixelFormat& request);
    const PixelFormat* FindPixelFormat(int number) const;

    bool IsMultisampleSupported() const { return m_multisampleSupported; }
    const DisplayModes& GetDisplayModes() const { return m_displayModes; }
    const std::vector<PixelFormat>& GetPixelFormats() const { return m_pixelFormats; }
    const std::vector<std::string>& GetWindowSystemExtensions() const { return m_windowSystemExtensions; }

private:
    Adapter();

    bool m_fullScreen = false;
    bool m_multisampleSupported = false;
    DisplayModes m_displayModes;
    DisplayMode m_requestedMode{100, 100, 16, 60};
    std::vector<PixelFormat> m_pixelFormats;
    std::vector<std::string> m_windowSystemExtensions;
    bool m_videoStarted = false;
};

// Held by the rendering application: the first holder creates the adapter, the last one's release
// destroys it.
class AdapterHolder {
public:
    AdapterHolder();
    ~AdapterHolder();
    AdapterHolder(const AdapterHolder&) = delete;
    AdapterHolder& operator=(const AdapterHolder&) = delete;

    Adapter* Get() const { return m_adapter.Get(); }
    static int GetCount();

private:
    Core::Ptr<Adapter> m_adapter;
};

// A hidden 100 x 100 window with a current context, for the queries that need one.
class DummyRenderContext {
public:
    DummyRenderContext();
    ~DummyRenderContext();
    DummyRenderContext(const DummyRenderContext&) = delete;
    DummyRenderContext& operator=(const DummyRenderContext&) = delete;

    SDL_Window* GetWindow() const { return m_window; }

private:
    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
};

// The extensions of one context: its window-system list.
struct OpenGLExtensions {
    std::vector<std::string> windowSystem;
};

// The context the renderer draws with.
class RenderingContext : public Core::Object {
public:
    explicit RenderingContext(SDL_Window* window);
    ~RenderingContext() override;

    const char* GetClassName() const override { return "Renderer::RenderingContext"; }
    std::size_t GetSize() const override { return sizeof(RenderingContext); }

    // Makes the context current on its window (moved to `newWindow` first when one is given),
    // fetches the entry points again and refills the extension record.
    bool MakeCurrent(SDL_Window* newWindow = nullptr);

    const OpenGLExtensions& GetExtensions() const { return m_extensions; }
    SDL_Window* GetWindow() const { return m_window; }

private:
    OpenGLExtensions m_extensions;
    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
};

} // namespace Renderer
