// Where local keyboards and mice read the machine's input: SDL by default, or a source that a test
// installs.
//
// The SDL source turns SDL's keyboard state into a Windows-style snapshot of 256 virtual keys
// (one table maps SDL scancodes to virtual-key codes; the generic Shift, Ctrl and Alt keys follow
// their left and right keys, and the mouse buttons sit at their virtual keys 1, 2, 4, 5 and 6 as
// in a Windows keyboard state). A poll only sees what the keyboard is like at that moment, so a
// press and release that both happen between two polls would be lost; the SDL source therefore
// counts the key and button presses the message pump passes through, and a reader that gives its
// own counters sees such a key as down at its next read.
#pragma once

#include "platform/PAL_Window.h"

#include <array>
#include <cstdint>

namespace Input {

// Virtual-key codes the sources and devices name.
enum : int {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_MBUTTON = 0x04,
    VK_XBUTTON1 = 0x05,
    VK_XBUTTON2 = 0x06,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_CAPITAL = 0x14,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
};

// Bits of a snapshot byte.
constexpr std::uint8_t kKeyDownBit = 0x80;
constexpr std::uint8_t kKeyToggledBit = 0x01;

// One reader's record of the presses it has seen, by virtual-key code.
using PressCounters = std::array<std::uint32_t, 256>;

struct InputSource {
    // Fills the snapshot, indexed by virtual-key code: kKeyDownBit for a key or button that is
    // down, kKeyToggledBit for Caps Lock, Num Lock and Scroll Lock when they are on. With `seen`,
    // a key pressed since that reader's last read also counts as down, and `seen` is brought up
    // to date.
    void (*readKeys)(std::uint8_t (&snapshot)[256], PressCounters* seen);
    // The cursor position in screen pixels.
    void (*readCursor)(int& x, int& y);
    // A window's client area in screen pixels; false when there is none.
    bool (*readClientArea)(PAL::WindowHandle window, int& x, int& y, int& width, int& height);
    // Moves the cursor to a screen position.
    void (*moveCursor)(int x, int y);
    void (*showCursor)(bool show);
    bool (*isCursorShowing)();
};

// The source in use. Installing one (null restores SDL's) is a test seam.
const InputSource& GetInputSource();
void SetInputSource(const InputSource* source);

// The virtual-key code of an SDL scancode; 0 for a scancode without one (or out of range).
std::uint8_t ScancodeToVirtualKey(int scancode);
// The virtual-key code of an SDL mouse button (SDL_BUTTON_LEFT ...); 0 for none.
std::uint8_t MouseButtonToVirtualKey(int button);

// Marks every press counted so far as seen by a new reader.
void CatchUpPresses(PressCounters& seen);

// Starts counting presses from the message pump (idempotent). Local devices call it.
void StartPressCounting();

} // namespace Input
