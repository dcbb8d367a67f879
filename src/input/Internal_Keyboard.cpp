/*
 * Turns key snapshots into per-key states and answers queries about them for C++ callers and Lua
 * scripts. States are stored by virtual key while callers pass framework key codes, so the queries
 * that take a code go through FindKey, which translates it. In local mode Update moves the states
 * on and gathers the keys that are down or have just gone up; GetChanges and WriteNetworkState
 * hand states out, and ApplyChanges and ReadNetworkState load them into another keyboard.
 */
#include "input/Internal_Keyboard.h"

#include "core/Core_Bytes.h"
#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"

#include <lua.hpp>

#include <cstring>
#include <iterator>

namespace Input {

namespace {

// Framework key code -> virtual-key code: the virtual-key codes in increasing order, with the
// platform's alias names repeated (0x15 three times, 0x19 and 0x92 twice each).
struct KeyCodeRun {
    int firstCode;
    int lastCode;
    int firstVirtualKey;
};

// Both ends of a run are included, and the runs together cover each code from 0 to 195. Code 60
// falls in the run {53, 81, 0x41}, so its virtual key is 0x41 + 7 = 0x48.
constexpr KeyCodeRun kKeyCodeRuns[] = {
    {0, 5, 0x01},     {6, 7, 0x08},     {8, 9, 0x0C},     {10, 15, 0x10},   {16, 16, 0x15},
    {17, 17, 0x15},   {18, 20, 0x17},   {21, 21, 0x19},   {22, 52, 0x1B},   {53, 81, 0x41},
    {82, 122, 0x5F},  {123, 125, 0x90}, {126, 130, 0x92}, {131, 154, 0xA0}, {155, 161, 0xBA},
    {162, 166, 0xDB}, {167, 173, 0xE1}, {174, 195, 0xE9},
};

struct KeyCodeTable {
    std::uint8_t virtualKeys[kKeyCodeCount] = {};

    constexpr KeyCodeTable()
    {
        for (const KeyCodeRun& run : kKeyCodeRuns) {
            for (int code = run.firstCode; code <= run.lastCode; ++code)
                virtualKeys[code] = static_cast<std::uint8_t>(run.firstVirtualKey + (code - run.firstCode));
        }
    }
};

// Being constexpr, the table is filled by the compiler, and a run that wrote past the last key
// code would not compile.
constexpr KeyCodeTable kKeyCodeTable;
static_assert(kKeyCodeTable.virtualKeys[195] == 0xFE, "the key-code runs end at 0xFE");

// The network state last written by any local keyboard.
std::uint8_t g_networkState[kVirtualKeyCount * kNetworkKeyEntryBytes];

Keyboard* g_keyboard = nullptr;

bool IsAllClear(const KeyState& state)
{
    return !state.down && !state.triggered && !state.held && !state.wentDown && !state.released;
}

// Characters of the digits 0 to 9 with Shift, on the US layout.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

struct PunctuationKey {
    char plain;
    char shifted;
};
// Key codes 155 to 165.
constexpr PunctuationKey kPunctuation[] = {
    {';', ':'}, {'=', '+'}, {',', '<'}, {'-', '_'}, {'.', '>'}, {'/', '?'},
    {'`', '~'}, {'[', '{'}, {'\\', '|'}, {']', '}'}, {'\'', '"'},
};

} // namespace

bool IsValidKeyCode(KeyCode code)
{
    return code >= 0 && code < kKeyCodeCount;
}

int GetVirtualKey(KeyCode code)
{
    return IsValidKeyCode(code) ? kKeyCodeTable.virtualKeys[code] : -1;
}

// Moves one key on by one poll; the result tells Update whether to list the key as changed. held
// remembers the poll before. For a key that is up, down, down, up, up, triggered goes false, true,
// false, false, false and the result goes false, true, true, true, false.
bool UpdateKeyState(KeyState& state, bool downNow)
{
    if (downNow) {
        state.down = true;
        if (state.held) {
            state.triggered = false;
            state.wentDown = false;
        } else {
            state.triggered = true;
            state.held = true;
            state.wentDown = true;
        }
        return true;
    }
    // held has to be read before it is cleared below: it alone tells a key that went up now from
    // one that was already up.
    const bool wentUpNow = state.held;
    state.down = false;
    state.triggered = false;
    state.held = false;
    state.wentDown = false;
    state.released = wentUpNow;
    return wentUpNow;
}

KeyboardImp::KeyboardImp(int mode)
    : m_mode(mode)
{
    // A remote keyboard does not poll, so it needs no counters. Catching up keeps presses counted
    // before this object existed from showing as down at its first poll.
    if (m_mode == ModeLocal) {
        StartPressCounting();
        CatchUpPresses(m_seenPresses);
    }
}

KeyboardImp::~KeyboardImp()
{
    // The global keyboard must not outlive the object it names.
    if (g_keyboard == this)
        g_keyboard = nullptr;
}

const KeyState* KeyboardImp::FindKey(KeyCode code) const
{
    if (!IsValidKeyCode(code))
        return nullptr;
    return &m_keys[kKeyCodeTable.virtualKeys[code]];
}

void KeyboardImp::Update()
{
    if (m_mode == ModeRemote)
        return;

    std::uint8_t snapshot[kVirtualKeyCount];
    // This brings m_seenPresses up to date even when the latch then ignores the poll, so a short
    // press made meanwhile is used up, not reported later.
    GetInputSource().readKeys(snapshot, &m_seenPresses);

    if (m_startLatch) {
        // Polls 1 to 120 are ignored while something is down. Poll 121 is taken regardless, and a
        // key still held since Reset then reads as a new press.
        ++m_latchFrames;
        if (m_latchFrames > kMaxLatchFrames) {
            m_startLatch = false;
            m_latchFrames = 0;
        } else {
            // Mouse buttons count: the snapshot holds them too.
            for (int virtualKey = 0; virtualKey < kVirtualKeyCount - 1; ++virtualKey) {
                if (snapshot[virtualKey] & kKeyDownBit)
                    return;
            }
            m_startLatch = false;
            m_latchFrames = 0;
        }
    }

    m_changedCodes.clear();
    m_changedStates.clear();
    // Virtual key 255 is never polled.
    for (int virtualKey = 0; virtualKey < kVirtualKeyCount - 1; ++virtualKey) {
        KeyState& state = m_keys[virtualKey];
        if (UpdateKeyState(state, (snapshot[virtualKey] & kKeyDownBit) != 0)) {
            // A key is listed again in each poll while it stays down, so one list holds all polled
            // keys that are not idle and ApplyChanges can rebuild from it alone.
            m_changedCodes.push_back(static_cast<std::uint8_t>(virtualKey));
            m_changedStates.push_back(state);
        }
    }
}

bool KeyboardImp::IsPressed(KeyCode code)
{
    const KeyState* state = FindKey(code);
    return state && state->down;
}

bool KeyboardImp::IsTriggered(KeyCode code)
{
    const KeyState* state = FindKey(code);
    return state && state->triggered;
}

bool KeyboardImp::IsDown(KeyCode code)
{
    const KeyState* state = FindKey(code);
    return state && state->wentDown;
}

bool KeyboardImp::IsUp(KeyCode code)
{
    const KeyState* state = FindKey(code);
    return state && state->released;
}

bool KeyboardImp::AnyKey()
{
    // The loop goes over virtual keys, not key codes, so a key without a code counts as well.
    for (int virtualKey = 6; virtualKey < kVirtualKeyCount; ++virtualKey) {
        if (m_keys[virtualKey].down)
            return true;
    }
    return false;
}

// Codes 0 to 5 stand for virtual keys 1 to 6, where the mouse buttons sit, so the search starts at
// code 6. The lowest code wins: virtual key 0x15 is reported as 15, never as its aliases 16 or 17.
// With nothing pressed, code is left as it was.
bool KeyboardImp::GetPressed(KeyCode& code)
{
    for (KeyCode candidate = 6; candidate < kKeyCodeCount; ++candidate) {
        if (IsPressed(candidate)) {
            code = candidate;
            return true;
        }
    }
    return false;
}

bool KeyboardImp::GetTriggered(KeyCode& code)
{
    for (KeyCode candidate = 6; candidate < kKeyCodeCount; ++candidate) {
        if (IsTriggered(candidate)) {
            code = candidate;
            return true;
        }
    }
    return false;
}

// Translates a code without asking whether that key is down. Shift is taken from the stored
// states, and 0 means no character.
char KeyboardImp::GetKeyAsChar(KeyCode code)
{
    if (!IsValidKeyCode(code))
        return 0;
    const bool shift = IsPressed(KEY_LSHIFT) || IsPressed(KEY_RSHIFT);
    // The lock keys are read at the call, not at the last poll.
    std::uint8_t snapshot[kVirtualKeyCount];
    // The counters are null on purpose: passing m_seenPresses would use up short presses that the
    // next Update has to report.
    GetInputSource().readKeys(snapshot, nullptr);
    const bool capsLock = (snapshot[VK_CAPITAL] & kKeyToggledBit) != 0;
    const bool numLock = (snapshot[VK_NUMLOCK] & kKeyToggledBit) != 0;

    if (code == KEY_TAB)
        return '\t';
    if (code == KEY_ENTER)
        return '\n';
    if (code == KEY_SPACE)
        return ' ';
    if (code >= KEY_0 && code <= KEY_0 + 9)
        return shift ? kShiftedDigits[code - KEY_0] : static_cast<char>('0' + (code - KEY_0));
    if (code >= KEY_A && code <= KEY_A + 25) {
        // Shift and Caps Lock cancel out: either one alone gives 'A', both or neither give 'a'.
        const bool upper = shift != capsLock;
        return static_cast<char>((upper ? 'A' : 'a') + (code - KEY_A));
    }
    if (code >= KEY_NUMPAD0 && code <= KEY_NUMPAD0 + 9)
        return numLock ? static_cast<char>('0' + (code - KEY_NUMPAD0)) : 0;
    switch (code) {
    case KEY_MULTIPLY: return '*';
    case KEY_ADD: return '+';
    case KEY_SUBTRACT: return '-';
    case KEY_DIVIDE: return '/';
    case KEY_DECIMAL: return numLock ? '.' : 0;
    default: break;
    }
    if (code >= KEY_OEM_1 && code < KEY_OEM_1 + static_cast<int>(std::size(kPunctuation))) {
        const PunctuationKey& key = kPunctuation[code - KEY_OEM_1];
        return shift ? key.shifted : key.plain;
    }
    return 0;
}

void KeyboardImp::Reset()
{
    for (KeyState& state : m_keys)
        state = KeyState();
    m_startLatch = true;
}

void KeyboardImp::ClearStartLatch()
{
    m_startLatch = false;
    m_latchFrames = 0;
}

// Replaces the whole state. The data lists only keys that are not all clear, so Reset has to come
// first, and null or empty data leaves every key idle. If a key is listed twice, the later entry
// stays.
void KeyboardImp::ReadNetworkState(const void* data, int size)
{
    if (m_mode != ModeRemote)
        return;
    Reset();
    if (!data || size <= 0)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The division drops an incomplete entry at the end. In an entry, bytes 0 to 4 are the flags
    // and bytes 8 to 11 the virtual key.
    const int entries = size / kNetworkKeyEntryBytes;
    for (int i = 0; i < entries; ++i) {
        const std::uint8_t* entry = bytes + static_cast<std::size_t>(i) * kNetworkKeyEntryBytes;
        const std::int32_t virtualKey = Core::LoadLittleEndianInt32(entry + 8);
        if (virtualKey < 0 || virtualKey >= kVirtualKeyCount)
            continue;
        KeyState& state = m_keys[virtualKey];
        state.down = entry[0] != 0;
        state.triggered = entry[1] != 0;
        state.held = entry[2] != 0;
        state.wentDown = entry[3] != 0;
        state.released = entry[4] != 0;
    }
}

// data points into the buffer shared by the local keyboards, so the caller must use or copy it
// before the next write. When all keys are clear the result is null and 0, which ReadNetworkState
// takes as all idle.
void KeyboardImp::WriteNetworkState(const void*& data, int& size)
{
    data = nullptr;
    size = 0;
    if (m_mode == ModeRemote)
        return;
    std::memset(g_networkState, 0, sizeof(g_networkState));
    int entries = 0;
    for (int virtualKey = 0; virtualKey < kVirtualKeyCount; ++virtualKey) {
        const KeyState& state = m_keys[virtualKey];
        if (IsAllClear(state))
            continue;
        std::uint8_t* entry = g_networkState + static_cast<std::size_t>(entries) * kNetworkKeyEntryBytes;
        entry[0] = state.down;
        entry[1] = state.triggered;
        entry[2] = state.held;
        entry[3] = state.wentDown;
        entry[4] = state.released;
        Core::StoreLittleEndian32(virtualKey, entry + 8);
        ++entries;
    }
    if (entries > 0) {
        data = g_networkState;
        size = entries * kNetworkKeyEntryBytes;
    }
}

bool KeyboardImp::GetChanges(CodeList& codes, KeyStateList& states)
{
    if (m_changedCodes.empty())
        return false;
    codes = m_changedCodes;
    states = m_changedStates;
    return true;
}

// A key missing from the lists becomes idle. Lists of different lengths are refused before any key
// is touched. A code is a single byte, so it cannot index past the 256 states.
bool KeyboardImp::ApplyChanges(const CodeList& codes, const KeyStateList& states)
{
    if (codes.size() != states.size())
        return false;
    for (KeyState& state : m_keys)
        state = KeyState();
    for (std::size_t i = 0; i < codes.size(); ++i)
        m_keys[codes[i]] = states[i];
    return true;
}

void KeyboardImp::SetStopKey(KeyCode code)
{
    if (IsValidKeyCode(code))
        m_stopKey = code;
}

// Script entries ----------------------------------------------------------------------------

const char KeyboardImp::ScriptClassName[] = "KeyboardImp";

namespace {
const Core::ScriptMethodRecord<KeyboardImp> kKeyboardScriptMethods[] = {
    {"IsPressed", &KeyboardImp::ScriptIsPressed},
    {"IsTriggered", &KeyboardImp::ScriptIsTriggered},
    {"IsDown", &KeyboardImp::ScriptIsDown},
    {"IsUp", &KeyboardImp::ScriptIsUp},
    {"AnyKey", &KeyboardImp::ScriptAnyKey},
    {"GetPressed", &KeyboardImp::ScriptGetPressed},
    {"GetTriggered", &KeyboardImp::ScriptGetTriggered},
    {"GetKeyAsChar", &KeyboardImp::ScriptGetKeyAsChar},
    {nullptr, nullptr},
};
const Core::ScriptClass<KeyboardImp> kKeyboardScriptClass(KeyboardImp::ScriptClassName, kKeyboardScriptMethods);
} // namespace

// Shared body of the four key queries. It returns the number of values pushed for Lua, so a call
// without arguments yields no value rather than false.
int KeyboardImp::ScriptKeyQuery(lua_State* state, bool (KeyboardImp::*query)(KeyCode))
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // A code outside the table answers false (IsValidKeyCode), never reads past the table.
    return Core::PushScriptBoolean(state, (this->*query)(Core::CheckScriptInteger(state, 1)));
}

int KeyboardImp::ScriptIsPressed(lua_State* state)
{
    return ScriptKeyQuery(state, &KeyboardImp::IsPressed);
}

int KeyboardImp::ScriptIsTriggered(lua_State* state)
{
    return ScriptKeyQuery(state, &KeyboardImp::IsTriggered);
}

int KeyboardImp::ScriptIsDown(lua_State* state)
{
    return ScriptKeyQuery(state, &KeyboardImp::IsDown);
}

int KeyboardImp::ScriptIsUp(lua_State* state)
{
    return ScriptKeyQuery(state, &KeyboardImp::IsUp);
}

int KeyboardImp::ScriptAnyKey(lua_State* state)
{
    return Core::PushScriptBoolean(state, AnyKey());
}

int KeyboardImp::ScriptGetPressed(lua_State* state)
{
    KeyCode code = 0;
    if (!GetPressed(code))
        return 0;
    lua_pushinteger(state, code);
    return 1;
}

int KeyboardImp::ScriptGetTriggered(lua_State* state)
{
    KeyCode code = 0;
    if (!GetTriggered(code))
        return 0;
    lua_pushinteger(state, code);
    return 1;
}

int KeyboardImp::ScriptGetKeyAsChar(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // The script gets the character's number, such as 97 for 'a', not a string.
    lua_pushinteger(state, static_cast<unsigned char>(GetKeyAsChar(Core::CheckScriptInteger(state, 1))));
    return 1;
}

// Free functions ----------------------------------------------------------------------------

Core::Ptr<Keyboard> CreateKeyboard()
{
    Core::Ptr<Keyboard> keyboard(VW_NEW(Internal_Keyboard) KeyboardImp(KeyboardImp::ModeLocal));
    // The newest local keyboard becomes the global one. This pointer does not keep it alive, the
    // returned Ptr does, and destroying an older keyboard leaves the newer one in place.
    g_keyboard = keyboard.Get();
    return keyboard;
}

Core::Ptr<Keyboard> CreateRemoteKeyboard()
{
    return Core::Ptr<Keyboard>(VW_NEW(Internal_Keyboard) KeyboardImp(KeyboardImp::ModeRemote));
}

Keyboard* GetKeyboard()
{
    return g_keyboard;
}

} // namespace Input
