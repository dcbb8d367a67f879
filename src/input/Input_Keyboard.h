// The keyboard as the rest of the system sees it, and the key vocabulary shared with the mouse,
// replays and network input.
//
// Keys are stored by Windows virtual-key code (0 to 255), so that replays and network states keep
// their meaning whatever the platform; the framework's key codes (0 to 195) index a fixed table of
// those virtual-key codes. Game code, scripts and files name keys by framework key code, so every
// query refuses a code outside the table instead of reading past it.
#pragma once

#include "core/Core_Object.h"

#include <cstdint>
#include <vector>

namespace Input {

// The framework's key code: an index into the table of virtual-key codes.
using KeyCode = int;
constexpr int kKeyCodeCount = 196;
constexpr int kVirtualKeyCount = 256;

// Key codes that game code uses.
enum : KeyCode {
    KEY_BACKSPACE = 6,
    KEY_TAB = 7,
    KEY_ENTER = 9,
    KEY_SHIFT = 10,
    KEY_ESCAPE = 22,
    KEY_SPACE = 27,
    KEY_LEFT = 32,
    KEY_UP = 33,
    KEY_RIGHT = 34,
    KEY_DOWN = 35,
    KEY_0 = 43,
    KEY_A = 53,
    KEY_NUMPAD0 = 83,
    KEY_MULTIPLY = 93,
    KEY_ADD = 94,
    KEY_SEPARATOR = 95,
    KEY_SUBTRACT = 96,
    KEY_DECIMAL = 97,
    KEY_DIVIDE = 98,
    KEY_F1 = 99,
    KEY_LSHIFT = 131,
    KEY_RSHIFT = 132,
    KEY_LCONTROL = 133,
    KEY_RCONTROL = 134,
    KEY_LALT = 135,
    KEY_RALT = 136,
    KEY_OEM_1 = 155,
};

// True for a code inside the table.
bool IsValidKeyCode(KeyCode code);
// The virtual-key code of a framework key code; -1 for a code outside the table.
int GetVirtualKey(KeyCode code);

// The state of one key or mouse button at the last poll.
struct KeyState {
    bool down = false;      // the key is down
    bool triggered = false; // it went down at the last poll (one poll per press)
    bool held = false;      // it was down at the last poll (keeps triggered to one poll)
    bool wentDown = false;  // set and cleared together with triggered
    bool released = false;  // it went up at the last poll

    bool operator==(const KeyState&) const = default;
};

// Moves a key's state on by one poll that found it down or up. Returns true when the key is down
// or was released now: the keys a poll lists as changed.
bool UpdateKeyState(KeyState& state, bool downNow);

// Change lists of one poll: virtual-key codes (or mouse button numbers) and their states, same
// order. Replays record and play them back.
using CodeList = std::vector<std::uint8_t>;
using KeyStateList = std::vector<KeyState>;

// One entry of a keyboard's network state, little-endian: bytes 0-3 the flags down, triggered,
// held, went down; byte 4 released; bytes 5-7 zero; bytes 8-11 the virtual-key code as int32.
constexpr int kNetworkKeyEntryBytes = 12;

class Keyboard : public Core::Object {
public:
    // Polls the machine's keyboard (local keyboards only).
    virtual void Update() = 0;
    // Flags of a key by framework key code; false for a code outside the table.
    virtual bool IsPressed(KeyCode code) = 0;
    virtual bool IsTriggered(KeyCode code) = 0;
    virtual bool IsDown(KeyCode code) = 0;
    virtual bool IsUp(KeyCode code) = 0;
    // Whether any virtual key from 6 to 255 is down.
    virtual bool AnyKey() = 0;
    // The first key code from 6 to 195 whose key is down (or triggered).
    virtual bool GetPressed(KeyCode& code) = 0;
    virtual bool GetTriggered(KeyCode& code) = 0;
    // The character the key types with the current Shift, Caps Lock and Num Lock; 0 for none.
    virtual char GetKeyAsChar(KeyCode code) = 0;
    // Clears every key and sets the start latch.
    virtual void Reset() = 0;
    virtual void ClearStartLatch() = 0;
    // Remote keyboards only: replaces the keys with a received network state.
    virtual void ReadNetworkState(const void* data, int size) = 0;
    // Local keyboards only: the network state of the keys that are not all clear (null, 0: none).
    virtual void WriteNetworkState(const void*& data, int& size) = 0;
    // The change lists of the last poll; false (lists untouched) when nothing changed.
    virtual bool GetChanges(CodeList& codes, KeyStateList& states) = 0;
    // Clears every key, then gives each listed virtual-key code the state at the same position.
    // Lists of different lengths are refused: false, nothing changed.
    virtual bool ApplyChanges(const CodeList& codes, const KeyStateList& states) = 0;
    // The key that ends a replay; a code outside the table is refused (the key stays as it was).
    virtual void SetStopKey(KeyCode code) = 0;
    virtual KeyCode GetStopKey() = 0;
};

// Creates the local keyboard, remembers it as the global keyboard (not counted) and returns it.
Core::Ptr<Keyboard> CreateKeyboard();
// Creates a keyboard fed only from network states; not remembered globally.
Core::Ptr<Keyboard> CreateRemoteKeyboard();
// The global keyboard; null before CreateKeyboard and after it is destroyed.
Keyboard* GetKeyboard();

} // namespace Input
