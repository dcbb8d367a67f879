// The GUI's script tables driven from Lua: objects are pushed from C++ (no script creates a GUI
// object or reaches the HUD by itself).
#include <gtest/gtest.h>

#include <lua.hpp>

#include "core/Core_Script.h"
#include "engine/Engine_Text.h"
#include "gui/Gui_Button.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_HudTestSupport.h"
#include "gui/Gui_RadioButton.h"

using GUI::Button;
using GUI::Control;
using GUI::Form;
using GUI::RadioButton;

namespace {

// Reads the method names of a registered class in table order, up to the record whose name is
// null. An unknown class gives an empty list, so the comparison in the test fails instead of the
// loop running on a null pointer. Only for classes whose records have the size of Control's.
std::vector<std::string> TableNames(const char* className)
{
    std::vector<std::string> names;
    const Core::ScriptClassInfo* info = Core::FindScriptClass(className);
    if (!info)
        return names;
    // The records of these classes all have one size.
    using Record = Core::ScriptMethodRecord<Control>;
    for (const auto* record = static_cast<const Record*>(info->methods); record->name; ++record)
        names.push_back(record->name);
    return names;
}

// Adds a Lua state with the script classes registered to the HUD fixture. Tests create objects in
// C++, publish them with SetGlobal and then drive them through Run or Number.
class ScriptTest : public GuiTest::HudTest {
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        state = luaL_newstate();
        luaL_openlibs(state);
        Core::OpenScriptValueFunctions(state);
        Core::RegisterScriptClasses(state);
    }
    void TearDown() override
    {
        // The state is closed before the HUD fixture is taken down, so objects still held by Lua
        // are let go while the HUD is there.
        lua_close(state);
        HudTest::TearDown();
    }
    void SetGlobal(const char* name, Core::Object* object)
    {
        object->PushToScript(state);
        lua_setglobal(state, name);
    }
    // Runs the chunk; returns "" on success or the error message.
    std::string Run(const char* chunk)
    {
        // luaL_dostring returns 0 on success and otherwise leaves one message on the stack. Values
        // returned by a successful chunk would stay there, so chunks passed here return nothing
        // and check themselves with assert.
        if (luaL_dostring(state, chunk) == 0)
            return "";
        // Copied before the pop, because Lua owns the characters and may free them once the value
        // is off the stack.
        std::string error = lua_tostring(state, -1);
        lua_pop(state, 1);
        return error;
    }
    // Evaluates one Lua expression as a number. A result that does not convert, such as a boolean,
    // reads as 0. The whole stack is cleared afterwards, so a caller must not keep values on it.
    double Number(const char* expression)
    {
        const std::string chunk = std::string("return ") + expression;
        EXPECT_EQ(luaL_dostring(state, chunk.c_str()), 0) << lua_tostring(state, -1);
        const double value = lua_tonumber(state, -1);
        lua_settop(state, 0);
        return value;
    }
    lua_State* state = nullptr;
};

} // namespace

TEST_F(ScriptTest, TheTablesHoldTheirNamesInOrder)
{
    const std::vector<std::string> common = {
        "SetPosition", "SetPositionX", "SetPositionY", "GetPosition", "GetPositionX", "GetPositionY", "SetWidth",
        "GetWidth", "SetHeight", "GetHeight", "SetControlSize", "GetControlSize", "SetSkin", "GetSkin", "SetText",
        "GetText", "SetVisible", "GetVisible", "SetFont", "GetFont", "SetModulationColor", "GetModulationColor",
        "SetTextModulationColor", "GetTextModulationColor", "SetOpacity", "GetOpacity", "SetEnabled", "GetEnabled",
        "SetName", "GetName", "SetTabStop", "GetTabStop", "SetTabIndex", "GetTabIndex", "Destroy", "GetRectangle",
        "GetClientRectangle", "GetFocused", "SetUserData", "GetUserData", "AddControl", "GetControl", "GetParent",
        "GetControlsCount"};
    // Builds a table's expected order: its own leading names first, then the common ones in their
    // usual order, leaving out those in skip because they already stand in front.
    auto without = [&common](std::vector<std::string> front, const std::vector<std::string>& skip) {
        for (const auto& name : common)
            if (std::find(skip.begin(), skip.end(), name) == skip.end())
                front.push_back(name);
        return front;
    };
    std::vector<std::string> control = common;
    control.push_back("UpdatePosition");
    EXPECT_EQ(TableNames("Control"), control);
    const std::vector<std::string> form = without(
        {"Close", "SetPosition", "SetOpacity", "SetVisible", "SetModal", "GetModal", "SetShowOnlyControls",
         "GetShowOnlyControls", "SetPicture", "GetPicture", "SetInactiveModulationColor", "GetInactiveModulationColor",
         "SetCloseButtonVisible", "GetCloseButtonVisible", "SetCaptionHeight", "GetCaptionHeight",
         "SetBottomBorderHeight", "GetBottomBorderHeight", "SetLeftBorderWidth", "GetLeftBorderWidth",
         "SetRightBorderWidth", "GetRightBorderWidth"},
        {"SetPosition", "SetOpacity", "SetVisible"});
    EXPECT_EQ(TableNames("Form"), form);
    // 22 leading names plus 44 common ones, less the 3 that are already in front.
    EXPECT_EQ(form.size(), 63u);
    // These setters stand ahead of the common names for both button classes. UpdatePosition
    // follows them in Button but precedes them in RadioButton, so the two fronts are built
    // separately.
    const std::vector<std::string> five = {"SetModulationColor", "SetPosition", "SetOpacity", "SetVisible", "SetEnabled"};
    std::vector<std::string> buttonFront = five;
    buttonFront.push_back("UpdatePosition");
    EXPECT_EQ(TableNames("Button"), without(buttonFront, five));
    std::vector<std::string> radioFront = {"UpdatePosition"};
    radioFront.insert(radioFront.end(), five.begin(), five.end());
    radioFront.push_back("SetChecked");
    radioFront.push_back("GetChecked");
    const std::vector<std::string> radio = without(radioFront, five);
    EXPECT_EQ(TableNames("RadioButton"), radio);
    // 8 leading names plus 44 common ones, less the 5 repeated setters.
    EXPECT_EQ(radio.size(), 47u);
    using HudRecord = Core::ScriptMethodRecord<GUI::HUD>;
    // The HUD's records are walked with their own type, since TableNames steps through memory by
    // the size of Control's records.
    std::vector<std::string> hudNames;
    for (const auto* record = static_cast<const HudRecord*>(Core::FindScriptClass("HUD")->methods); record->name; ++record)
        hudNames.push_back(record->name);
    EXPECT_EQ(hudNames, (std::vector<std::string>{"ShowCursor", "IsCursorVisible", "AddForm", "GetForm", "IsLoading"}));
}

TEST_F(ScriptTest, EachTableIsCallableOnAPushedObject)
{
    Core::Ptr<Form> form(VW_NEW(Test) Form());
    Core::Ptr<Button> button(VW_NEW(Test) Button());
    Core::Ptr<RadioButton> radio(VW_NEW(Test) RadioButton());
    Core::Ptr<Control> control(VW_NEW(Test) Control());
    SetGlobal("form", form.Get());
    SetGlobal("button", button.Get());
    SetGlobal("radio", radio.Get());
    SetGlobal("control", control.Get());
    hud->PushToScript(state);
    lua_setglobal(state, "hud");

    EXPECT_EQ(Run("hud:AddForm(form)"), "");
    EXPECT_EQ(hud->GetFormCount(), 1);
    EXPECT_EQ(Run("form:AddControl(button) form:AddControl(radio) form:AddControl(control)"), "");
    // Three controls were added but four are counted: the form already had one of its own at index
    // 0, which is why the button is found at index 1 below.
    EXPECT_EQ(form->GetControlsCount(), 4);

    EXPECT_EQ(Run("form:SetPosition(CreatePoint(10, 20))"), "");
    EXPECT_FLOAT_EQ(form->GetPosition().x, 10);
    EXPECT_FLOAT_EQ(form->GetPosition().y, 20);
    // SetPosition takes either a point, as above, or two numbers.
    EXPECT_EQ(Run("form:SetPosition(30, 40)"), "");
    EXPECT_FLOAT_EQ(form->GetPosition().x, 30);
    EXPECT_FLOAT_EQ(form->GetPosition().y, 40);
    EXPECT_DOUBLE_EQ(Number("form:GetPosition().Y"), 40);
    EXPECT_EQ(Run("radio:SetPosition(CreatePoint(5, 6))"), "");
    EXPECT_FLOAT_EQ(radio->GetPosition().y, 6);

    EXPECT_EQ(Run("form:SetCaptionHeight(10)"), "");
    // The caption height also sizes the close button: 10 gives a width of 8.
    EXPECT_FLOAT_EQ(form->GetCloseButton()->GetWidth(), 8);
    EXPECT_DOUBLE_EQ(Number("form:GetCaptionHeight()"), 10);
    EXPECT_EQ(Run("form:SetModal(true)"), "");
    EXPECT_EQ(hud->GetModalForm(), form.Get());
    EXPECT_EQ(Run("assert(form:GetModal() == true)"), "");
    EXPECT_EQ(Run("button:SetText('Go') assert(button:GetText() == 'Go')"), "");
    EXPECT_EQ(Run("radio:SetChecked(true) assert(radio:GetChecked())"), "");
    EXPECT_EQ(Run("control:SetOpacity(0.5) form:SetOpacity(0.5)"), "");
    // The form's opacity is multiplied into the control's own: 0.5 * 0.5 = 0.25.
    EXPECT_DOUBLE_EQ(Number("control:GetOpacity()"), 0.25);
    EXPECT_EQ(Run("button:SetEnabled(false)"), "");
    EXPECT_EQ(button->GetState(), Button::StateDisabled);
    EXPECT_EQ(Run("assert(hud:GetForm(0) ~= nil and hud:GetForm(1) == nil and hud:IsCursorVisible())"), "");

    // GetControl by index, by name, the count and -1.
    EXPECT_DOUBLE_EQ(Number("form:GetControlsCount()"), 4);
    // Must come before the lookups by name below; the script finds the button under the name set
    // here.
    button->SetName("go");
    EXPECT_EQ(Run("assert(form:GetControl(1):GetName() == 'go')"), "");
    EXPECT_EQ(Run("assert(form:GetControl('go'):GetText() == 'Go')"), "");
    // Indexes run from 0 to 3, so 4 is one past the end. select('#', ...) counts returned values,
    // which tells returning nothing from returning a nil.
    EXPECT_EQ(Run("assert(select('#', form:GetControl(4)) == 0)"), "");
    EXPECT_EQ(Run("assert(select('#', form:GetControl(-1)) == 0)"), "");
    EXPECT_EQ(Run("assert(select('#', form:GetControl('nobody')) == 0)"), "");
    EXPECT_EQ(Run("assert(form:GetControl(0):GetParent():GetName() == form:GetName())"), "");
    EXPECT_EQ(Run("local r = form:GetClientRectangle() assert(r ~= nil)"), "");

    // Bad arguments are script errors.
    EXPECT_NE(Run("form:GetControl(1e300)"), "");
    EXPECT_NE(Run("form:GetControl(0/0)"), "");
    EXPECT_NE(Run("form:SetTabIndex(1e300)"), "");
    EXPECT_NE(Run("form:SetTabIndex(0/0)"), "");
    EXPECT_NE(Run("hud:AddForm(button)"), "");
    EXPECT_NE(Run("form:AddControl({})"), "");
    EXPECT_NE(Run("form.Close(button)"), "");
    // A missing argument, unlike a wrong one, raises no error.
    EXPECT_EQ(Run("form:SetWidth()"), "");
}

TEST_F(ScriptTest, TabIndexThenTabStopResorts)
{
    Core::Ptr<Form> form(VW_NEW(Test) Form());
    std::vector<Core::Ptr<Button>> buttons;
    for (int i = 0; i < 3; ++i) {
        Core::Ptr<Button> button(VW_NEW(Test) Button());
        button->SetName(std::string("b") + std::to_string(i));
        form->AddControl(button.Get());
        buttons.push_back(button);
    }
    SetGlobal("form", form.Get());
    // Index 10 is beyond the other two buttons. Switching the tab stop off and on again has to put
    // b0 back by that index, at the end and not in its former first place.
    EXPECT_EQ(Run("local b = form:GetControl('b0') b:SetTabIndex(10) b:SetTabStop(false) b:SetTabStop(true)"), "");
    const auto& order = form->GetTabOrder();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back().Get(), buttons[0].Get());
    // Sorting also renumbers without gaps, so the 10 given to b0 ends up as 2.
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i]->GetTabIndex(), static_cast<int>(i));
}

// The inner block drops the C++ references, leaving the objects to the HUD, their parents and the
// script.
TEST_F(ScriptTest, ADestroyedOrClosedControlKeptByAScriptStaysSafe)
{
    {
        Core::Ptr<Form> form(VW_NEW(Test) Form());
        hud->AddForm(form.Get());
        Core::Ptr<Button> button(VW_NEW(Test) Button());
        form->AddControl(button.Get());
        SetGlobal("form", form.Get());
        SetGlobal("button", button.Get());
        Core::Ptr<Control> data(VW_NEW(Test) Control());
        data->SetName("data");
        SetGlobal("data", data.Get());
    }
    // With the global cleared and a full collection run, the button's user data is the reference
    // left to keep "data" alive, as the next check shows.
    EXPECT_EQ(Run("button:SetUserData(data) data = nil collectgarbage()"), "");
    EXPECT_EQ(Run("assert(button:GetUserData():GetName() == 'data')"), "");
    EXPECT_EQ(Run("button:Destroy() form:Close()"), "");
    // Frames are run after Destroy and Close before the HUD is expected to have let the form go.
    Frame(0, 0);
    Frame(0, 0);
    EXPECT_EQ(hud->GetFormCount(), 0);
    // Only the script holds them now; every call still meets a live object.
    EXPECT_EQ(Run("button:SetText('still here') assert(button:GetText() == 'still here')"), "");
    // The count is 0, so the form's own control is gone too, and below the button no longer has a
    // parent.
    EXPECT_EQ(Run("form:SetCaptionHeight(12) assert(form:GetControlsCount() == 0)"), "");
    EXPECT_EQ(Run("assert(select('#', button:GetParent()) == 0)"), "");
    // Two passes, because Lua finalizes a userdata in one collection and frees its memory in a
    // later one.
    EXPECT_EQ(Run("form = nil button = nil collectgarbage() collectgarbage()"), "");
}

// A control's text is a text like any other: a string past Engine::kMaxTextBytes is a script error
// and the control keeps its text; the bound itself is taken.
TEST_F(ScriptTest, AControlsTextPastTheBoundIsAScriptErrorAndTheTextKept)
{
    Core::Ptr<Button> button(VW_NEW(Test) Button());
    button->SetText("Go");
    SetGlobal("button", button.Get());
    lua_pushnumber(state, static_cast<double>(Engine::kMaxTextBytes));
    lua_setglobal(state, "bound");
    // 16 * 1024 * 1024 is the 16777216 quoted in the message. The text is searched for inside the
    // error, as Lua may put a position in front.
    const std::string error = Run("button:SetText(string.rep('x', 16 * 1024 * 1024))");
    EXPECT_NE(error.find("SetText: a text of 16777216 bytes is past the 4096 a text may hold"), std::string::npos)
        << error;
    EXPECT_EQ(std::string(button->GetText()), "Go");
    // The smallest refused length, 4097 bytes; the last call takes exactly 4096.
    EXPECT_NE(Run("button:SetText(string.rep('x', bound + 1))"), "");
    EXPECT_EQ(std::string(button->GetText()), "Go");
    EXPECT_EQ(Run("button:SetText(string.rep('x', bound))"), "");
    EXPECT_EQ(button->GetText().size(), Engine::kMaxTextBytes);
}
