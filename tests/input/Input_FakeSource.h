// An input source the tests drive by hand: which virtual keys are down, the lock keys, the cursor
// and one window's client area. Installed for the life of a FakeInput object.
#pragma once

#include "input/Internal_InputSource.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace InputTest {

struct FakeMachine {
    std::uint8_t keys[256] = {};
    int cursorX = 0;
    int cursorY = 0;
    int areaX = 100;
    int areaY = 50;
    int areaWidth = 1280;
    int areaHeight = 768;
    bool cursorShowing = true;
    int cursorMoves = 0;
    // Presses the message pump has passed through, by virtual key (Press).
    Input::PressCounters presses {};
};

inline FakeMachine g_machine;

class FakeInput {
public:
    FakeInput()
    {
        g_machine = FakeMachine();
        // The devices start from the pump's counts (Input::CatchUpPresses), so the fake's do too.
        Input::CatchUpPresses(g_machine.presses);
        Input::SetInputSource(&kSource);
    }
    ~FakeInput() { Input::SetInputSource(nullptr); }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    // Exactly these virtual keys are down.
    void Hold(std::initializer_list<int> virtualKeys)
    {
        for (std::uint8_t& key : g_machine.keys)
            key &= static_cast<std::uint8_t>(~Input::kKeyDownBit);
        for (int virtualKey : virtualKeys)
            g_machine.keys[virtualKey] |= Input::kKeyDownBit;
    }
    void ReleaseAll() { Hold({}); }
    // A press of the key that the message pump has passed through, as a quick click that went
    // down and up between two polls leaves it: a reader that gives its counters sees the key down.
    void Press(int virtualKey) { ++g_machine.presses[static_cast<std::size_t>(virtualKey)]; }
    void SetLock(int virtualKey, bool on)
    {
        if (on)
            g_machine.keys[virtualKey] |= Input::kKeyToggledBit;
        else
            g_machine.keys[virtualKey] &= static_cast<std::uint8_t>(~Input::kKeyToggledBit);
    }
    void MoveCursor(int x, int y)
    {
        g_machine.cursorX = x;
        g_machine.cursorY = y;
    }

private:
    static void ReadKeys(std::uint8_t (&snapshot)[256], Input::PressCounters* seen)
    {
        std::memcpy(snapshot, g_machine.keys, sizeof(snapshot));
        if (!seen)
            return;
        for (std::size_t key = 0; key < 256; ++key) {
            if ((*seen)[key] != g_machine.presses[key]) {
                snapshot[key] |= Input::kKeyDownBit;
                (*seen)[key] = g_machine.presses[key];
            }
        }
    }
    static void ReadCursor(int& x, int& y)
    {
        x = g_machine.cursorX;
        y = g_machine.cursorY;
    }
    static bool ReadClientArea(PAL::WindowHandle window, int& x, int& y, int& width, int& height)
    {
        if (!window)
            return false;
        x = g_machine.areaX;
        y = g_machine.areaY;
        width = g_machine.areaWidth;
        height = g_machine.areaHeight;
        return true;
    }
    static void MoveCursorTo(int x, int y)
    {
        g_machine.cursorX = x;
        g_machine.cursorY = y;
        ++g_machine.cursorMoves;
    }
    static void ShowCursor(bool show) { g_machine.cursorShowing = show; }
    static bool IsCursorShowing() { return g_machine.cursorShowing; }

    static constexpr Input::InputSource kSource = {
        &ReadKeys, &ReadCursor, &ReadClientArea, &MoveCursorTo, &ShowCursor, &IsCursorShowing,
    };
};

// A window handle for the fake source: never dereferenced.
inline PAL::WindowHandle FakeWindow()
{
    static char marker;
    return reinterpret_cast<PAL::WindowHandle>(&marker);
}

} // namespace InputTest
