/*
 * Tracks the cursor and the left, middle and right buttons for C++ callers and Lua scripts. In
 * local mode Update reads both from the input source once the start latch lets polls through; in
 * remote mode ReadNetworkState fills the same button states. m_x and m_y are screen pixels with y
 * going down, and GetIntegerPosition turns them into window coordinates with y going up from the
 * bottom, which is also what WriteNetworkState sends. Without a window a local mouse reports
 * position 0, 0.
 */
#include "input/Internal_Mouse.h"

#include "core/Core_ProcessState.h"
#include "core/Core_Bytes.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "math/Math_ScriptValues.h"

#include <lua.hpp>

#include <algorithm>
#include <iterator>

namespace Input {

namespace {

// Virtual keys of the buttons 0 left, 1 middle, 2 right.
constexpr int kButtonVirtualKeys[kMouseButtonCount] = {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};

Mouse* g_mouse = nullptr;

// The start latch's one remembered cursor position, for the whole process.
struct StillFrame {
    bool remembered = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
};
StillFrame g_stillFrame;
// The variable exists only so that static initialization makes this call, which hands the reset
// function to Core; nothing reads it.
[[maybe_unused]] const bool g_stillFrameReset = Core::RegisterStateReset(&ResetMouseStillFrame);

int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// Packs a state into five bytes, in the order that ReadKeyState expects, so both must change
// together. Three buttons take bytes 0 to 14 of the network block; button 2 starts at byte 10.
void WriteKeyState(std::uint8_t* target, const KeyState& state)
{
    target[0] = state.down;
    target[1] = state.triggered;
    target[2] = state.held;
    target[3] = state.wentDown;
    target[4] = state.released;
}

KeyState ReadKeyState(const std::uint8_t* source)
{
    KeyState state;
    state.down = source[0] != 0;
    state.triggered = source[1] != 0;
    state.held = source[2] != 0;
    state.wentDown = source[3] != 0;
    state.released = source[4] != 0;
    return state;
}

} // namespace

void ResetMouseStillFrame()
{
    g_stillFrame = StillFrame();
}

MouseImp::MouseImp(int mode)
    : m_mode(mode)
{
    if (m_mode == ModeLocal) {
        StartPressCounting();
        CatchUpPresses(m_seenPresses);
    }
    // Starting the previous position at the current one keeps the first poll from reporting a move
    // from some unrelated point.
    GetInputSource().readCursor(m_x, m_y);
    m_previousX = m_x;
    m_previousY = m_y;
}

MouseImp::~MouseImp()
{
    // The global mouse must not outlive the object it names.
    if (g_mouse == this)
        g_mouse = nullptr;
}

const KeyState* MouseImp::FindButton(int button) const
{
    if (button < 0 || button >= kMouseButtonCount)
        return nullptr;
    return &m_buttons[button];
}

// Tells Update whether to ignore this poll. Update does not read the cursor while the latch holds,
// so m_x and m_y are normally still those from Reset. If the remembered position is (100, 50) and
// the mouse is at (300, 50), this poll is ignored and (300, 50) remembered; the next one finds no
// difference and goes on to the buttons.
bool MouseImp::IsStillFrameActive()
{
    std::uint8_t snapshot[256];
    if (m_latchFresh) {
        // The presses made so far belong to the screen that went: the click that chose the next
        // one, and any made while it was being built. They are forgotten.
        m_latchFresh = false;
        // Only the counters matter here; the snapshot is filled again before it is used.
        GetInputSource().readKeys(snapshot, &m_seenPresses);
    }
    if (!g_stillFrame.remembered) {
        g_stillFrame.remembered = true;
        g_stillFrame.x = m_x;
        g_stillFrame.y = m_y;
    }
    const bool moved = g_stillFrame.x != m_x || g_stillFrame.y != m_y;
    g_stillFrame.x = m_x;
    g_stillFrame.y = m_y;
    if (moved)
        return true;
    // A button pressed since is a new click on this screen, not one held from the last: it does not
    // hold the latch, and the poll that follows reads it (its press stays unseen until then).
    PressCounters seen = m_seenPresses;
    // Reading with a copy leaves m_seenPresses alone. If it holds 4 for the left button and the
    // copy comes back with 5, the button was pressed since, and Update will still find that press.
    GetInputSource().readKeys(snapshot, &seen);
    for (int virtualKey : kButtonVirtualKeys) {
        const bool pressedSince = seen[virtualKey] != m_seenPresses[virtualKey];
        if (!pressedSince && (snapshot[virtualKey] & kKeyDownBit))
            return true;
    }
    return false;
}

void MouseImp::Update()
{
    if (m_mode == ModeRemote)
        return;
    if (m_startLatch) {
        if (IsStillFrameActive())
            return;
        m_startLatch = false;
    }

    m_changedButtons.clear();
    m_changedStates.clear();

    GetInputSource().readCursor(m_x, m_y);
    // The comparison must come before the previous position is overwritten, or no move would ever
    // show.
    m_moved = m_x != m_previousX || m_y != m_previousY;
    m_previousX = m_x;
    m_previousY = m_y;

    std::uint8_t snapshot[256];
    GetInputSource().readKeys(snapshot, &m_seenPresses);
    // Once one button is active, every button after it in the order left, middle, right is listed.
    bool active = false;
    // If only the middle button is down, buttons 1 and 2 are listed, the right one with its idle
    // state; with the left one down, all three are.
    for (int button = 0; button < kMouseButtonCount; ++button) {
        KeyState& state = m_buttons[button];
        if (UpdateKeyState(state, (snapshot[kButtonVirtualKeys[button]] & kKeyDownBit) != 0))
            active = true;
        if (active) {
            m_changedButtons.push_back(static_cast<std::uint8_t>(button));
            m_changedStates.push_back(state);
        }
    }
}

// Gives the cursor relative to the client area's top left corner, y still going down and not
// clamped. True promises a width and height of at least 1, which the callers' clamps to width - 1
// and height - 1 rely on.
bool MouseImp::ToClient(int& clientX, int& clientY, int& width, int& height) const
{
    int areaX = 0;
    int areaY = 0;
    if (!m_window || !GetInputSource().readClientArea(m_window, areaX, areaY, width, height))
        return false;
    clientX = m_x - areaX;
    clientY = m_y - areaY;
    return width > 0 && height > 0;
}

void MouseImp::SetPosition(int x, int y)
{
    int areaX = 0;
    int areaY = 0;
    int width = 0;
    int height = 0;
    if (m_mode == ModeRemote || !m_window || !GetInputSource().readClientArea(m_window, areaX, areaY, width, height))
        return;
    // Positions come from saved games too: keep them inside the client area, as polls do.
    x = std::clamp(x, 0, std::max(width - 1, 0));
    // std::max keeps the upper bound from falling below 0 for an empty area, since std::clamp
    // requires a low bound that is not above the high one.
    y = std::clamp(y, 0, std::max(height - 1, 0));
    const int screenX = areaX + x;
    // y counts from the bottom. With the area's top at 200 and a height of 600, y = 0 goes to
    // screen row 799 and y = 599 to row 200.
    const int screenY = areaY + (height - 1 - y);
    GetInputSource().moveCursor(screenX, screenY);
    // Storing the position here lets queries agree before the next poll. The previous position is
    // left alone, so that poll can still report the jump as a move.
    m_x = screenX;
    m_y = screenY;
}

// A cursor outside the window is pulled to its nearest edge, so the result alone cannot tell
// inside from outside; IsInWindow can. A remote mouse returns the received numbers unchanged.
void MouseImp::GetIntegerPosition(int& x, int& y)
{
    if (m_mode == ModeRemote) {
        x = m_networkState.x;
        y = m_networkState.y;
        return;
    }
    x = 0;
    y = 0;
    int clientX = 0;
    int clientY = 0;
    int width = 0;
    int height = 0;
    if (!ToClient(clientX, clientY, width, height))
        return;
    x = Clamp(clientX, 0, width - 1);
    // The flip matches SetPosition: with a height of 600, client row 10 becomes 589.
    y = Clamp(height - 1 - clientY, 0, height - 1);
}

Math::Point2D MouseImp::GetPosition()
{
    int x = 0;
    int y = 0;
    GetIntegerPosition(x, y);
    return Math::Point2D(static_cast<float>(x), static_cast<float>(y));
}

int MouseImp::GetPositionX()
{
    int x = 0;
    int y = 0;
    GetIntegerPosition(x, y);
    return x;
}

int MouseImp::GetPositionY()
{
    int x = 0;
    int y = 0;
    GetIntegerPosition(x, y);
    return y;
}

bool MouseImp::IsInWindow()
{
    if (m_mode == ModeRemote)
        return m_networkState.inWindow;
    int clientX = 0;
    int clientY = 0;
    int width = 0;
    int height = 0;
    if (!ToClient(clientX, clientY, width, height))
        return false;
    return clientX >= 0 && clientX < width && clientY >= 0 && clientY < height;
}

bool MouseImp::IsPressed(int button)
{
    const KeyState* state = FindButton(button);
    return state && state->down;
}

bool MouseImp::IsTriggered(int button)
{
    const KeyState* state = FindButton(button);
    return state && state->triggered;
}

bool MouseImp::IsDown(int button)
{
    const KeyState* state = FindButton(button);
    return state && state->wentDown;
}

bool MouseImp::IsUp(int button)
{
    const KeyState* state = FindButton(button);
    return state && state->released;
}

void MouseImp::ShowCursor(bool show)
{
    if (m_mode == ModeRemote)
        return;
    GetInputSource().showCursor(show);
}

bool MouseImp::IsCursorVisible()
{
    if (m_mode == ModeRemote)
        return m_networkState.cursorShowing;
    return GetInputSource().isCursorShowing();
}

void MouseImp::SetWindowHandle(PAL::WindowHandle window)
{
    if (m_mode == ModeRemote)
        return;
    m_window = window;
}

PAL::WindowHandle MouseImp::GetWindowHandle()
{
    return m_mode == ModeRemote ? nullptr : m_window;
}

// Drops the button states and takes the current cursor position as the starting point, so the jump
// from the old one is not a move. A remote mouse keeps what it last received.
void MouseImp::Reset()
{
    if (m_mode == ModeRemote)
        return;
    m_moved = false;
    GetInputSource().readCursor(m_x, m_y);
    m_previousX = m_x;
    m_previousY = m_y;
    for (KeyState& state : m_buttons)
        state = KeyState();
    m_startLatch = true;
    // Makes the next latched poll discard the presses counted up to then.
    m_latchFresh = true;
}

// Unlike the keyboard's version, this keeps the earlier state when the data is null or not exactly
// the expected size. Bytes 0 to 14 hold the buttons, 16 to 19 x, 20 to 23 y, and 24 to 26 the
// three flags.
void MouseImp::ReadNetworkState(const void* data, int size)
{
    if (m_mode != ModeRemote || !data || size != kMouseNetworkStateBytes)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::copy(bytes, bytes + kMouseNetworkStateBytes, m_networkBytes);
    NetworkState state;
    for (int button = 0; button < kMouseButtonCount; ++button)
        state.buttons[button] = ReadKeyState(bytes + 5 * button);
    state.x = Core::LoadLittleEndianInt32(bytes + 16);
    state.y = Core::LoadLittleEndianInt32(bytes + 20);
    state.inWindow = bytes[24] != 0;
    state.moved = bytes[25] != 0;
    state.cursorShowing = bytes[26] != 0;
    m_networkState = state;
    m_moved = state.moved;
    // The button queries read m_buttons in both modes, so the received states are copied there
    // too.
    for (int button = 0; button < kMouseButtonCount; ++button)
        m_buttons[button] = state.buttons[button];
}

// data points into this object, so it lasts until the next write or the end of the mouse.
void MouseImp::WriteNetworkState(const void*& data, int& size)
{
    data = nullptr;
    size = 0;
    if (m_mode == ModeRemote)
        return;
    NetworkState state;
    for (int button = 0; button < kMouseButtonCount; ++button)
        state.buttons[button] = m_buttons[button];
    state.cursorShowing = IsCursorVisible();
    state.inWindow = IsInWindow();
    state.moved = IsMoved();
    GetIntegerPosition(state.x, state.y);
    m_networkState = state;

    // Clearing first keeps bytes the layout does not use, such as byte 15, at zero.
    std::fill(std::begin(m_networkBytes), std::end(m_networkBytes), std::uint8_t {0});
    for (int button = 0; button < kMouseButtonCount; ++button)
        WriteKeyState(m_networkBytes + 5 * button, state.buttons[button]);
    Core::StoreLittleEndian32(state.x, m_networkBytes + 16);
    Core::StoreLittleEndian32(state.y, m_networkBytes + 20);
    m_networkBytes[24] = state.inWindow;
    m_networkBytes[25] = state.moved;
    m_networkBytes[26] = state.cursorShowing;
    data = m_networkBytes;
    size = kMouseNetworkStateBytes;
}

// frame is filled in any case. For a move without button activity the result is true but buttons
// and states are not written, so a caller that reuses its lists must empty them first.
bool MouseImp::GetChanges(MouseChangeFrame& frame, CodeList& buttons, KeyStateList& states)
{
    frame.previousX = m_previousX;
    frame.previousY = m_previousY;
    frame.moved = m_moved;
    frame.x = m_x;
    frame.y = m_y;
    if (m_changedButtons.empty())
        return m_moved;
    buttons = m_changedButtons;
    states = m_changedStates;
    return true;
}

bool MouseImp::ApplyChanges(const MouseChangeFrame& frame, const CodeList& buttons, const KeyStateList& states)
{
    if (buttons.size() != states.size())
        return false;
    // All button numbers are checked before anything changes, so a refused frame leaves the mouse
    // as it was and m_buttons is not indexed out of range.
    for (std::uint8_t button : buttons) {
        if (button >= kMouseButtonCount)
            return false;
    }
    m_x = frame.x;
    m_y = frame.y;
    // The move is worked out against this object's own last position; frame.moved is not used.
    m_moved = m_x != m_previousX || m_y != m_previousY;
    m_previousX = m_x;
    m_previousY = m_y;
    for (KeyState& state : m_buttons)
        state = KeyState();
    // Buttons that are not listed stay idle from the loop above.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        m_buttons[buttons[i]] = states[i];
    return true;
}

// Script entries ----------------------------------------------------------------------------

const char MouseImp::ScriptClassName[] = "MouseImp";

namespace {
const Core::ScriptMethodRecord<MouseImp> kMouseScriptMethods[] = {
    {"GetPosition", &MouseImp::ScriptGetPosition},
    {"GetPositionX", &MouseImp::ScriptGetPositionX},
    {"GetPositionY", &MouseImp::ScriptGetPositionY},
    {"IsInWindow", &MouseImp::ScriptIsInWindow},
    {"IsMoved", &MouseImp::ScriptIsMoved},
    {"IsPressed", &MouseImp::ScriptIsPressed},
    {"IsTriggered", &MouseImp::ScriptIsTriggered},
    {"IsDown", &MouseImp::ScriptIsDown},
    {"IsUp", &MouseImp::ScriptIsUp},
    {"IsCursorVisible", &MouseImp::ScriptIsCursorVisible},
    {nullptr, nullptr},
};
const Core::ScriptClass<MouseImp> kMouseScriptClass(MouseImp::ScriptClassName, kMouseScriptMethods);
} // namespace

// Shared body of the button queries; without arguments the script gets no value rather than false.
int MouseImp::ScriptButtonQuery(lua_State* state, bool (MouseImp::*query)(int))
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // A number outside 0 to 2 answers false (FindButton).
    return Core::PushScriptBoolean(state, (this->*query)(Core::CheckScriptInteger(state, 1)));
}

int MouseImp::ScriptGetPosition(lua_State* state)
{
    int x = 0;
    int y = 0;
    GetIntegerPosition(x, y);
    return Math::PushScriptPoint(state, Math::Point2D(static_cast<float>(x), static_cast<float>(y)));
}

int MouseImp::ScriptGetPositionX(lua_State* state)
{
    lua_pushnumber(state, GetPositionX());
    return 1;
}

int MouseImp::ScriptGetPositionY(lua_State* state)
{
    lua_pushnumber(state, GetPositionY());
    return 1;
}

int MouseImp::ScriptIsInWindow(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsInWindow());
}

int MouseImp::ScriptIsMoved(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsMoved());
}

int MouseImp::ScriptIsPressed(lua_State* state)
{
    return ScriptButtonQuery(state, &MouseImp::IsPressed);
}

int MouseImp::ScriptIsTriggered(lua_State* state)
{
    return ScriptButtonQuery(state, &MouseImp::IsTriggered);
}

int MouseImp::ScriptIsDown(lua_State* state)
{
    return ScriptButtonQuery(state, &MouseImp::IsDown);
}

int MouseImp::ScriptIsUp(lua_State* state)
{
    return ScriptButtonQuery(state, &MouseImp::IsUp);
}

int MouseImp::ScriptIsCursorVisible(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsCursorVisible());
}

// Free functions ----------------------------------------------------------------------------

Core::Ptr<Mouse> CreateMouse()
{
    Core::Ptr<Mouse> mouse(VW_NEW(Internal_Mouse) MouseImp(MouseImp::ModeLocal));
    // The global pointer follows the newest local mouse and does not own it; the caller's Ptr
    // keeps it alive.
    g_mouse = mouse.Get();
    return mouse;
}

// Leaves g_mouse alone, so GetMouse does not return a remote mouse.
Core::Ptr<Mouse> CreateRemoteMouse()
{
    return Core::Ptr<Mouse>(VW_NEW(Internal_Mouse) MouseImp(MouseImp::ModeRemote));
}

Mouse* GetMouse()
{
    return g_mouse;
}

} // namespace Input
