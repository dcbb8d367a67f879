// The mouse: polled once per frame from the machine (local mode) or filled from another machine's
// network state (remote mode).
//
// Buttons move on exactly as keys do (see Internal_Keyboard.h). The start latch, set at
// construction and by Reset, ignores polls while the cursor moves or a button is held, with no
// limit, so a click that chose the previous screen does not also press something on the next.
// Presses made before the latch's first poll are forgotten there; a button pressed after it is a new
// click on the new screen, not one held over: it does not hold the latch, and the poll that lets the
// latch go reads it.
#pragma once

#include "input/Input_Mouse.h"
#include "input/Internal_InputSource.h"

#include <cstdint>

namespace Input {

class MouseImp : public Mouse {
public:
    enum Mode { ModeLocal = 0, ModeRemote = 1 };

    explicit MouseImp(int mode);
    ~MouseImp() override;

    const char* GetClassName() const override { return "Input::MouseImp"; }
    std::size_t GetSize() const override { return sizeof(MouseImp); }
    const char* GetScriptClassName() const override { return ScriptClassName; }

    void Update() override;
    void SetPosition(int x, int y) override;
    Math::Point2D GetPosition() override;
    void GetIntegerPosition(int& x, int& y) override;
    int GetPositionX() override;
    int GetPositionY() override;
    bool IsInWindow() override;
    bool IsMoved() override { return m_moved; }
    bool IsPressed(int button) override;
    bool IsTriggered(int button) override;
    bool IsDown(int button) override;
    bool IsUp(int button) override;
    void ShowCursor(bool show) override;
    bool IsCursorVisible() override;
    void SetWindowHandle(PAL::WindowHandle window) override;
    PAL::WindowHandle GetWindowHandle() override;
    void Reset() override;
    void ReadNetworkState(const void* data, int size) override;
    void WriteNetworkState(const void*& data, int& size) override;
    bool GetChanges(MouseChangeFrame& frame, CodeList& buttons, KeyStateList& states) override;
    bool ApplyChanges(const MouseChangeFrame& frame, const CodeList& buttons, const KeyStateList& states) override;

    int GetMode() const { return m_mode; }
    bool IsStartLatchSet() const { return m_startLatch; }

    // Script entries ("MouseImp").
    static const char ScriptClassName[];
    int ScriptGetPosition(lua_State* state);
    int ScriptGetPositionX(lua_State* state);
    int ScriptGetPositionY(lua_State* state);
    int ScriptIsInWindow(lua_State* state);
    int ScriptIsMoved(lua_State* state);
    int ScriptIsPressed(lua_State* state);
    int ScriptIsTriggered(lua_State* state);
    int ScriptIsDown(lua_State* state);
    int ScriptIsUp(lua_State* state);
    int ScriptIsCursorVisible(lua_State* state);

private:
    // The fields of the 28-byte network state.
    struct NetworkState {
        KeyState buttons[kMouseButtonCount];
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool inWindow = false;
        bool moved = false;
        bool cursorShowing = false;
    };

    const KeyState* FindButton(int button) const;
    // The stored position in client coordinates; false without a window or client area.
    bool ToClient(int& clientX, int& clientY, int& width, int& height) const;
    // Whether the cursor moved or a button is down, as the start latch sees it.
    bool IsStillFrameActive();
    int ScriptButtonQuery(lua_State* state, bool (MouseImp::*query)(int));

    NetworkState m_networkState;
    std::uint8_t m_networkBytes[kMouseNetworkStateBytes] = {};
    KeyState m_buttons[kMouseButtonCount];
    std::int32_t m_mode;
    std::int32_t m_previousX = 0;
    std::int32_t m_previousY = 0;
    PAL::WindowHandle m_window = nullptr;
    bool m_startLatch = true;
    bool m_latchFresh = true;  // the latch has not polled yet
    bool m_moved = false;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    CodeList m_changedButtons;
    KeyStateList m_changedStates;
    PressCounters m_seenPresses {};
};

// Test seam: forgets the cursor position that the start latch remembers for the whole process.
void ResetMouseStillFrame();

} // namespace Input
