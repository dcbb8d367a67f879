// The keyboard: polled once per frame from the machine (local mode) or filled from another
// machine's network state (remote mode).
//
// A poll takes one snapshot of all 256 virtual keys and moves every key's state on: a key reports
// triggered in exactly one poll per press, down in every poll while held and released in the poll
// after it went up. The start latch, set at construction and by Reset, ignores polls while any key
// or mouse button is still held from before (at most 120 polls), so a key held over a screen change
// does not count as a new press.
#pragma once

#include "input/Input_Keyboard.h"
#include "input/Internal_InputSource.h"

#include <cstdint>

namespace Input {

class KeyboardImp : public Keyboard {
public:
    enum Mode { ModeLocal = 0, ModeRemote = 1 };
    // Polls that the start latch may ignore before the next poll is taken whatever is held.
    static constexpr int kMaxLatchFrames = 120;

    explicit KeyboardImp(int mode);
    ~KeyboardImp() override;

    const char* GetClassName() const override { return "Input::KeyboardImp"; }
    std::size_t GetSize() const override { return sizeof(KeyboardImp); }
    const char* GetScriptClassName() const override { return ScriptClassName; }

    void Update() override;
    bool IsPressed(KeyCode code) override;
    bool IsTriggered(KeyCode code) override;
    bool IsDown(KeyCode code) override;
    bool IsUp(KeyCode code) override;
    bool AnyKey() override;
    bool GetPressed(KeyCode& code) override;
    bool GetTriggered(KeyCode& code) override;
    char GetKeyAsChar(KeyCode code) override;
    void Reset() override;
    void ClearStartLatch() override;
    void ReadNetworkState(const void* data, int size) override;
    void WriteNetworkState(const void*& data, int& size) override;
    bool GetChanges(CodeList& codes, KeyStateList& states) override;
    bool ApplyChanges(const CodeList& codes, const KeyStateList& states) override;
    void SetStopKey(KeyCode code) override;
    KeyCode GetStopKey() override { return m_stopKey; }

    int GetMode() const { return m_mode; }
    bool IsStartLatchSet() const { return m_startLatch; }

    // Script entries ("KeyboardImp").
    static const char ScriptClassName[];
    int ScriptIsPressed(lua_State* state);
    int ScriptIsTriggered(lua_State* state);
    int ScriptIsDown(lua_State* state);
    int ScriptIsUp(lua_State* state);
    int ScriptAnyKey(lua_State* state);
    int ScriptGetPressed(lua_State* state);
    int ScriptGetTriggered(lua_State* state);
    int ScriptGetKeyAsChar(lua_State* state);

private:
    // The state of a framework key code; null outside the table.
    const KeyState* FindKey(KeyCode code) const;
    int ScriptKeyQuery(lua_State* state, bool (KeyboardImp::*query)(KeyCode));

    std::int32_t m_mode;
    KeyState m_keys[kVirtualKeyCount];
    CodeList m_changedCodes;
    KeyStateList m_changedStates;
    KeyCode m_stopKey = KEY_ESCAPE;
    std::int32_t m_latchFrames = 0;
    bool m_startLatch = true;
    PressCounters m_seenPresses {};
};

} // namespace Input
