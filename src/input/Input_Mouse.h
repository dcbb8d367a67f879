// The mouse as the rest of the system sees it: a position in the window's client area (pixels,
// origin at the bottom left, y growing upward, clamped to the area) and three buttons, 0 left,
// 1 middle, 2 right, each with a KeyState. Button numbers come from scripts and files too, so a
// number outside 0 to 2 is refused everywhere.
#pragma once

#include "input/Input_Keyboard.h"
#include "math/Math_Vector2D.h"
#include "platform/PAL_Window.h"

#include <cstdint>

namespace Input {

constexpr int kMouseButtonCount = 3;
constexpr int kMouseNetworkStateBytes = 28;

// The position part of one recorded frame; positions in screen pixels.
struct MouseChangeFrame {
    std::int32_t previousX = 0;
    std::int32_t previousY = 0;
    bool moved = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class Mouse : public Core::Object {
public:
    // Polls the machine's mouse (local mice only).
    virtual void Update() = 0;
    // Moves the cursor to a client position (y from the bottom); nothing without a window.
    virtual void SetPosition(int x, int y) = 0;
    virtual Math::Point2D GetPosition() = 0;
    virtual void GetIntegerPosition(int& x, int& y) = 0;
    virtual int GetPositionX() = 0;
    virtual int GetPositionY() = 0;
    virtual bool IsInWindow() = 0;
    virtual bool IsMoved() = 0;
    // Flags of a button; false for a number outside 0 to 2.
    virtual bool IsPressed(int button) = 0;
    virtual bool IsTriggered(int button) = 0;
    virtual bool IsDown(int button) = 0;
    virtual bool IsUp(int button) = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual bool IsCursorVisible() = 0;
    virtual void SetWindowHandle(PAL::WindowHandle window) = 0;
    virtual PAL::WindowHandle GetWindowHandle() = 0;
    // Re-reads the cursor, clears the buttons and sets the start latch.
    virtual void Reset() = 0;
    // Remote mice only: takes a received 28-byte state; any other size is ignored.
    virtual void ReadNetworkState(const void* data, int size) = 0;
    // Local mice only: the 28-byte state of this mouse (null, 0 for a remote mouse).
    virtual void WriteNetworkState(const void*& data, int& size) = 0;
    // The frame's position part, and the button change lists of the last poll. True when buttons
    // changed (lists copied out) or, without button changes, when the cursor moved.
    virtual bool GetChanges(MouseChangeFrame& frame, CodeList& buttons, KeyStateList& states) = 0;
    // Takes a recorded frame: its position, then each listed button's state. Lists of different
    // lengths, or a button number outside 0 to 2, are refused: false, nothing changed.
    virtual bool ApplyChanges(const MouseChangeFrame& frame, const CodeList& buttons, const KeyStateList& states) = 0;
};

// Creates the local mouse, remembers it as the global mouse (not counted) and returns it.
Core::Ptr<Mouse> CreateMouse();
// Creates a mouse fed only from network states; not remembered globally.
Core::Ptr<Mouse> CreateRemoteMouse();
// The global mouse; null before CreateMouse and after it is destroyed.
Mouse* GetMouse();

} // namespace Input
