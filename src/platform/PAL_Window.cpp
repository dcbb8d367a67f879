/*
 * Wraps SDL windows as Window objects and drives the program's message loop. PumpMessages drains
 * SDL's queue, passing each event first to the observer and then to WindowProc, which finds the
 * Window through a pointer stored on the SDL window and calls the matching handler. A close event
 * that no handler cancels ends in PostQuit, whose message makes PumpMessages return false. The
 * quit flag, quit event type and observer are process-wide and unlocked, while each Window holds
 * its own reference on SDL's video subsystem until Destory.
 */
#include "platform/PAL_Window.h"

#include "platform/PAL_Icon.h"
#include "platform/PAL_Platform.h"

#include "core/Core_Error.h"
#include "core/Core_ProcessState.h"

#include <SDL.h>

#include <cstdlib>

namespace PAL {

namespace {

// The constructor, FromHandle and Destory must use the same key, or events no longer find their
// Window.
constexpr const char kWindowDataName[] = "PAL::Window";

// Set when the quit message is posted while SDL's queue does not exist.
bool g_quitPosted = false;
// Stays 0 until PostQuit first needs a type, so 0 also means that no quit event was ever queued
// from here.
Uint32 g_quitEventType = 0;
EventObserver g_observer = nullptr;

// Forgets a posted quit message, so that a later loop can run again in the same process.
void ResetQuit()
{
    g_quitPosted = false;
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0 && g_quitEventType != 0)
        SDL_FlushEvent(g_quitEventType);
}
[[maybe_unused]] const bool g_quitReset = Core::RegisterStateReset(&ResetQuit);

Uint32 GetQuitEventType()
{
    if (g_quitEventType == 0) {
        // SDL returns -1 when its user event types are used up; plain SDL_QUIT then stands in,
        // which IsQuitMessage accepts as well.
        const Uint32 type = SDL_RegisterEvents(1);
        g_quitEventType = type == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_QUIT) : type;
    }
    return g_quitEventType;
}

bool IsQuitMessage(const SDL_Event& event)
{
    return event.type == SDL_QUIT || (g_quitEventType != 0 && event.type == g_quitEventType);
}

} // namespace

void StartVideo()
{
    // Otherwise SDL would queue SDL_QUIT by itself when the last window is asked to close, and a
    // close handler's cancel would have no effect.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Signals keep their default meaning; the quit message only comes from the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Read when SDL's X11 driver starts, so it must be in place before the first window.
    setenv("SDL_VIDEO_X11_WMCLASS", kWindowClassName, 1);
    BeginWin32Call("SDL_InitSubSystem", "PAL::StartVideo", __LINE__, __FILE__);
    // SDL counts these starts, so each one needs its own SDL_QuitSubSystem; Destory makes that
    // call.
    CheckWin32Call(SDL_InitSubSystem(SDL_INIT_VIDEO) != 0);
}

Window::Window(int clientWidth, int clientHeight)
{
    StartVideo();
    m_videoStarted = true;

    int x = 0;
    int y = 0;
    SDL_Rect area {};
    // Centres the window only when it is smaller than the usable area both ways, else it stays at
    // 0, 0. An 800x600 client in a 1920x1040 area starting at 0, 40 lands at x = 560 and y = 40 +
    // 220 = 260.
    if (SDL_GetDisplayUsableBounds(0, &area) == 0 && clientWidth < area.w && clientHeight < area.h) {
        x = area.x + (area.w - clientWidth) / 2;
        y = area.y + (area.h - clientHeight) / 2;
    }

    BeginWin32Call("SDL_CreateWindow", "PAL::Window::Window", __LINE__, __FILE__);
    m_handle = SDL_CreateWindow("", x, y, clientWidth, clientHeight,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    CheckWin32Call(m_handle == nullptr);
    // Stored before the create handler runs, so FromHandle already works inside it.
    SDL_SetWindowData(m_handle, kWindowDataName, this);
    if (m_handlers.create)
        m_handlers.create(this);
}

Window::~Window()
{
    Destory();
}

// A repeated call finds no handle and m_videoStarted false, so the destructor may follow an
// explicit call without giving the video reference back twice.
void Window::Destory()
{
    m_pixelFormat = 0;
    if (m_handle) {
        // Only a context current on this very window is detached; one that is current on another
        // window stays in use.
        if (SDL_GL_GetCurrentWindow() == m_handle && SDL_GL_GetCurrentContext() != nullptr) {
            BeginWin32Call("SDL_GL_MakeCurrent", "PAL::Window::Destory", __LINE__, __FILE__);
            CheckWin32Call(SDL_GL_MakeCurrent(m_handle, nullptr) != 0);
        }
        // Runs while the handle is still valid and FromHandle still finds this object.
        if (m_handlers.destroy)
            m_handlers.destroy(this);
        SDL_SetWindowData(m_handle, kWindowDataName, nullptr);
        SDL_DestroyWindow(m_handle);
        m_handle = nullptr;
    }
    if (m_videoStarted) {
        m_videoStarted = false;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // With nothing of SDL left running, let it release what it holds for the whole process
        // (its D-Bus connection among them).
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }
}

void Window::SetTitle(std::string_view title)
{
    m_title.assign(title.data(), title.size());
    if (m_handle)
        SDL_SetWindowTitle(m_handle, m_title.c_str());
}

bool Window::SetIcon(std::string_view iconPath)
{
    // The picture is read before the name changes: memory that is refused leaves both as they were.
    Core::String iconFile(iconPath);
    IconImage image;
    std::string error;
    if (!LoadIconFile(iconFile, image, error)) {
        // The window keeps the icon it had.
        Core::ReportResourceFallback(iconFile, error);
        // m_iconFile names the file last asked for, which need not be the icon on show.
        m_iconFile = std::move(iconFile);
        return false;
    }
    m_iconFile = std::move(iconFile);
    if (!m_handle)
        return false;
    // The surface borrows the pixels of image instead of copying them, so image must outlive it.
    // SDL_SetWindowIcon makes its own copy, which is why both can go afterwards.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image.pixels.data(), image.width, image.height, 32,
                                                              image.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return false;
    SDL_SetWindowIcon(m_handle, surface);
    SDL_FreeSurface(surface);
    return true;
}

void Window::SetPixelFormat(int pixelFormat)
{
    m_pixelFormat = pixelFormat;
}

void Window::SetBorder(bool border)
{
    m_border = border;
    ApplyStyle();
}

void Window::SetMaximizeBox(bool maximizeBox)
{
    m_maximizeBox = maximizeBox;
    ApplyStyle();
}

void Window::SetResizable(bool resizable)
{
    m_resizable = resizable;
    ApplyStyle();
}

void Window::ApplyStyle()
{
    if (!m_handle)
        return;
    // The minimize and maximize boxes belong to the window manager's decorations, which SDL does
    // not reach; window managers drop the maximize box of a window that cannot be resized.
    int width = 0;
    int height = 0;
    // Changing the decorations can alter the client size, so it is noted here and put back below
    // if it moved.
    SDL_GetWindowSize(m_handle, &width, &height);
    SDL_SetWindowBordered(m_handle, (m_border && m_caption) ? SDL_TRUE : SDL_FALSE);
    // A window without a border is never resizable, whatever m_resizable says.
    SDL_SetWindowResizable(m_handle, (m_border && m_resizable) ? SDL_TRUE : SDL_FALSE);
    int newWidth = 0;
    int newHeight = 0;
    SDL_GetWindowSize(m_handle, &newWidth, &newHeight);
    if (newWidth != width || newHeight != height)
        SDL_SetWindowSize(m_handle, width, height);
}

void Window::SetTopMost(bool topMost)
{
    if (m_handle)
        SDL_SetWindowAlwaysOnTop(m_handle, topMost ? SDL_TRUE : SDL_FALSE);
}

void Window::SetVisible(bool visible)
{
    m_visible = visible;
    if (!m_handle)
        return;
    if (visible)
        SDL_ShowWindow(m_handle);
    else
        SDL_HideWindow(m_handle);
}

void Window::SetClientSize(int width, int height)
{
    if (m_handle)
        SDL_SetWindowSize(m_handle, width, height);
}

void Window::GetClientSize(int& width, int& height) const
{
    width = 0;
    height = 0;
    if (m_handle)
        SDL_GetWindowSize(m_handle, &width, &height);
}

void Window::SetPosition(int x, int y)
{
    if (m_handle)
        SDL_SetWindowPosition(m_handle, x, y);
}

void Window::GetPosition(int& x, int& y) const
{
    x = 0;
    y = 0;
    if (m_handle)
        SDL_GetWindowPosition(m_handle, &x, &y);
}

Window* Window::FromHandle(WindowHandle handle)
{
    return handle ? static_cast<Window*>(SDL_GetWindowData(handle, kWindowDataName)) : nullptr;
}

void Window::OnClose()
{
    if (m_handlers.close) {
        // Starts false, so a handler that leaves it alone lets the close go on. The window itself
        // is not destroyed here; only the quit message is posted.
        bool cancel = false;
        m_handlers.close(this, cancel);
        if (cancel)
            return;
    }
    PostQuit();
}

void Window::WindowProc(const SDL_Event& event)
{
    if (event.type != SDL_WINDOWEVENT)
        return;
    // An event can outlive its window in the queue; the lookup then gives null and the event is
    // dropped.
    Window* window = FromHandle(SDL_GetWindowFromID(event.window.windowID));
    if (!window)
        return;
    const Handlers& handlers = window->m_handlers;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        window->OnClose();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (handlers.minimized)
            handlers.minimized(window);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        if (handlers.maximized)
            handlers.maximized(window);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (handlers.restored)
            handlers.restored(window);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (handlers.activate)
            handlers.activate(window, event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        if (handlers.paint)
            handlers.paint(window);
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN:
        if (handlers.show)
            handlers.show(window, event.window.event == SDL_WINDOWEVENT_SHOWN);
        break;
    // SDL sends this for every size change, those made through SetClientSize included.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (handlers.sizing)
            handlers.sizing(window, event.window.data1, event.window.data2);
        break;
    default:
        break;
    }
}

bool PumpMessages()
{
    if (g_quitPosted) {
        // Cleared on reading, so one post ends one loop and a later loop can run.
        g_quitPosted = false;
        return false;
    }
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Returns at once: the observer does not see the quit message, and events behind it stay
        // queued.
        if (IsQuitMessage(event))
            return false;
        if (g_observer)
            g_observer(event);
        Window::WindowProc(event);
    }
    return true;
}

void PostQuit()
{
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        SDL_Event event {};
        event.type = GetQuitEventType();
        event.user.code = 0;
        // A result other than 1 means the event was filtered out or refused; the flag below then
        // carries the quit to the next PumpMessages.
        if (SDL_PushEvent(&event) == 1)
            return;
    }
    g_quitPosted = true;
}

void SetEventObserver(EventObserver observer)
{
    // Replaces the previous observer; null switches observing off.
    g_observer = observer;
}

} // namespace PAL
