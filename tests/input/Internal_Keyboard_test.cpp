/*
 * Tests the keyboard device without real keys: a fake source says which virtual keys are down,
 * Update polls it, and the queries are compared with what that poll should give. Other tests cover
 * the code tables, the translation to characters, the network form of the state and the recording
 * and replaying of changes. Two kinds of key numbers are in play: the fake source, the change
 * lists and the network entries use virtual keys, while the queries take framework codes. A new or
 * reset keyboard ignores polls while something is held, so most tests clear that start latch
 * first.
 */
#include "input/Internal_Keyboard.h"

#include "input/Input_FakeSource.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Input::KeyboardImp;
using Input::KeyState;
using InputTest::FakeInput;

// Virtual keys, for Hold and the change lists. The queries want framework codes instead: 0x41 is
// code 53 and 0x20 is code 27.
constexpr int kVkA = 0x41;
constexpr int kVkSpace = 0x20;

class KeyboardTest : public ::testing::Test {
protected:
    // The input member is declared before the keyboard, so the fake source is already installed
    // when the keyboard is built and outlives it.
    KeyboardTest() : keyboard(VW_NEW(KeyboardTest) KeyboardImp(KeyboardImp::ModeLocal)) {}

    // A poll after the start latch is out of the way.
    void StartPolling()
    {
        // Without this, a key held at the first poll would keep the latch set and the poll would
        // be ignored.
        keyboard->ClearStartLatch();
    }

    FakeInput input;
    Core::Ptr<KeyboardImp> keyboard;
};

// One poll's answers, in the order IsPressed, IsTriggered, IsDown, IsUp. IsDown is the went-down
// flag: it is true at the poll where the key goes down and not while it stays held.
struct Flags {
    bool down, triggered, wentDown, released;
    bool operator==(const Flags&) const = default;
};

// Lets a failed comparison print the flags by name.
std::ostream& operator<<(std::ostream& out, const Flags& flags)
{
    return out << "{down " << flags.down << ", triggered " << flags.triggered << ", went down " << flags.wentDown
               << ", released " << flags.released << "}";
}

// The two lists run in parallel, one entry for each poll. The test indexes expected by the length
// of heldAtPoll, so they must be equally long.
struct TransitionCase {
    const char* name;
    std::vector<bool> heldAtPoll;
    std::vector<Flags> expected;
};

TEST_F(KeyboardTest, KeyTransitionsFollowThePolls)
{
    // Released normally lasts one poll: in the first case it is set at poll 3 and gone at poll 4.
    // In the second the key goes down again right after the release, and released then stays set
    // at polls 2 and 3 beside down.
    const TransitionCase cases[] = {
        {"held over three polls, then released",
         {true, true, true, false, false},
         {{1, 1, 1, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}},
        {"released and pressed again at once keeps released",
         {true, false, true, true},
         {{1, 1, 1, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}, {1, 0, 0, 1}}},
        {"a key never pressed reports nothing", {false, false}, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset clears the last case's keys but also sets the latch again, so StartPolling has to
        // come after it.
        keyboard->Reset();
        StartPolling();
        for (std::size_t poll = 0; poll < c.heldAtPoll.size(); ++poll) {
            if (c.heldAtPoll[poll])
                input.Hold({kVkA});
            else
                input.ReleaseAll();
            keyboard->Update();
            const Flags actual {keyboard->IsPressed(Input::KEY_A), keyboard->IsTriggered(Input::KEY_A),
                                keyboard->IsDown(Input::KEY_A), keyboard->IsUp(Input::KEY_A)};
            EXPECT_EQ(actual, c.expected[poll]) << "poll " << poll;
        }
    }
}

TEST_F(KeyboardTest, ChangeListsHoldDownAndReleasedKeysInCodeOrder)
{
    StartPolling();
    // Marker contents: a call that reports no changes must leave both lists as they were.
    Input::CodeList codes {99};
    Input::KeyStateList states(1);
    keyboard->Update();
    EXPECT_FALSE(keyboard->GetChanges(codes, states)) << "nothing was down or released";
    EXPECT_EQ(codes, Input::CodeList {99}) << "out-parameters untouched";

    input.Hold({Input::VK_LSHIFT, Input::VK_SHIFT, kVkA});
    keyboard->Update();
    ASSERT_TRUE(keyboard->GetChanges(codes, states));
    // The keys were held in another order; the list is sorted by virtual key, 0x10, 0x41, 0xA0.
    // States has the same order, so index 1 is A.
    EXPECT_EQ(codes, (Input::CodeList {Input::VK_SHIFT, kVkA, Input::VK_LSHIFT}));
    ASSERT_EQ(states.size(), 3u);
    EXPECT_TRUE(states[1].triggered);

    input.Hold({Input::VK_LSHIFT, Input::VK_SHIFT});
    keyboard->Update();
    ASSERT_TRUE(keyboard->GetChanges(codes, states));
    // A is no longer held but is still listed for this poll, with its released flag, so a reader
    // of the changes learns of the release.
    EXPECT_EQ(codes, (Input::CodeList {Input::VK_SHIFT, kVkA, Input::VK_LSHIFT}));
    EXPECT_TRUE(states[1].released);
    EXPECT_FALSE(states[1].down);
    EXPECT_FALSE(states[0].triggered) << "Shift is held, no longer triggered";
}

TEST_F(KeyboardTest, StartLatchIgnoresPollsWhileAnythingIsHeld)
{
    // A key held from before the latch: polls change nothing until it is let go.
    input.Hold({kVkA});
    for (int poll = 0; poll < 5; ++poll) {
        keyboard->Update();
        EXPECT_FALSE(keyboard->IsPressed(Input::KEY_A));
    }
    // The keyboard was built with the latch set; the held key has kept it so through all five
    // polls.
    EXPECT_TRUE(keyboard->IsStartLatchSet());
    input.ReleaseAll();
    // This poll finds nothing held and opens the latch, so the next press counts.
    keyboard->Update();
    EXPECT_FALSE(keyboard->IsStartLatchSet());
    input.Hold({kVkA});
    keyboard->Update();
    EXPECT_TRUE(keyboard->IsTriggered(Input::KEY_A)) << "a new press counts";

    // Reset with a mouse button held: the button keeps the latch set too.
    keyboard->Reset();
    EXPECT_FALSE(keyboard->IsPressed(Input::KEY_A)) << "Reset clears the keys";
    input.Hold({Input::VK_LBUTTON});
    keyboard->Update();
    EXPECT_TRUE(keyboard->IsStartLatchSet());
    input.ReleaseAll();
    keyboard->Update();
    ASSERT_FALSE(keyboard->IsStartLatchSet());

    // The 121st poll is taken whatever is held.
    keyboard->Reset();
    input.Hold({kVkSpace});
    // The latch ignores at most kMaxLatchFrames polls. The one after that is taken even with the
    // key still held, and reports it as a new press, so a key that is never let go cannot block
    // the keyboard for good.
    for (int poll = 1; poll <= KeyboardImp::kMaxLatchFrames; ++poll) {
        keyboard->Update();
        ASSERT_FALSE(keyboard->IsPressed(Input::KEY_SPACE)) << "poll " << poll;
    }
    keyboard->Update();
    EXPECT_TRUE(keyboard->IsPressed(Input::KEY_SPACE));
    EXPECT_TRUE(keyboard->IsTriggered(Input::KEY_SPACE));
}

TEST_F(KeyboardTest, GetPressedScansCodesUpward)
{
    StartPolling();
    Input::KeyCode code = -1;
    input.Hold({Input::VK_LBUTTON});
    keyboard->Update();
    // The scan starts at code 6, so codes 0 to 5, which include the mouse buttons, never come out
    // of GetPressed or AnyKey.
    EXPECT_FALSE(keyboard->GetPressed(code)) << "mouse buttons are below code 6";
    EXPECT_FALSE(keyboard->AnyKey());

    input.Hold({Input::VK_SHIFT, Input::VK_LSHIFT, kVkA});
    keyboard->Update();
    ASSERT_TRUE(keyboard->GetPressed(code));
    // The lowest code wins: the generic Shift is code 10, A is 53 and the left Shift is 131.
    EXPECT_EQ(code, Input::KEY_SHIFT) << "the generic Shift code comes first";
    ASSERT_TRUE(keyboard->GetTriggered(code));
    EXPECT_EQ(code, Input::KEY_SHIFT);
    EXPECT_TRUE(keyboard->AnyKey());
}

TEST_F(KeyboardTest, CodesOutsideTheTableAreRefused)
{
    StartPolling();
    // Every virtual key down: a query that read past the table would find something.
    for (std::uint8_t& key : InputTest::g_machine.keys)
        key = Input::kKeyDownBit;
    keyboard->Update();
    // Valid codes run from 0 to 195. 196 is the first one past the end, and 255 would still fit
    // the 256 virtual keys but not the code table.
    for (Input::KeyCode code : {-1, 196, 255, 1000, -100000}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(keyboard->IsPressed(code));
        EXPECT_FALSE(keyboard->IsTriggered(code));
        EXPECT_FALSE(keyboard->IsDown(code));
        EXPECT_FALSE(keyboard->IsUp(code));
        EXPECT_EQ(keyboard->GetKeyAsChar(code), 0);
        EXPECT_EQ(Input::GetVirtualKey(code), -1);
        // A refused stop key leaves the old one, here the default Escape.
        keyboard->SetStopKey(code);
        EXPECT_EQ(keyboard->GetStopKey(), Input::KEY_ESCAPE);
    }
    // The last valid code does report its key, so the refusals above come from the range check and
    // not from an empty snapshot.
    EXPECT_TRUE(keyboard->IsPressed(195));
}

TEST(KeyCodeTable, MapsFrameworkCodesToVirtualKeys)
{
    // Some virtual keys have several codes: 15, 16 and 17 all give 0x15, and 125 and 126 both give
    // 0x92. The order check below therefore allows equal neighbours.
    const struct {
        Input::KeyCode code;
        int virtualKey;
    } cases[] = {
        {0, 0x01},   {5, 0x06},   {6, 0x08},   {7, 0x09},   {9, 0x0D},   {10, 0x10},  {15, 0x15},
        {16, 0x15},  {17, 0x15},  {18, 0x17},  {20, 0x19},  {21, 0x19},  {22, 0x1B},  {27, 0x20},
        {32, 0x25},  {33, 0x26},  {34, 0x27},  {35, 0x28},  {43, 0x30},  {52, 0x39},  {53, 0x41},
        {78, 0x5A},  {81, 0x5D},  {82, 0x5F},  {83, 0x60},  {92, 0x69},  {93, 0x6A},  {98, 0x6F},
        {99, 0x70},  {110, 0x7B}, {122, 0x87}, {123, 0x90}, {125, 0x92}, {126, 0x92}, {130, 0x96},
        {131, 0xA0}, {136, 0xA5}, {154, 0xB7}, {155, 0xBA}, {161, 0xC0}, {162, 0xDB}, {166, 0xDF},
        {167, 0xE1}, {173, 0xE7}, {174, 0xE9}, {195, 0xFE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Input::GetVirtualKey(c.code), c.virtualKey) << "code " << c.code;
    // Increasing order throughout.
    for (Input::KeyCode code = 1; code < Input::kKeyCodeCount; ++code)
        EXPECT_GE(Input::GetVirtualKey(code), Input::GetVirtualKey(code - 1)) << "code " << code;
}

TEST(ScancodeTable, MapsSdlScancodesToVirtualKeys)
{
    // Return and the keypad's Enter share 0x0D, so the keyboard cannot tell them apart. 0 means no
    // virtual key; the last row checks it for the unknown scancode and for the values just outside
    // SDL's range at both ends.
    const struct {
        int scancode;
        int virtualKey;
    } cases[] = {
        {SDL_SCANCODE_A, 0x41},        {SDL_SCANCODE_Z, 0x5A},          {SDL_SCANCODE_1, 0x31},
        {SDL_SCANCODE_0, 0x30},        {SDL_SCANCODE_RETURN, 0x0D},     {SDL_SCANCODE_KP_ENTER, 0x0D},
        {SDL_SCANCODE_ESCAPE, 0x1B},   {SDL_SCANCODE_SPACE, 0x20},      {SDL_SCANCODE_BACKSPACE, 0x08},
        {SDL_SCANCODE_TAB, 0x09},      {SDL_SCANCODE_LEFT, 0x25},       {SDL_SCANCODE_UP, 0x26},
        {SDL_SCANCODE_RIGHT, 0x27},    {SDL_SCANCODE_DOWN, 0x28},       {SDL_SCANCODE_F1, 0x70},
        {SDL_SCANCODE_F12, 0x7B},      {SDL_SCANCODE_KP_0, 0x60},       {SDL_SCANCODE_KP_9, 0x69},
        {SDL_SCANCODE_KP_MULTIPLY, 0x6A}, {SDL_SCANCODE_KP_PERIOD, 0x6E}, {SDL_SCANCODE_LSHIFT, 0xA0},
        {SDL_SCANCODE_RSHIFT, 0xA1},   {SDL_SCANCODE_LCTRL, 0xA2},      {SDL_SCANCODE_RALT, 0xA5},
        {SDL_SCANCODE_SEMICOLON, 0xBA}, {SDL_SCANCODE_EQUALS, 0xBB},    {SDL_SCANCODE_GRAVE, 0xC0},
        {SDL_SCANCODE_APOSTROPHE, 0xDE}, {SDL_SCANCODE_CAPSLOCK, 0x14}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
        {SDL_SCANCODE_UNKNOWN, 0},     {-1, 0},                         {SDL_NUM_SCANCODES, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Input::ScancodeToVirtualKey(c.scancode), c.virtualKey) << "scancode " << c.scancode;
}

struct CharCase {
    Input::KeyCode code;
    bool shift;
    bool capsLock;
    bool numLock;
    char expected;
};

TEST_F(KeyboardTest, GetKeyAsCharFollowsShiftAndLocks)
{
    // For letters Shift and Caps Lock cancel out, so both together give 'a'. Digits follow Shift:
    // code 45 is '2' and gives '@'. Keypad digits and the period need Num Lock, while the keypad
    // operators need neither lock nor Shift. 0 means the key has no character.
    const CharCase cases[] = {
        {53, false, false, false, 'a'}, {53, true, false, false, 'A'}, {53, false, true, false, 'A'},
        {53, true, true, false, 'a'},   {78, false, false, false, 'z'}, {43, false, false, false, '0'},
        {45, true, false, false, '@'},  {52, true, false, false, '('}, {43, true, false, false, ')'},
        {84, false, false, false, 0},   {84, false, false, true, '1'}, {97, false, false, false, 0},
        {97, false, false, true, '.'},  {93, false, false, false, '*'}, {94, true, false, false, '+'},
        {96, false, false, false, '-'}, {98, false, false, false, '/'}, {95, false, false, true, 0},
        {7, false, false, false, '\t'}, {9, true, false, false, '\n'}, {27, false, false, false, ' '},
        {6, false, false, false, 0},    {155, false, false, false, ';'}, {155, true, false, false, ':'},
        {161, true, false, false, '~'}, {163, false, false, false, '\\'}, {163, true, false, false, '|'},
        {165, false, false, false, '\''}, {165, true, false, false, '"'}, {166, false, false, false, 0},
    };
    StartPolling();
    for (const CharCase& c : cases) {
        // The key asked about is never held: the answer depends on Shift and the locks alone. The
        // generic Shift is held along with the right one because the fake source does not derive
        // it.
        if (c.shift)
            input.Hold({Input::VK_RSHIFT, Input::VK_SHIFT});
        else
            input.ReleaseAll();
        // Hold and ReleaseAll change only the down bits, so a lock would carry over from the case
        // before if it were not set each time.
        input.SetLock(Input::VK_CAPITAL, c.capsLock);
        input.SetLock(Input::VK_NUMLOCK, c.numLock);
        keyboard->Update();
        EXPECT_EQ(keyboard->GetKeyAsChar(c.code), c.expected)
            << "code " << c.code << " shift " << c.shift << " caps " << c.capsLock << " num " << c.numLock;
    }
}

TEST_F(KeyboardTest, NetworkStateCarriesTheActiveKeys)
{
    StartPolling();
    // The start values are neither null nor 0, so the checks below show that an idle keyboard
    // writes both.
    const void* data = &data;
    int size = -1;
    keyboard->Update();
    keyboard->WriteNetworkState(data, size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);

    input.Hold({kVkSpace});
    keyboard->Update();
    keyboard->WriteNetworkState(data, size);
    ASSERT_EQ(size, 12);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // One active key makes one entry of 12 bytes. Byte 0 is down and byte 1 triggered; the virtual
    // key is a 32-bit number in the last four bytes, lowest byte first, here 0x20.
    const std::uint8_t expected[12] = {1, 1, 1, 1, 0, 0, 0, 0, 0x20, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);

    // A remote keyboard takes it; a local one ignores received states.
    Core::Ptr<Input::Keyboard> remote = Input::CreateRemoteKeyboard();
    remote->ReadNetworkState(data, size);
    EXPECT_TRUE(remote->IsPressed(Input::KEY_SPACE));
    EXPECT_TRUE(remote->IsTriggered(Input::KEY_SPACE));
    remote->Update();
    EXPECT_TRUE(remote->IsPressed(Input::KEY_SPACE)) << "a remote keyboard is never polled";
    const void* remoteData = &data;
    remote->WriteNetworkState(remoteData, size);
    // The remote keyboard holds Space and still writes nothing, so a received state is not sent
    // on.
    EXPECT_EQ(remoteData, nullptr);
    EXPECT_EQ(size, 0);

    keyboard->Reset();
    // The local keyboard is offered an entry that a remote one would take. The size variable is 0
    // by now, so the length is given directly.
    keyboard->ReadNetworkState(expected, 12);
    EXPECT_FALSE(keyboard->IsPressed(Input::KEY_SPACE));
}

TEST(RemoteKeyboard, SkipsEntriesWithCodesOutsideTheKeys)
{
    Core::Ptr<Input::Keyboard> remote = Input::CreateRemoteKeyboard();
    // Entries for 256, -1 and 0x41, then 5 stray bytes that make no whole entry.
    std::vector<std::uint8_t> bytes = {
        1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0, 0,
        1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
        1, 7, 0, 0, 1, 0, 0, 0, 0x41, 0, 0, 0,
        1, 1, 1, 1, 1,
    };
    // 41 bytes hold three whole entries of 12; the 5 left over are ignored. Valid virtual keys are
    // 0 to 255, so 256 is the first one out of range.
    remote->ReadNetworkState(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_TRUE(remote->IsPressed(Input::KEY_A));
    EXPECT_TRUE(remote->IsTriggered(Input::KEY_A)) << "any non-zero byte is a set flag";
    // Byte 4 is the released flag. The flags are taken as sent, even down and released together.
    EXPECT_TRUE(remote->IsUp(Input::KEY_A));
    Input::KeyCode code = -1;
    ASSERT_TRUE(remote->GetPressed(code));
    EXPECT_EQ(code, Input::KEY_A) << "the entries for 256 and -1 set nothing";

    // Each state replaces the last one.
    remote->ReadNetworkState(nullptr, 0);
    // An empty state means that no key is active, so it clears what the last one set.
    EXPECT_FALSE(remote->IsPressed(Input::KEY_A));
    // A negative size counts as no entries, even with a real pointer.
    remote->ReadNetworkState(bytes.data(), -12);
    EXPECT_FALSE(remote->AnyKey());
}

TEST_F(KeyboardTest, ApplyChangesReplacesTheKeysAndRefusesUnevenLists)
{
    KeyState down;
    down.down = down.triggered = down.held = down.wentDown = true;
    StartPolling();
    input.Hold({kVkSpace});
    keyboard->Update();

    EXPECT_TRUE(keyboard->ApplyChanges({kVkA}, {down}));
    EXPECT_TRUE(keyboard->IsTriggered(Input::KEY_A));
    EXPECT_FALSE(keyboard->IsPressed(Input::KEY_SPACE)) << "every other key is cleared";

    // Each code needs its own state. Both kinds of mismatch are tried, two codes for one state and
    // no code for one state, and the keys applied before must survive them.
    EXPECT_FALSE(keyboard->ApplyChanges({kVkSpace, kVkA}, {down}));
    EXPECT_FALSE(keyboard->ApplyChanges({}, {down}));
    EXPECT_TRUE(keyboard->IsTriggered(Input::KEY_A)) << "a refused list changes nothing";
    EXPECT_FALSE(keyboard->IsPressed(Input::KEY_SPACE));

    // Recorded changes play back to the same keys.
    Input::CodeList codes;
    Input::KeyStateList states;
    input.Hold({kVkSpace, kVkA});
    keyboard->Update();
    ASSERT_TRUE(keyboard->GetChanges(codes, states));
    // A remote keyboard is used for the replay because polling does not touch it, so it shows the
    // recorded changes alone. Enter is compared too, as a key that is up on both sides.
    Core::Ptr<Input::Keyboard> replay = Input::CreateRemoteKeyboard();
    ASSERT_TRUE(replay->ApplyChanges(codes, states));
    for (Input::KeyCode code : {Input::KEY_SPACE, Input::KEY_A, Input::KEY_ENTER}) {
        EXPECT_EQ(replay->IsPressed(code), keyboard->IsPressed(code));
        EXPECT_EQ(replay->IsTriggered(code), keyboard->IsTriggered(code));
    }
}

TEST(GlobalKeyboard, IsTheLocalKeyboardWhileItLives)
{
    // This test runs outside the fixture, whose own local keyboard would be in the way of the null
    // check below, so it installs the fake source itself.
    InputTest::FakeInput input;
    EXPECT_EQ(Input::GetKeyboard(), nullptr);
    {
        Core::Ptr<Input::Keyboard> keyboard = Input::CreateKeyboard();
        EXPECT_EQ(Input::GetKeyboard(), keyboard.Get());
        Core::Ptr<Input::Keyboard> remote = Input::CreateRemoteKeyboard();
        // Creating a remote keyboard does not replace the global one.
        EXPECT_EQ(Input::GetKeyboard(), keyboard.Get());
        EXPECT_EQ(keyboard->GetStopKey(), Input::KEY_ESCAPE);
    }
    EXPECT_EQ(Input::GetKeyboard(), nullptr) << "no dangling global keyboard";
}

} // namespace
