/*
 * Turns SDL and X11 input into snapshots indexed by Windows virtual-key code, behind a replaceable
 * table of functions. A snapshot merges three things: the keys SDL reports as held, the pointer
 * buttons, and presses counted from events since the reader's last look, so that a tap shorter
 * than the polling interval still shows. The counters are shared, but each reader passes in its
 * own record of what it has seen, so one reader doesn't use up another's presses. Counting begins
 * with StartPressCounting; before that, snapshots rest on the current state alone. SDL's key state
 * moves on only as events are pumped.
 */
#include "input/Internal_InputSource.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstring>

namespace Input {

namespace {

// SDL scancode -> Windows virtual-key code, for the keys of a PC keyboard. Scancodes are key
// positions, so the keypad always gives the keypad keys (Windows gives navigation keys with Num
// Lock off; the characters of keypad keys still follow Num Lock, see GetKeyAsChar).
struct ScancodeEntry {
    SDL_Scancode scancode;
    std::uint8_t virtualKey;
};

// Several scancodes may share one virtual key: the main and the keypad Enter both give 0x0D.
// Readers therefore have to combine their states rather than let the last one win.
constexpr ScancodeEntry kScancodeEntries[] = {
    {SDL_SCANCODE_RETURN, 0x0D}, {SDL_SCANCODE_ESCAPE, 0x1B}, {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09}, {SDL_SCANCODE_SPACE, 0x20},
    {SDL_SCANCODE_MINUS, 0xBD}, {SDL_SCANCODE_EQUALS, 0xBB}, {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD}, {SDL_SCANCODE_BACKSLASH, 0xDC}, {SDL_SCANCODE_NONUSHASH, 0xDC},
    {SDL_SCANCODE_SEMICOLON, 0xBA}, {SDL_SCANCODE_APOSTROPHE, 0xDE}, {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_COMMA, 0xBC}, {SDL_SCANCODE_PERIOD, 0xBE}, {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C}, {SDL_SCANCODE_SCROLLLOCK, 0x91}, {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, 0x2D}, {SDL_SCANCODE_HOME, 0x24}, {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E}, {SDL_SCANCODE_END, 0x23}, {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_RIGHT, 0x27}, {SDL_SCANCODE_LEFT, 0x25}, {SDL_SCANCODE_DOWN, 0x28}, {SDL_SCANCODE_UP, 0x26},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90}, {SDL_SCANCODE_KP_DIVIDE, 0x6F}, {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_MINUS, 0x6D}, {SDL_SCANCODE_KP_PLUS, 0x6B}, {SDL_SCANCODE_KP_ENTER, 0x0D},
    {SDL_SCANCODE_KP_PERIOD, 0x6E}, {SDL_SCANCODE_KP_COMMA, 0x6C},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, {SDL_SCANCODE_APPLICATION, 0x5D}, {SDL_SCANCODE_MENU, 0x5D},
    {SDL_SCANCODE_EXECUTE, 0x2B}, {SDL_SCANCODE_HELP, 0x2F}, {SDL_SCANCODE_SELECT, 0x29},
    {SDL_SCANCODE_CANCEL, 0x03}, {SDL_SCANCODE_CLEAR, 0x0C}, {SDL_SCANCODE_KP_CLEAR, 0x0C},
    {SDL_SCANCODE_SLEEP, 0x5F},
    {SDL_SCANCODE_MUTE, 0xAD}, {SDL_SCANCODE_VOLUMEDOWN, 0xAE}, {SDL_SCANCODE_VOLUMEUP, 0xAF},
    {SDL_SCANCODE_AUDIONEXT, 0xB0}, {SDL_SCANCODE_AUDIOPREV, 0xB1}, {SDL_SCANCODE_AUDIOSTOP, 0xB2},
    {SDL_SCANCODE_AUDIOPLAY, 0xB3}, {SDL_SCANCODE_AUDIOMUTE, 0xAD}, {SDL_SCANCODE_MAIL, 0xB4},
    {SDL_SCANCODE_MEDIASELECT, 0xB5}, {SDL_SCANCODE_COMPUTER, 0xB6}, {SDL_SCANCODE_CALCULATOR, 0xB7},
    {SDL_SCANCODE_AC_BACK, 0xA6}, {SDL_SCANCODE_AC_FORWARD, 0xA7}, {SDL_SCANCODE_AC_REFRESH, 0xA8},
    {SDL_SCANCODE_AC_STOP, 0xA9}, {SDL_SCANCODE_AC_SEARCH, 0xAA}, {SDL_SCANCODE_AC_BOOKMARKS, 0xAB},
    {SDL_SCANCODE_AC_HOME, 0xAC}, {SDL_SCANCODE_WWW, 0xAC},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL}, {SDL_SCANCODE_LSHIFT, VK_LSHIFT}, {SDL_SCANCODE_LALT, VK_LMENU},
    {SDL_SCANCODE_LGUI, 0x5B}, {SDL_SCANCODE_RCTRL, VK_RCONTROL}, {SDL_SCANCODE_RSHIFT, VK_RSHIFT},
    {SDL_SCANCODE_RALT, VK_RMENU}, {SDL_SCANCODE_RGUI, 0x5C},
};

struct ScancodeTable {
    // Zero marks a scancode without a virtual key; whatever the constructor doesn't fill keeps it.
    std::uint8_t virtualKeys[SDL_NUM_SCANCODES] = {};

    ScancodeTable()
    {
        // Letters, digits, function keys and keypad digits come in runs on both sides.
        for (int i = 0; i < 26; ++i)
            virtualKeys[SDL_SCANCODE_A + i] = static_cast<std::uint8_t>('A' + i);
        // Both scancode runs of digits go from 1 to 9 and then 0, while the virtual keys start at
        // 0, so zero is set apart here and for the keypad. For example, i = 8 pairs SDL_SCANCODE_9
        // with '9'.
        for (int i = 0; i < 9; ++i)
            virtualKeys[SDL_SCANCODE_1 + i] = static_cast<std::uint8_t>('1' + i);
        virtualKeys[SDL_SCANCODE_0] = '0';
        for (int i = 0; i < 12; ++i)
            virtualKeys[SDL_SCANCODE_F1 + i] = static_cast<std::uint8_t>(0x70 + i);
        // F13 doesn't follow F12 in SDL's scancodes, which needs a second loop, though the virtual
        // keys run on: F12 is 0x7B and F13 is 0x7C.
        for (int i = 0; i < 12; ++i)
            virtualKeys[SDL_SCANCODE_F13 + i] = static_cast<std::uint8_t>(0x7C + i);
        for (int i = 0; i < 9; ++i)
            virtualKeys[SDL_SCANCODE_KP_1 + i] = static_cast<std::uint8_t>(0x61 + i);
        virtualKeys[SDL_SCANCODE_KP_0] = 0x60;
        for (const ScancodeEntry& entry : kScancodeEntries)
            virtualKeys[entry.scancode] = entry.virtualKey;
    }
};

const ScancodeTable& GetScancodeTable()
{
    // Built on the first call and constant afterwards.
    static const ScancodeTable table;
    return table;
}

// Presses the pump has passed through, by virtual-key code.
PressCounters g_presses {};
bool g_counting = false;

void CountPress(std::uint8_t virtualKey)
{
    if (virtualKey == 0)
        return;
    ++g_presses[virtualKey];
    // The generic modifier keys go down with their left and right keys.
    if (virtualKey == VK_LSHIFT || virtualKey == VK_RSHIFT)
        ++g_presses[VK_SHIFT];
    else if (virtualKey == VK_LCONTROL || virtualKey == VK_RCONTROL)
        ++g_presses[VK_CONTROL];
    else if (virtualKey == VK_LMENU || virtualKey == VK_RMENU)
        ++g_presses[VK_MENU];
}

// Auto-repeat events are left out; otherwise a held key would count as pressed again and again.
void ObserveEvent(const SDL_Event& event)
{
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0)
        CountPress(ScancodeToVirtualKey(event.key.keysym.scancode));
    else if (event.type == SDL_MOUSEBUTTONDOWN)
        CountPress(MouseButtonToVirtualKey(event.button.button));
}

bool IsVideoRunning()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// On X11 the pointer is asked of the X server itself, as a desktop's cursor position and
// asynchronous button state are: SDL's global mouse state is cached and only refreshed by events
// that synthetic (XTEST) input does not send. A connection of our own keeps this apart from SDL's.
Display* GetPointerDisplay()
{
    // The attempt is marked as made before its result is known, so a failed open isn't repeated at
    // every poll. Later calls then return null and ReadPointer falls back to SDL.
    static Display* display = nullptr;
    static bool opened = false;
    if (!opened) {
        opened = true;
        display = XOpenDisplay(nullptr);
    }
    return display;
}

bool IsX11()
{
    const char* driver = IsVideoRunning() ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver && std::strcmp(driver, "x11") == 0;
}

// The pointer's screen position and the SDL button mask of the buttons down now.
void ReadPointer(int& x, int& y, Uint32& buttons)
{
    // Without video the caller gets position 0, 0 and no buttons.
    x = 0;
    y = 0;
    buttons = 0;
    if (!IsVideoRunning())
        return;
    if (IsX11()) {
        if (Display* display = GetPointerDisplay()) {
            Window root = DefaultRootWindow(display);
            Window child = 0;
            int windowX = 0;
            int windowY = 0;
            unsigned int mask = 0;
            // The query fails when the pointer is on another X screen; control then falls through
            // to SDL, which overwrites the position. X numbers the buttons 1 left, 2 middle, 3
            // right, and normally uses 4 and 5 for the wheel, so just the first three are
            // translated.
            if (XQueryPointer(display, root, &root, &child, &x, &y, &windowX, &windowY, &mask)) {
                if (mask & Button1Mask)
                    buttons |= SDL_BUTTON_LMASK;
                if (mask & Button2Mask)
                    buttons |= SDL_BUTTON_MMASK;
                if (mask & Button3Mask)
                    buttons |= SDL_BUTTON_RMASK;
                return;
            }
        }
    }
    buttons = SDL_GetGlobalMouseState(&x, &y);
}

// Fills the snapshot from scratch. With a null seen, it holds the current state without the
// counted presses.
void SdlReadKeys(std::uint8_t (&snapshot)[256], PressCounters* seen)
{
    std::memset(snapshot, 0, sizeof(snapshot));
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (int scancode = 0; keys && scancode < count; ++scancode) {
        if (keys[scancode]) {
            const std::uint8_t virtualKey = ScancodeToVirtualKey(scancode);
            // Scancodes without a virtual key are skipped, so entry 0 isn't marked as down. The
            // bit is combined with OR because releasing one Enter must not clear the other.
            if (virtualKey != 0)
                snapshot[virtualKey] |= kKeyDownBit;
        }
    }

    {
        int x = 0;
        int y = 0;
        Uint32 buttons = 0;
        ReadPointer(x, y, buttons);
        for (int button = SDL_BUTTON_LEFT; button <= SDL_BUTTON_X2; ++button) {
            if (buttons & SDL_BUTTON(button))
                snapshot[MouseButtonToVirtualKey(button)] |= kKeyDownBit;
        }
    }

    // A counter that differs from the reader's record means a press since its last poll, even if
    // the key is already up. Say the record is 3 and the counter 4: this poll reports the key down
    // and stores 4, and the next reports it up unless it is held. Several presses between two
    // polls merge into one.
    if (seen) {
        for (int virtualKey = 0; virtualKey < 256; ++virtualKey) {
            if ((*seen)[virtualKey] != g_presses[virtualKey]) {
                snapshot[virtualKey] |= kKeyDownBit;
                (*seen)[virtualKey] = g_presses[virtualKey];
            }
        }
    }

    // The generic modifiers are derived after the counted presses are merged in, so a short tap of
    // either side reaches them too.
    if ((snapshot[VK_LSHIFT] | snapshot[VK_RSHIFT]) & kKeyDownBit)
        snapshot[VK_SHIFT] |= kKeyDownBit;
    if ((snapshot[VK_LCONTROL] | snapshot[VK_RCONTROL]) & kKeyDownBit)
        snapshot[VK_CONTROL] |= kKeyDownBit;
    if ((snapshot[VK_LMENU] | snapshot[VK_RMENU]) & kKeyDownBit)
        snapshot[VK_MENU] |= kKeyDownBit;

    // The lock state uses a bit of its own, so a lock can be on while its key is up.
    const SDL_Keymod modifiers = SDL_GetModState();
    if (modifiers & KMOD_CAPS)
        snapshot[VK_CAPITAL] |= kKeyToggledBit;
    if (modifiers & KMOD_NUM)
        snapshot[VK_NUMLOCK] |= kKeyToggledBit;
    if (modifiers & KMOD_SCROLL)
        snapshot[VK_SCROLL] |= kKeyToggledBit;
}

void SdlReadCursor(int& x, int& y)
{
    Uint32 buttons = 0;
    ReadPointer(x, y, buttons);
}

// A null window leaves the outputs untouched; an empty client area fills them but still returns
// false, so callers must check the result before using the size.
bool SdlReadClientArea(PAL::WindowHandle window, int& x, int& y, int& width, int& height)
{
    if (!window)
        return false;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    return width > 0 && height > 0;
}

// Takes screen coordinates, the same space SdlReadCursor reports.
void SdlMoveCursor(int x, int y)
{
    if (IsVideoRunning())
        SDL_WarpMouseGlobal(x, y);
}

void SdlShowCursor(bool show)
{
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool SdlIsCursorShowing()
{
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

// The entries are matched by position, so their order must follow the members of InputSource.
constexpr InputSource kSdlSource = {
    &SdlReadKeys, &SdlReadCursor, &SdlReadClientArea, &SdlMoveCursor, &SdlShowCursor, &SdlIsCursorShowing,
};

const InputSource* g_source = &kSdlSource;

} // namespace

const InputSource& GetInputSource()
{
    return *g_source;
}

// Null brings back the SDL source, which keeps g_source from being null. The pointer is stored,
// not the object, so a replacement must outlive its use here.
void SetInputSource(const InputSource* source)
{
    g_source = source ? source : &kSdlSource;
}

// The range check protects the table lookup; a code outside it gives 0, just like an unmapped key.
std::uint8_t ScancodeToVirtualKey(int scancode)
{
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return GetScancodeTable().virtualKeys[scancode];
}

// SDL counts middle as 2 and right as 3, while Windows has right as 2 and middle as 4, so the
// numbers can't be passed through.
std::uint8_t MouseButtonToVirtualKey(int button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_X1: return VK_XBUTTON1;
    case SDL_BUTTON_X2: return VK_XBUTTON2;
    default: return 0;
    }
}

// Marks every press so far as seen without reporting it, so that a reader's next poll doesn't show
// old presses as new.
void CatchUpPresses(PressCounters& seen)
{
    seen = g_presses;
}

// Repeated calls do nothing, so the observer is installed once however many users ask for it.
void StartPressCounting()
{
    if (g_counting)
        return;
    g_counting = true;
    PAL::SetEventObserver(&ObserveEvent);
}

} // namespace Input
