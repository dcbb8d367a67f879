// The program's one window and the message pump, on SDL2.
//
// The window is made for OpenGL drawing and keeps the operations the rest of the system expects of
// a desktop window: a fixed client size, style flags that the application and the renderer's
// full-screen switch change, a title, an icon file, and handlers that the pump calls on the main
// thread. SDL events stand in for window messages: a close request from the window system (the
// close button, WM_DELETE_WINDOW) calls the close handler and, unless it cancels, posts the quit
// message. SDL's own "quit when the last window closes" and its signal handlers are turned off;
// the quit message is ours.
//
// The quit message is an event in SDL's queue once SDL runs (before that, a flag), so the pump
// stops at it and leaves the events that arrived after it in the queue for the next pump.
//
// Input is not taken from events: the keyboard and mouse poll once per frame. The pump only shows
// every event it takes to one observer (SetEventObserver), so that the input devices can notice a
// press and release that both happen between two polls.
//
// The window class name "KEL3DRenderingWindow" becomes the X11 WM_CLASS of the window.
#pragma once

#include "core/Core_Object.h"
#include "core/Core_String.h"

#include <string_view>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace PAL {

using WindowHandle = SDL_Window*;

// The class name every window is registered under (the X11 WM_CLASS).
inline constexpr const char kWindowClassName[] = "KEL3DRenderingWindow";

class Window {
public:
    using CloseHandler = void (*)(Window* window, bool& cancel);
    using StateHandler = void (*)(Window* window);
    using SizingHandler = void (*)(Window* window, int clientWidth, int clientHeight);
    using FlagHandler = void (*)(Window* window, bool value);

    // Creates the window, hidden, with a client area of the given size, centred on the work area
    // when it is smaller than the work area both ways, else at its top-left corner. A failure to
    // create it is fatal ("Error" box).
    Window(int clientWidth, int clientHeight);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Detaches the current OpenGL context when it is this window's, then destroys the window.
    // Safe to call more than once.
    void Destory();

    void SetTitle(std::string_view title);
    const Core::String& GetTitle() const { return m_title; }
    // Stores the name, reads the icon file at a Windows-style path and sets it as the window's
    // icon. A file that cannot be read leaves the window without a new icon and returns false.
    bool SetIcon(std::string_view iconPath);
    const Core::String& GetIcon() const { return m_iconFile; }

    // Remembers the pixel-format index the renderer chose; the renderer makes the context itself.
    void SetPixelFormat(int pixelFormat);
    int GetPixelFormat() const { return m_pixelFormat; }

    void SetBorder(bool border);
    void SetMaximizeBox(bool maximizeBox);
    void SetResizable(bool resizable);
    // Applies the style flags, keeping the client size as it was.
    void ApplyStyle();
    void SetTopMost(bool topMost);
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    void SetClientSize(int width, int height);
    void GetClientSize(int& width, int& height) const;
    void SetPosition(int x, int y);
    void GetPosition(int& x, int& y) const;

    WindowHandle GetHandle() const { return m_handle; }
    void SetCloseCallback(CloseHandler handler) { m_handlers.close = handler; }

    // The window procedure: reacts to one event addressed to a window (ignored otherwise).
    static void WindowProc(const SDL_Event& event);
    // The window an SDL window belongs to, or null.
    static Window* FromHandle(WindowHandle handle);

private:
    struct Handlers {
        StateHandler minimized = nullptr;
        StateHandler maximized = nullptr;
        StateHandler restored = nullptr;
        SizingHandler sizing = nullptr;
        FlagHandler show = nullptr;
        StateHandler paint = nullptr;
        CloseHandler close = nullptr;
        StateHandler create = nullptr;
        StateHandler destroy = nullptr;
        FlagHandler activate = nullptr;
    };

    void OnClose();

    WindowHandle m_handle = nullptr;
    Core::String m_title;
    Core::String m_iconFile;
    bool m_minimizeBox = true;
    bool m_maximizeBox = true;
    bool m_caption = true;
    bool m_border = true;
    bool m_visible = false;
    bool m_resizable = true;
    Handlers m_handlers;
    int m_pixelFormat = 0;
    bool m_videoStarted = false;
};

// Starts SDL's video (counted: every start needs its SDL_QuitSubSystem) with the window class name
// and the quit behaviour above in place. Everything that starts video goes through here, because
// SDL reads the class name only when video first starts. A failure is fatal ("Error" box).
void StartVideo();

// Dispatches waiting window-system events; false once the quit message has been taken.
bool PumpMessages();
// Posts the quit message (exit code 0): the pump that reaches it returns false.
void PostQuit();

// Called with every event the pump takes, before the window procedure sees it. One observer; null
// removes it.
using EventObserver = void (*)(const SDL_Event& event);
void SetEventObserver(EventObserver observer);

} // namespace PAL
