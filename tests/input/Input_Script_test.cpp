/*
 * Checks what Lua scripts get when they call methods on the keyboard and mouse objects. The
 * fixture drives both devices from a fake input source, brings them to a known state with A and
 * the left button just pressed, and publishes them as Lua globals. Each test then runs short
 * chunks and compares their results as text, including calls with missing, out of range or wrongly
 * typed arguments.
 */
#include "input/Internal_Keyboard.h"
#include "input/Internal_Mouse.h"

#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "input/Input_FakeSource.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace {

using InputTest::FakeInput;

class InputScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::ResetProcessState();
        // The fake client area starts at (100, 50) and is 768 high. Screen y 787 is 737 from its
        // top, and 767 - 737 = 30 from the bottom.
        input.MoveCursor(100 + 40, 50 + 767 - 30); // client (40, 30)
        keyboard = Input::CreateKeyboard();
        mouse = Input::CreateMouse();
        mouse->SetWindowHandle(InputTest::FakeWindow());
        // Nothing held: the start latches let go, then the keys go down.
        keyboard->Update();
        mouse->Update();
        input.Hold({0x41, Input::VK_LBUTTON});
        // Exactly one poll follows the press. A second one would end the triggered and went-down
        // flags that the cases expect to be true.
        keyboard->Update();
        mouse->Update();

        state = luaL_newstate();
        luaL_openlibs(state);
        Core::OpenScriptValueFunctions(state);
        Core::RegisterScriptClasses(state);
        keyboard->PushToScript(state);
        lua_setglobal(state, "keyboard");
        mouse->PushToScript(state);
        lua_setglobal(state, "mouse");
    }
    // Closing Lua here drops the script's objects while the fixture still holds both devices.
    void TearDown() override { lua_close(state); }

    // Runs the code and returns its results joined by commas ("nil" for nil), or "error: ...".
    std::string Run(const char* code)
    {
        return TestSupport::RunScriptChunk(state, code);
    }

    // Declared first, so the fake source is installed before the devices are created and removed
    // after they are gone.
    FakeInput input;
    Core::Ptr<Input::Keyboard> keyboard;
    Core::Ptr<Input::Mouse> mouse;
    lua_State* state = nullptr;
};

TEST_F(InputScriptTest, KeyboardTableAnswersScripts)
{
    // Code 53 is the A key, and 196 is the first code past the table. An empty result means the
    // call returned nothing at all, not nil; characters come back as numbers, 97 for 'a'.
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return keyboard:IsPressed(53)", "true"},
        {"return keyboard:IsTriggered(53)", "true"},
        {"return keyboard:IsDown(53)", "true"},
        {"return keyboard:IsUp(53)", "false"},
        {"return keyboard:IsPressed(54)", "false"},
        {"return keyboard:IsPressed(196)", "false"},
        {"return keyboard:IsPressed(-1)", "false"},
        {"return keyboard:IsPressed(2^40)", "error"},
        {"return keyboard:IsPressed()", ""},
        {"return keyboard:AnyKey()", "true"},
        {"return keyboard:GetPressed()", "53"},
        {"return keyboard:GetTriggered()", "53"},
        {"return keyboard:GetKeyAsChar(53)", "97"},
        {"return keyboard:GetKeyAsChar()", ""},
        {"return keyboard:GetKeyAsChar(100000)", "0"},
    };
    for (const auto& c : cases) {
        const std::string result = Run(c.code);
        // For these cases any error message will do; only the prefix is compared.
        if (std::string(c.expected) == "error")
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.code << " gave " << result;
        else
            EXPECT_EQ(result, c.expected) << c.code;
    }
    EXPECT_NE(Run("return keyboard:IsPressed('x')").find("error: "), std::string::npos);
    // The dot call passes the mouse as self, so the method has to check the type of its object.
    EXPECT_NE(Run("return keyboard.IsPressed(mouse, 53)").find("error: "), std::string::npos)
        << "a mouse is no keyboard";
}

TEST_F(InputScriptTest, MouseTableAnswersScripts)
{
    // Button 0 is the left one. IsMoved is false because the cursor stayed put between polls.
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"local p = mouse:GetPosition() return p.X, p.Y, p.className", "40,30,Point2D"},
        {"return mouse:GetPositionX(), mouse:GetPositionY()", "40,30"},
        {"return mouse:IsInWindow()", "true"},
        {"return mouse:IsMoved()", "false"},
        {"return mouse:IsPressed(0)", "true"},
        {"return mouse:IsTriggered(0)", "true"},
        {"return mouse:IsDown(0)", "true"},
        {"return mouse:IsUp(0)", "false"},
        {"return mouse:IsPressed(3)", "false"},
        {"return mouse:IsPressed(-1)", "false"},
        {"return mouse:IsPressed()", ""},
        {"return mouse:IsCursorVisible()", "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.code), c.expected) << c.code;
    EXPECT_NE(Run("return mouse.IsPressed(keyboard, 0)").find("error: "), std::string::npos)
        << "a keyboard is no mouse";
}

} // namespace
