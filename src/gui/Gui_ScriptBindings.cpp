// The script tables of the GUI: "Control" with the entries every control answers, "Form",
// "Button" and "RadioButton" (the common entries with their own in front) and "HUD".
//
// Arguments are read with the checking readers, so a wrong type, a missing object or a number out
// of range is a script error, never a bad read. A setter called without arguments changes nothing.
// The readers raise errors by longjmp: no object with a destructor lives across them here.
#include <new>
#include <string_view>

#include <lua.hpp>

#include "core/Core_Script.h"
#include "core/Core_ScriptValues.h"
#include "engine/Engine_Text.h"
#include "gui/Gui_Button.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_RadioButton.h"
#include "math/Math_ScriptValues.h"

namespace GUI {

namespace {

// Key of the one metatable shared by the reference blocks that Control::PushToScript makes.
constexpr const char kReferenceMetatable[] = "GUI.ControlReference";

// Runs as the block's __gc. Lua owns the memory, so only the destructor is called, which gives up
// the counted reference; nothing is freed by hand.
int ReleaseReference(lua_State* state)
{
    if (void* block = lua_touserdata(state, 1))
        static_cast<Core::Ptr<Control>*>(block)->~Ptr();
    return 0;
}

// The length is passed along, so zero bytes inside the text survive, and Lua keeps a copy of its
// own.
int PushString(lua_State* state, const Core::String& text)
{
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

// A null control gives zero results, which a Lua expression sees as nil. The lookups and GetParent
// rely on this and pass their pointer on untested.
int PushControl(lua_State* state, Control* control)
{
    if (!control)
        return 0;
    control->PushToScript(state);
    return 1;
}

} // namespace

void Control::PushToScript(lua_State* state)
{
    Core::PushObjectToScript(state, this);
    // The userdata's environment holds a second userdata owning a counted reference; the
    // collector frees it with the first, and only then may the control go.
    lua_checkstack(state, 4);
    // Lua supplies raw memory and the counted pointer is constructed in it by hand. That happens
    // before the metatable is set, so the collector cannot run the destructor on a block that was
    // never built.
    void* block = lua_newuserdata(state, sizeof(Core::Ptr<Control>));
    new (block) Core::Ptr<Control>(this);
    // Returns nonzero only when the metatable is new, so __gc is set once; either way the
    // metatable is left on the stack for lua_setmetatable.
    if (luaL_newmetatable(state, kReferenceMetatable)) {
        Core::PushScriptFunction<&ReleaseReference>(state);
        lua_setfield(state, -2, "__gc");
    }
    lua_setmetatable(state, -2);
    // The stack now goes from control, block to control, block, table. lua_insert makes it
    // control, table, block; lua_rawseti stores the block as element 1 and pops it; lua_setfenv
    // pops the table. One value, the control's userdata, is left for the caller.
    lua_createtable(state, 1, 0);
    lua_insert(state, -2);
    lua_rawseti(state, -2, 1);
    lua_setfenv(state, -2);
}

// --- Control -------------------------------------------------------------------------------------

int Control::ScriptSetPosition(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Math::Vector2D position;
    // One argument is read as a point table, two as the numbers x and y. So SetPosition(10, 20)
    // takes the else branch.
    if (!Core::HasScriptArguments(state, 2)) {
        position = Math::ReadScriptPoint(state, 1);
    } else {
        position.x = Core::CheckScriptFloat(state, 1);
        position.y = Core::CheckScriptFloat(state, 2);
    }
    // SetPosition is virtual, so a subclass that has to move its own image, as RadioButton does,
    // is served by this call as well.
    SetPosition(position);
    return 0;
}

// Goes through the control's setter, not straight to m_position.x, so whatever the setter does
// besides storing the number also happens for scripts.
int Control::ScriptSetPositionX(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetPositionX(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Control::ScriptSetPositionY(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetPositionY(Core::CheckScriptFloat(state, 1));
    return 0;
}

// Gives the stored position, which is a different source from GetAbsolutePosition, the one a
// RadioButton places its image by.
int Control::ScriptGetPosition(lua_State* state)
{
    return Math::PushScriptPoint(state, m_position);
}

int Control::ScriptGetPositionX(lua_State* state)
{
    lua_pushnumber(state, m_position.x);
    return 1;
}

int Control::ScriptGetPositionY(lua_State* state)
{
    lua_pushnumber(state, m_position.y);
    return 1;
}

// The number goes to SetWidth as it is; a limit on the size, if wanted, belongs in the setter so
// that C++ callers share it.
int Control::ScriptSetWidth(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetWidth(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Control::ScriptGetWidth(lua_State* state)
{
    lua_pushnumber(state, m_width);
    return 1;
}

int Control::ScriptSetHeight(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetHeight(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Control::ScriptGetHeight(lua_State* state)
{
    lua_pushnumber(state, m_height);
    return 1;
}

// Takes a size value as its one argument; unlike SetPosition there is no form with two plain
// numbers.
int Control::ScriptSetControlSize(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    SetControlSize(Math::ReadScriptSize(state, 1));
    return 0;
}

// The size goes back as one value, so the count is 1 and not one result for each number.
int Control::ScriptGetControlSize(lua_State* state)
{
    Core::PushSize(state, m_width, m_height);
    return 1;
}

// Passes the bare name to SetSkin. A radio button, for example, builds the path from the name
// later, in OnSkinChanged.
int Control::ScriptSetSkin(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetSkin(Core::CheckScriptString(state, 1));
    return 0;
}

int Control::ScriptGetSkin(lua_State* state)
{
    return PushString(state, m_skinName);
}

int Control::ScriptSetText(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // A text of a control is a text like any other: past the bound it is refused and kept.
    SetText(Core::CheckScriptText(state, 1, Engine::kMaxTextBytes, "SetText"));
    return 0;
}

// Asks GetText and not a member, so scripts see the same text as C++ callers.
int Control::ScriptGetText(lua_State* state)
{
    return PushString(state, GetText());
}

// lua_toboolean follows Lua's truth rule, where nil and false alone are false. SetVisible(0)
// therefore shows the control. The other boolean setters here read their argument in the same way.
int Control::ScriptSetVisible(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetVisible(lua_toboolean(state, 1) != 0);
    return 0;
}

// Answers with the effective state, not with the flag last set, so GetVisible need not return true
// right after SetVisible(true).
int Control::ScriptGetVisible(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsEffectivelyVisible());
}

// As with the skin, the argument is a name and not a path.
int Control::ScriptSetFont(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetFont(Core::CheckScriptString(state, 1));
    return 0;
}

int Control::ScriptGetFont(lua_State* state)
{
    return PushString(state, m_fontName);
}

// The colour is read completely before the setter is called, so an argument that fails its check
// leaves the old colour in place.
int Control::ScriptSetModulationColor(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetModulationColor(Math::ReadScriptColor(state, 1));
    return 0;
}

int Control::ScriptGetModulationColor(lua_State* state)
{
    return Math::PushScriptColor(state, m_modulationColor);
}

// Colours the text apart from the rest of the control; the two modulation colours are separate
// members with setters of their own.
int Control::ScriptSetTextModulationColor(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetTextModulationColor(Math::ReadScriptColor(state, 1));
    return 0;
}

int Control::ScriptGetTextModulationColor(lua_State* state)
{
    return Math::PushScriptColor(state, m_textModulationColor);
}

// No range is enforced here; the value reaches SetOpacity as the script gave it.
int Control::ScriptSetOpacity(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetOpacity(Core::CheckScriptFloat(state, 1));
    return 0;
}

int Control::ScriptGetOpacity(lua_State* state)
{
    lua_pushnumber(state, GetOpacity());
    return 1;
}

int Control::ScriptSetEnabled(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetEnabled(lua_toboolean(state, 1) != 0);
    return 0;
}

// Like GetVisible, this reports the effective state. It is the same test that makes a radio button
// ignore its input.
int Control::ScriptGetEnabled(lua_State* state)
{
    return Core::PushScriptBoolean(state, IsEffectivelyEnabled());
}

int Control::ScriptSetName(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetName(Core::CheckScriptString(state, 1));
    return 0;
}

int Control::ScriptGetName(lua_State* state)
{
    return PushString(state, m_name);
}

int Control::ScriptSetTabStop(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetTabStop(lua_toboolean(state, 1) != 0);
    return 0;
}

int Control::ScriptGetTabStop(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_tabStop);
}

// Read as an integer by a checking reader, so a bad value raises the error before the index is
// touched.
int Control::ScriptSetTabIndex(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetTabIndex(Core::CheckScriptInteger(state, 1));
    return 0;
}

int Control::ScriptGetTabIndex(lua_State* state)
{
    lua_pushinteger(state, m_tabIndex);
    return 1;
}

// The script's value stays usable as an object afterwards, because the reference made in
// PushToScript holds the control until Lua collects that value.
int Control::ScriptDestroy(lua_State*)
{
    Destroy();
    return 0;
}

// The script gets a copy. Calling Translate on it does not move the control, and it does not
// follow the control's later moves.
int Control::ScriptGetRectangle(lua_State* state)
{
    PushRectangleCopy(state, m_rectangle);
    return 1;
}

// A copy as well, this time of the client rectangle, under the same terms as GetRectangle.
int Control::ScriptGetClientRectangle(lua_State* state)
{
    PushRectangleCopy(state, m_clientRectangle);
    return 1;
}

int Control::ScriptGetFocused(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_focused);
}

int Control::ScriptSetUserData(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    // Held by reference (the control keeps its user data alive); nil or a value that holds no
    // engine object clears it.
    SetUserData(Core::ToScriptObject<Core::Object>(state, 1));
    return 0;
}

// PushToScript is called on the stored object itself, so each kind of object decides how a script
// sees it. Without user data there is no result.
int Control::ScriptGetUserData(lua_State* state)
{
    if (!m_userData)
        return 0;
    m_userData->PushToScript(state);
    return 1;
}

// The argument is checked to be a control before AddControl sees it, so a value of another type
// ends in a script error and the child list stays as it was.
int Control::ScriptAddControl(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        AddControl(Core::CheckScriptObject<Control>(state, 1));
    return 0;
}

// The argument's type picks the lookup: a number is an index, anything else must pass as a name.
int Control::ScriptGetControl(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Control* child = nullptr;
    // lua_type is used because lua_isnumber would also accept strings that look like numbers. This
    // way GetControl("12") searches for the name "12" and GetControl(12) for the index. The index
    // is passed on without a shift from Lua's habit of counting from 1.
    if (lua_type(state, 1) == LUA_TNUMBER)
        child = GetControl(Core::CheckScriptInteger(state, 1));
    else
        child = GetControl(std::string_view(Core::CheckScriptString(state, 1)));
    return PushControl(state, child);
}

// A control without a parent gives no result, by way of the null test in PushControl.
int Control::ScriptGetParent(lua_State* state)
{
    return PushControl(state, m_parent);
}

int Control::ScriptGetControlsCount(lua_State* state)
{
    lua_pushinteger(state, GetControlsCount());
    return 1;
}

// The call is virtual, so a radio button first moves its image and then runs the base class's
// part.
int Control::ScriptUpdatePosition(lua_State*)
{
    UpdatePosition();
    return 0;
}

// --- Form ----------------------------------------------------------------------------------------

int Form::ScriptClose(lua_State*)
{
    // Arguments are ignored, and the work is left to Close, so a script closes a form by the same
    // path as C++ code.
    Close();
    return 0;
}

int Form::ScriptSetModal(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetModal(lua_toboolean(state, 1) != 0);
    return 0;
}

// Reports the form's own flag. Which form is modal at the moment is kept apart from it, in the
// HUD's modal pointer.
int Form::ScriptGetModal(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_modal);
}

int Form::ScriptSetShowOnlyControls(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetShowOnlyControls(lua_toboolean(state, 1) != 0);
    return 0;
}

int Form::ScriptGetShowOnlyControls(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_showOnlyControls);
}

// Hands over a picture name; GetPicture later returns the name stored in the form and not the
// picture itself.
int Form::ScriptSetPicture(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetPicture(Core::CheckScriptString(state, 1));
    return 0;
}

int Form::ScriptGetPicture(lua_State* state)
{
    return PushString(state, m_pictureName);
}

// This is a third colour besides the two every control has, and it exists on forms alone, so it is
// missing from the "Control" table.
int Form::ScriptSetInactiveModulationColor(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetInactiveModulationColor(Math::ReadScriptColor(state, 1));
    return 0;
}

int Form::ScriptGetInactiveModulationColor(lua_State* state)
{
    return Math::PushScriptColor(state, m_inactiveModulationColor);
}

int Form::ScriptSetCloseButtonVisible(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetCloseButtonVisible(lua_toboolean(state, 1) != 0);
    return 0;
}

int Form::ScriptGetCloseButtonVisible(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_closeButtonVisible);
}

// Each use defines a setter and getter pair. With CaptionHeight and m_captionHeight it makes
// ScriptSetCaptionHeight, which calls SetCaptionHeight, and ScriptGetCaptionHeight, which pushes
// the field. The name therefore has to match the form's setter, the declarations in the class and
// the entries in the method table.
#define VW_FORM_FLOAT_BINDING(Name, field)              \
    int Form::ScriptSet##Name(lua_State* state)         \
    {                                                   \
        if (Core::HasScriptArguments(state))                        \
            Set##Name(Core::CheckScriptFloat(state, 1)); \
        return 0;                                       \
    }                                                   \
    int Form::ScriptGet##Name(lua_State* state)         \
    {                                                   \
        lua_pushnumber(state, field);                   \
        return 1;                                       \
    }

VW_FORM_FLOAT_BINDING(CaptionHeight, m_captionHeight)
VW_FORM_FLOAT_BINDING(BottomBorderHeight, m_bottomBorderHeight)
VW_FORM_FLOAT_BINDING(LeftBorderWidth, m_leftBorderWidth)
VW_FORM_FLOAT_BINDING(RightBorderWidth, m_rightBorderWidth)
#undef VW_FORM_FLOAT_BINDING

// --- RadioButton ---------------------------------------------------------------------------------

int RadioButton::ScriptSetPositionPoint(lua_State* state)
{
    // Reads a point table and nothing else: the form with two plain numbers that
    // Control::ScriptSetPosition accepts is not available on radio buttons.
    if (!Core::HasScriptArguments(state))
        return 0;
    SetPosition(Math::ReadScriptPoint(state, 1));
    return 0;
}

// Uses the full SetChecked, so checking from a script runs the handlers and unchecks the siblings.
// SetChecked(false) on the checked button picks no replacement and leaves the group with none
// checked.
int RadioButton::ScriptSetChecked(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        SetChecked(lua_toboolean(state, 1) != 0);
    return 0;
}

int RadioButton::ScriptGetChecked(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_checked);
}

// --- HUD -----------------------------------------------------------------------------------------

int HUD::ScriptShowCursor(lua_State* state)
{
    // Sets the HUD's visibility flag and nothing more at this point.
    if (Core::HasScriptArguments(state))
        ShowCursor(lua_toboolean(state, 1) != 0);
    return 0;
}

int HUD::ScriptIsCursorVisible(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_cursorVisible);
}

// AddForm returns nothing, so a script is not told when the HUD refuses a form that has a parent
// or is already listed.
int HUD::ScriptAddForm(lua_State* state)
{
    if (Core::HasScriptArguments(state))
        AddForm(Core::CheckScriptObject<Form>(state, 1));
    return 0;
}

int HUD::ScriptGetForm(lua_State* state)
{
    if (!Core::HasScriptArguments(state))
        return 0;
    Control* form = nullptr;
    // The same choice as in Control::ScriptGetControl: a real number is an index, and a string of
    // digits is still a name.
    if (lua_type(state, 1) == LUA_TNUMBER)
        form = GetForm(Core::CheckScriptInteger(state, 1));
    else
        form = GetForm(std::string_view(Core::CheckScriptString(state, 1)));
    return PushControl(state, form);
}

// Lets a script tell a HUD being rebuilt from a saved game from one in normal use.
int HUD::ScriptIsLoading(lua_State* state)
{
    return Core::PushScriptBoolean(state, m_loading);
}

// --- The tables ----------------------------------------------------------------------------------

// Runs of entries that every control table (controls, forms, buttons, radio buttons) lists in
// this order: position, size, skin and text;
#define VW_CONTROL_PLACE_AND_TEXT_METHODS \
    {"SetPositionX", &Control::ScriptSetPositionX}, \
    {"SetPositionY", &Control::ScriptSetPositionY}, \
    {"GetPosition", &Control::ScriptGetPosition}, \
    {"GetPositionX", &Control::ScriptGetPositionX}, \
    {"GetPositionY", &Control::ScriptGetPositionY}, \
    {"SetWidth", &Control::ScriptSetWidth}, \
    {"GetWidth", &Control::ScriptGetWidth}, \
    {"SetHeight", &Control::ScriptSetHeight}, \
    {"GetHeight", &Control::ScriptGetHeight}, \
    {"SetControlSize", &Control::ScriptSetControlSize}, \
    {"GetControlSize", &Control::ScriptGetControlSize}, \
    {"SetSkin", &Control::ScriptSetSkin}, \
    {"GetSkin", &Control::ScriptGetSkin}, \
    {"SetText", &Control::ScriptSetText}, \
    {"GetText", &Control::ScriptGetText},
// then names, tab order, rectangles, user data and the control tree.
#define VW_CONTROL_TREE_METHODS \
    {"SetName", &Control::ScriptSetName}, \
    {"GetName", &Control::ScriptGetName}, \
    {"SetTabStop", &Control::ScriptSetTabStop}, \
    {"GetTabStop", &Control::ScriptGetTabStop}, \
    {"SetTabIndex", &Control::ScriptSetTabIndex}, \
    {"GetTabIndex", &Control::ScriptGetTabIndex}, \
    {"Destroy", &Control::ScriptDestroy}, \
    {"GetRectangle", &Control::ScriptGetRectangle}, \
    {"GetClientRectangle", &Control::ScriptGetClientRectangle}, \
    {"GetFocused", &Control::ScriptGetFocused}, \
    {"SetUserData", &Control::ScriptSetUserData}, \
    {"GetUserData", &Control::ScriptGetUserData}, \
    {"AddControl", &Control::ScriptAddControl}, \
    {"GetControl", &Control::ScriptGetControl}, \
    {"GetParent", &Control::ScriptGetParent}, \
    {"GetControlsCount", &Control::ScriptGetControlsCount},

const char Control::ScriptClassName[] = "Control";
// Pairs each script name with a member function; the null pair marks the end, so new entries go
// before it. The macros end in a comma of their own, which is why none follows them here.
const Core::ScriptMethodRecord<Control> Control::ScriptMethodTable[] = {
    {"SetPosition", &Control::ScriptSetPosition},
    VW_CONTROL_PLACE_AND_TEXT_METHODS
    {"SetVisible", &Control::ScriptSetVisible},
    {"GetVisible", &Control::ScriptGetVisible},
    {"SetFont", &Control::ScriptSetFont},
    {"GetFont", &Control::ScriptGetFont},
    {"SetModulationColor", &Control::ScriptSetModulationColor},
    {"GetModulationColor", &Control::ScriptGetModulationColor},
    {"SetTextModulationColor", &Control::ScriptSetTextModulationColor},
    {"GetTextModulationColor", &Control::ScriptGetTextModulationColor},
    {"SetOpacity", &Control::ScriptSetOpacity},
    {"GetOpacity", &Control::ScriptGetOpacity},
    {"SetEnabled", &Control::ScriptSetEnabled},
    {"GetEnabled", &Control::ScriptGetEnabled},
    VW_CONTROL_TREE_METHODS
    {"UpdatePosition", &Control::ScriptUpdatePosition},
    {nullptr, nullptr},
};
const char Form::ScriptClassName[] = "Form";
// Pointers to Control's members convert implicitly to pointers to Form's members, so inherited
// functions can stand in this table without wrappers. A name that needs other behaviour on a form
// gets a Form function here.
const Core::ScriptMethodRecord<Form> Form::ScriptMethodTable[] = {
    {"Close", &Form::ScriptClose},
    {"SetPosition", &Control::ScriptSetPosition},
    {"SetOpacity", &Control::ScriptSetOpacity},
    {"SetVisible", &Control::ScriptSetVisible},
    {"SetModal", &Form::ScriptSetModal},
    {"GetModal", &Form::ScriptGetModal},
    {"SetShowOnlyControls", &Form::ScriptSetShowOnlyControls},
    {"GetShowOnlyControls", &Form::ScriptGetShowOnlyControls},
    {"SetPicture", &Form::ScriptSetPicture},
    {"GetPicture", &Form::ScriptGetPicture},
    {"SetInactiveModulationColor", &Form::ScriptSetInactiveModulationColor},
    {"GetInactiveModulationColor", &Form::ScriptGetInactiveModulationColor},
    {"SetCloseButtonVisible", &Form::ScriptSetCloseButtonVisible},
    {"GetCloseButtonVisible", &Form::ScriptGetCloseButtonVisible},
    {"SetCaptionHeight", &Form::ScriptSetCaptionHeight},
    {"GetCaptionHeight", &Form::ScriptGetCaptionHeight},
    {"SetBottomBorderHeight", &Form::ScriptSetBottomBorderHeight},
    {"GetBottomBorderHeight", &Form::ScriptGetBottomBorderHeight},
    {"SetLeftBorderWidth", &Form::ScriptSetLeftBorderWidth},
    {"GetLeftBorderWidth", &Form::ScriptGetLeftBorderWidth},
    {"SetRightBorderWidth", &Form::ScriptSetRightBorderWidth},
    {"GetRightBorderWidth", &Form::ScriptGetRightBorderWidth},
    VW_CONTROL_PLACE_AND_TEXT_METHODS
    {"GetVisible", &Control::ScriptGetVisible},
    {"SetFont", &Control::ScriptSetFont},
    {"GetFont", &Control::ScriptGetFont},
    {"SetModulationColor", &Control::ScriptSetModulationColor},
    {"GetModulationColor", &Control::ScriptGetModulationColor},
    {"SetTextModulationColor", &Control::ScriptSetTextModulationColor},
    {"GetTextModulationColor", &Control::ScriptGetTextModulationColor},
    {"GetOpacity", &Control::ScriptGetOpacity},
    {"SetEnabled", &Control::ScriptSetEnabled},
    {"GetEnabled", &Control::ScriptGetEnabled},
    VW_CONTROL_TREE_METHODS
    {nullptr, nullptr},
};
// The entries both buttons share after their own setters, in the order of their tables.
#define VW_BUTTON_COMMON_METHODS \
    VW_CONTROL_PLACE_AND_TEXT_METHODS \
    {"GetVisible", &Control::ScriptGetVisible}, \
    {"SetFont", &Control::ScriptSetFont}, \
    {"GetFont", &Control::ScriptGetFont}, \
    {"GetModulationColor", &Control::ScriptGetModulationColor}, \
    {"SetTextModulationColor", &Control::ScriptSetTextModulationColor}, \
    {"GetTextModulationColor", &Control::ScriptGetTextModulationColor}, \
    {"GetOpacity", &Control::ScriptGetOpacity}, \
    {"GetEnabled", &Control::ScriptGetEnabled}, \
    VW_CONTROL_TREE_METHODS
const char Button::ScriptClassName[] = "Button";
// The six entries in front are the ones VW_BUTTON_COMMON_METHODS leaves out, so that each button
// can bind them itself. Dropping one here would remove it from this table altogether.
const Core::ScriptMethodRecord<Button> Button::ScriptMethodTable[] = {
    {"SetModulationColor", &Control::ScriptSetModulationColor},
    {"SetPosition", &Control::ScriptSetPosition},
    {"SetOpacity", &Control::ScriptSetOpacity},
    {"SetVisible", &Control::ScriptSetVisible},
    {"SetEnabled", &Control::ScriptSetEnabled},
    {"UpdatePosition", &Control::ScriptUpdatePosition},
    VW_BUTTON_COMMON_METHODS
    {nullptr, nullptr},
};
const char RadioButton::ScriptClassName[] = "RadioButton";
// SetPosition is bound to the version that takes a point table, which is why the shared macro does
// not contain that name. The checked pair is what this table has beyond the entries of "Button".
const Core::ScriptMethodRecord<RadioButton> RadioButton::ScriptMethodTable[] = {
    {"UpdatePosition", &Control::ScriptUpdatePosition},
    {"SetModulationColor", &Control::ScriptSetModulationColor},
    {"SetPosition", &RadioButton::ScriptSetPositionPoint},
    {"SetOpacity", &Control::ScriptSetOpacity},
    {"SetVisible", &Control::ScriptSetVisible},
    {"SetEnabled", &Control::ScriptSetEnabled},
    {"SetChecked", &RadioButton::ScriptSetChecked},
    {"GetChecked", &RadioButton::ScriptGetChecked},
    VW_BUTTON_COMMON_METHODS
    {nullptr, nullptr},
};
#undef VW_BUTTON_COMMON_METHODS
#undef VW_CONTROL_PLACE_AND_TEXT_METHODS
#undef VW_CONTROL_TREE_METHODS

const char HUD::ScriptClassName[] = "HUD";
// Holds just the five HUD calls and no control entries, since HUD is not derived from Control.
const Core::ScriptMethodRecord<HUD> HUD::ScriptMethodTable[] = {
    {"ShowCursor", &HUD::ScriptShowCursor},
    {"IsCursorVisible", &HUD::ScriptIsCursorVisible},
    {"AddForm", &HUD::ScriptAddForm},
    {"GetForm", &HUD::ScriptGetForm},
    {"IsLoading", &HUD::ScriptIsLoading},
    {nullptr, nullptr},
};

namespace {

// Registers the classes while static objects are constructed. Objects in one source file are
// constructed from top to bottom, so "Control" is set up before the three classes that name it as
// their base; keep it first.
const Core::ScriptClass<Control, Core::Object> g_controlScript(Control::ScriptClassName, Control::ScriptMethodTable,
                                                               nullptr, "Object");
const Core::ScriptClass<Form, Control> g_formScript(Form::ScriptClassName, Form::ScriptMethodTable, nullptr,
                                                    Control::ScriptClassName);
const Core::ScriptClass<Button, Control> g_buttonScript(Button::ScriptClassName, Button::ScriptMethodTable, nullptr,
                                                        Control::ScriptClassName);
const Core::ScriptClass<RadioButton, Control> g_radioButtonScript(RadioButton::ScriptClassName,
                                                                  RadioButton::ScriptMethodTable, nullptr,
                                                                  Control::ScriptClassName);
// Names no base class, in contrast to the four control tables above.
const Core::ScriptClass<HUD> g_hudScript(HUD::ScriptClassName, HUD::ScriptMethodTable);

} // namespace

} // namespace GUI
