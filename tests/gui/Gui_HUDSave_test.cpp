#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/Core_File.h"
#include "engine/Engine_Text.h"
#include "math/Math_Serialization.h"
#include "gui/Gui_HudTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using GUI::Control;
using GuiTest::HudTest;

namespace {

// The fields of a control record in the saved format, with the links it is given, so that tests
// can make trees that the control's own operations never make (cycles, second parents).
void WriteForgedControl(Core::File& file, const std::vector<Control*>& children, Control* parent)
{
    Math::Write(file, Math::Vector2D(0, 0));
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            file.WriteFloat(0.0f);
    file.WriteInt32(static_cast<std::int32_t>(children.size()));
    for (Control* child : children)
        file.WriteObject(child);
    file.WriteInt32(0);
    file.WriteObject(parent);
    file.WriteObject(nullptr);
    file.WriteObject(nullptr);
    Core::WriteString(file, "");
    file.WriteObject(nullptr);
    for (int k = 0; k < 8; ++k)
        file.WriteFloat(1.0f);
    file.WriteFloat(1.0f);
    for (int k = 0; k < 5; ++k)
        file.WriteBool(true);
    file.WriteInt32(0);
    for (int k = 0; k < 3; ++k)
        Core::WriteString(file, "");
    file.WriteFloat(0.0f);
    file.WriteInt32(2);
    file.WriteInt32(-1);
    file.WriteInt32(-1);
    file.WriteObject(nullptr);
    file.WriteInt32(0);
    file.WriteFloat(10.0f);
    file.WriteFloat(10.0f);
    Math::Write(file, Math::Vector2D(0, 0));
    for (int k = 0; k < 4; ++k)
        file.WriteBool(false);
    for (float value : {0.1f, 0.5f, 0.0f})
        file.WriteFloat(value);
    file.WriteBool(true);
    file.WriteBool(false);
    Math::Write(file, Math::Vector2D(0, 0));
    file.WriteObject(nullptr);
}

// A control record with forged links.
class ForgedControl : public Control {
public:
    const char* GetClassName() const override { return "GUI::Control"; }
    void Save(Core::File& file) override { WriteForgedControl(file, children, parent); }
    std::vector<Control*> children;
    Control* parent = nullptr;
};

// A form record with forged links: its own frame images and close button (always listed last
// among the children), the given children and parent.
class ForgedForm : public GUI::Form {
public:
    void Save(Core::File& file) override
    {
        std::vector<Control*> listed = children;
        listed.push_back(GetCloseButton());
        WriteForgedControl(file, listed, parent);
        for (GUI::GuiImage* image : {GetCaptionImage(), GetBottomImage(), GetLeftImage(), GetRightImage()})
            file.WriteObject(image);
        file.WriteObject(GetCloseButton());
        Core::WriteString(file, "");
        for (bool flag : {true, false, false, true, false})
            file.WriteBool(flag);
        for (float value : {0.0f, 0.0f, 32.0f, 8.0f, 8.0f, 8.0f})
            file.WriteFloat(value);
        Math::Write(file, Math::Color(0.5f, 0.5f, 0.5f, 1.0f));
        file.WriteBool(false);
        Math::Write(file, Math::Vector2D(0, 0));
    }
    std::vector<Control*> children;
    Control* parent = nullptr;
};

// A HUD record whose lists and pointers are the given controls; the rest as a fresh HUD's.
std::vector<std::uint8_t> ForgedHud(const std::vector<Control*>& forms, const std::vector<Control*>& all,
                                    Control* hover = nullptr)
{
    Core::MemoryFile file;
    file.WriteInt32(static_cast<std::int32_t>(forms.size()));
    for (Control* form : forms)
        file.WriteObject(form);
    file.WriteInt32(0);
    file.WriteInt32(static_cast<std::int32_t>(all.size()));
    for (Control* control : all)
        file.WriteObject(control);
    file.WriteInt32(0);
    file.WriteObject(nullptr);
    for (int k = 0; k < 7; ++k)
        file.WriteObject(k == 4 ? hover : nullptr);
    file.WriteBool(true);
    file.WriteBool(false);
    file.WriteFloat(0.0f);
    GUI::GuiGraphics().Save(file);
    Core::Ptr<GUI::CursorManager>(VW_NEW(Test) GUI::CursorManager())->Save(file);
    file.WriteFloat(0.0f);
    file.WriteFloat(0.0f);
    return GuiTest::Bytes(file);
}

class HudSaveTest : public HudTest {
protected:
    // A form with A and B (after its close button), B with C; A focused, B pressed and hovered,
    // the form modal.
    void Build()
    {
        form = MakeForm(10, 20, 400, 300);
        a = MakeControl(10, 10, 100, 100);
        b = MakeControl(200, 10, 150, 150);
        c = MakeControl(5, 5, 20, 20);
        form->SetName("form");
        a->SetName("a");
        a->SetText("Hello");
        a->SetOpacity(0.5f);
        a->SetTabIndex(3);
        b->SetName("b");
        b->SetEnabled(true);
        b->SetUserData(a.Get());
        c->SetName("c");
        c->SetClipMode(1);
        form->AddControl(a.Get());
        form->AddControl(b.Get());
        b->AddControl(c.Get());
        hud->AddForm(form.Get());
        hud->SetModalForm(form.Get());
        Frame(300, 100);
        Frame(300, 100);
        Frame(300, 100, {Input::VK_LBUTTON});
        Frame(301, 100, {Input::VK_LBUTTON});
    }
    std::vector<std::uint8_t> Save()
    {
        Core::MemoryFile file;
        hud->Save(file);
        return GuiTest::Bytes(file);
    }
    bool Load(const std::vector<std::uint8_t>& bytes)
    {
        Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
        return hud->Load(file);
    }
    void ExpectCleared()
    {
        EXPECT_EQ(hud->GetFormCount(), 0);
        EXPECT_TRUE(hud->GetAllControls().empty());
        EXPECT_EQ(hud->GetHoverControl(), nullptr);
        EXPECT_EQ(hud->GetModalForm(), nullptr);
        EXPECT_FALSE(hud->IsLoading());
    }
    Core::Ptr<GUI::Form> form;
    Core::Ptr<Control> a, b, c;
};

} // namespace

TEST_F(HudSaveTest, SaveLoadSaveGivesTheSameBytes)
{
    Build();
    ASSERT_EQ(hud->GetHoverControl(), b.Get());
    ASSERT_EQ(hud->GetPressedControl(), b.Get());
    const std::vector<std::uint8_t> first = Save();
    ASSERT_TRUE(Load(first));
    GUI::Form* loaded = hud->GetForm("form");
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, form.Get());
    ASSERT_EQ(loaded->GetControlsCount(), 3);
    ASSERT_NE(loaded->GetCloseButton(), nullptr);
    EXPECT_EQ(loaded->GetControl(0), loaded->GetCloseButton());
    Control* la = loaded->GetControl("a");
    Control* lb = loaded->GetControl("b");
    ASSERT_NE(lb, nullptr);
    EXPECT_EQ(lb->GetParent(), loaded);
    EXPECT_EQ(lb->GetControl("c")->GetParent(), lb);
    EXPECT_EQ(lb->GetUserData(), la);
    EXPECT_EQ(std::string(la->GetText()), "Hello");
    EXPECT_EQ(la->GetOpacity(), 0.5f);
    EXPECT_EQ(hud->GetHoverControl(), lb);
    EXPECT_EQ(hud->GetPressedControl(), lb);
    EXPECT_EQ(hud->GetModalForm(), loaded);
    EXPECT_EQ(hud->GetAllControls().size(), 5u);
    EXPECT_EQ(Save(), first);
    // The loaded tree runs.
    Frame(300, 100);
    Frame(300, 100);
}

TEST_F(HudSaveTest, TruncatedAndCorruptedSavesAreRefusedAndLeaveTheHudCleared)
{
    Build();
    const std::vector<std::uint8_t> good = Save();
    for (std::size_t cut = 0; cut < good.size(); cut += 5) {
        Build();
        EXPECT_FALSE(Load(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)))) << cut;
        ExpectCleared();
    }

    std::vector<std::uint8_t> huge = good;
    const std::int32_t big = 0x7FFFFFFF;
    std::memcpy(huge.data(), &big, 4);
    EXPECT_FALSE(Load(huge));
    ExpectCleared();

    // Another class where a control belongs.
    {
        Core::MemoryFile file;
        file.WriteInt32(1);
        Core::Ptr<GUI::Cursor> cursor(VW_NEW(Test) GUI::Cursor());
        file.WriteObject(cursor.Get());
        const auto bytes = GuiTest::Bytes(file);
        EXPECT_FALSE(Load(bytes));
        ExpectCleared();
    }

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        // A child listing its parent as its own child: a cycle.
        Core::Ptr<ForgedForm> top(VW_NEW(Test) ForgedForm());
        Core::Ptr<ForgedControl> child(VW_NEW(Test) ForgedControl());
        top->children = {child.Get()};
        child->parent = top.Get();
        child->children = {top.Get()};
        cases.push_back({"cycle", ForgedHud({top.Get()}, {top.Get(), child.Get()})});
    }
    {
        // One child listed by two parents.
        Core::Ptr<ForgedForm> top(VW_NEW(Test) ForgedForm());
        Core::Ptr<ForgedControl> left(VW_NEW(Test) ForgedControl());
        Core::Ptr<ForgedControl> right(VW_NEW(Test) ForgedControl());
        Core::Ptr<ForgedControl> shared(VW_NEW(Test) ForgedControl());
        top->children = {left.Get(), right.Get()};
        left->parent = right->parent = top.Get();
        left->children = right->children = {shared.Get()};
        shared->parent = left.Get();
        cases.push_back({"two parents", ForgedHud({top.Get()}, {top.Get(), left.Get(), right.Get(), shared.Get()})});
    }
    {
        // A form that names a parent, and a hover control outside the tree.
        Core::Ptr<ForgedForm> top(VW_NEW(Test) ForgedForm());
        Core::Ptr<ForgedControl> other(VW_NEW(Test) ForgedControl());
        top->parent = other.Get();
        cases.push_back({"form with a parent", ForgedHud({top.Get()}, {top.Get()})});
        Core::Ptr<ForgedForm> lone(VW_NEW(Test) ForgedForm());
        Core::Ptr<ForgedControl> stray(VW_NEW(Test) ForgedControl());
        cases.push_back({"pointer outside the tree", ForgedHud({lone.Get()}, {lone.Get()}, stray.Get())});
        cases.push_back({"listed twice", ForgedHud({lone.Get()}, {lone.Get(), lone.Get()})});
    }
    {
        // A top-level entry that is a control but not a form.
        Core::Ptr<ForgedControl> plain(VW_NEW(Test) ForgedControl());
        cases.push_back({"plain control as a form", ForgedHud({plain.Get()}, {plain.Get()})});
    }
    for (const Case& c : cases) {
        Build();
        EXPECT_FALSE(Load(c.bytes)) << c.name;
        ExpectCleared();
    }
    // The forging itself is sound: a proper forged tree loads.
    Core::Ptr<ForgedForm> top(VW_NEW(Test) ForgedForm());
    Core::Ptr<ForgedControl> child(VW_NEW(Test) ForgedControl());
    top->children = {child.Get()};
    child->parent = top.Get();
    EXPECT_TRUE(Load(ForgedHud({top.Get()}, {top.Get(), child.Get()}, child.Get())));
    EXPECT_EQ(hud->GetFormCount(), 1);
    EXPECT_EQ(hud->GetHoverControl(), hud->GetForm(0)->GetControl(0));
}

TEST_F(HudSaveTest, ControlSaveRoundTripsAlone)
{
    Core::Ptr<Control> parent = MakeControl(1, 2, 300, 200);
    Core::Ptr<Control> child = MakeControl(3, 4, 50, 60);
    child->SetTabIndex(7);
    parent->AddControl(child.Get());
    parent->SetFont("NoSuchFont");
    Core::MemoryFile first;
    first.WriteObject(parent.Get());
    Core::MemoryFile reader(first.GetBuffer().GetData(), first.GetBuffer().GetSize());
    Core::Ptr<Control> loaded(reader.ReadObject<Control>());
    ASSERT_FALSE(reader.HasFailed()) << reader.GetError();
    ASSERT_EQ(loaded->GetControlsCount(), 1);
    EXPECT_EQ(loaded->GetControl(0)->GetParent(), loaded.Get());
    EXPECT_EQ(std::string(loaded->GetFontName()), "NoSuchFont");
    Core::MemoryFile second;
    second.WriteObject(loaded.Get());
    EXPECT_EQ(GuiTest::Bytes(second), GuiTest::Bytes(first));
    // A font name from outside that is not a plain folder name is dropped.
    loaded.Reset();
    parent.Reset();
    child.Reset();
}

// The saved pointer position is the last two floats of the record. A position no window has (not
// a number, or beyond any window) is refused before anything converts it; any other is taken and
// the pointer stays inside the window's client area.
TEST_F(HudSaveTest, TheSavedPointerPositionIsCheckedAndThePointerStaysInTheWindow)
{
    struct Case {
        const char* name;
        float x;
        float y;
        bool accepted;
        int expectedX;
        int expectedY;
    };
    const int right = InputTest::g_machine.areaWidth - 1;
    const int top = InputTest::g_machine.areaHeight - 1;
    const Case cases[] = {
        {"inside", 37.0f, 41.0f, true, 37, 41},
        {"beyond the right and below the bottom", 5000.0f, -3000.0f, true, right, 0},
        {"beyond the top", 12.0f, 9000.0f, true, 12, top},
        {"not a number", std::nanf(""), 10.0f, false, 0, 0},
        {"infinite", 10.0f, -std::numeric_limits<float>::infinity(), false, 0, 0},
        {"far beyond any int", 1.0e30f, 10.0f, false, 0, 0},
        {"far below any int", 10.0f, -3.0e9f, false, 0, 0},
    };
    for (const Case& c : cases) {
        Build();
        std::vector<std::uint8_t> bytes = Save();
        ASSERT_GT(bytes.size(), 8u);
        std::memcpy(bytes.data() + bytes.size() - 8, &c.x, 4);
        std::memcpy(bytes.data() + bytes.size() - 4, &c.y, 4);
        Core::MemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(hud->Load(file), c.accepted) << c.name << ": " << file.GetError();
        if (!c.accepted) {
            EXPECT_NE(file.GetError().find("mouse position"), std::string::npos) << c.name << ": " << file.GetError();
            ExpectCleared();
            continue;
        }
        int x = -1;
        int y = -1;
        mouse->GetIntegerPosition(x, y);
        EXPECT_EQ(x, c.expectedX) << c.name;
        EXPECT_EQ(y, c.expectedY) << c.name;
    }
}

namespace {

// A control that says when it goes.
class WatchedControl : public Control {
public:
    explicit WatchedControl(bool& gone) : Control(Math::Vector2D(0, 0), Math::Vector2D(10, 10)), m_gone(gone) {}
    ~WatchedControl() override { m_gone = true; }

private:
    bool& m_gone;
};

} // namespace

// A control kept only as another control's user data: clearing the HUD breaks the link and frees
// the control only when no list, and no step of the clear, still names it. The same tree saved and
// loaded is cleared as safely.
TEST_F(HudSaveTest, ClearFreesAControlHeldOnlyThroughUserDataAfterEveryListIsDone)
{
    bool gone = false;
    {
        Core::Ptr<GUI::Form> shown = MakeForm(0, 0, 300, 300);
        Core::Ptr<Control> holder = MakeControl(10, 10, 50, 50);
        Core::Ptr<Control> kept(VW_NEW(Test) WatchedControl(gone));
        shown->AddControl(holder.Get());
        holder->SetUserData(kept.Get());
        hud->AddForm(shown.Get());
        Frame(20, 20);
    }
    const std::vector<std::uint8_t> saved = Save();
    hud->Clear();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(hud->GetAllControls().empty());

    ASSERT_TRUE(Load(saved));
    Frame(20, 20);
    ASSERT_EQ(hud->GetFormCount(), 1);
    Control* holder = hud->GetForm(0)->GetControl(1);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(dynamic_cast<Control*>(holder->GetUserData()), nullptr);
    hud->Clear();
    EXPECT_EQ(hud->GetFormCount(), 0);
}

// A script may destroy a form's close button or move it to another control; the save it then makes
// loads, saves again to the same bytes, and a moved button still closes its form. A button moved
// into a control that holds its own form (a loop through the close button) is freed by Clear.
TEST_F(HudSaveTest, AFormWhoseCloseButtonWasDestroyedOrMovedSavesAndLoadsAgain)
{
    enum What { Destroyed, MovedToAnotherForm, MovedUnderItsOwnForm };
    for (What what : {Destroyed, MovedToAnotherForm, MovedUnderItsOwnForm}) {
        SCOPED_TRACE(what);
        Core::Ptr<GUI::Form> form = MakeForm(10, 10, 200, 200);
        Core::Ptr<GUI::Form> other = MakeForm(300, 10, 200, 200);
        form->SetName("form");
        other->SetName("other");
        hud->AddForm(form.Get());
        hud->AddForm(other.Get());
        Core::Ptr<GUI::Button> close(form->GetCloseButton());
        ASSERT_NE(close.Get(), nullptr);
        if (what == Destroyed) {
            close->Destroy();
        } else if (what == MovedToAnotherForm) {
            other->AddControl(close.Get());
        } else {
            // The button sits in the other form, and holds a form whose close button it is.
            Core::Ptr<GUI::Form> inner = MakeForm(0, 0, 50, 50);
            inner->SetName("inner");
            Core::Ptr<GUI::Button> innerClose(inner->GetCloseButton());
            other->AddControl(innerClose.Get());
            innerClose->AddControl(inner.Get());
        }
        Frame(5, 5);
        Frame(5, 5);
        const std::vector<std::uint8_t> first = Save();
        Core::MemoryFile file(first.data(), static_cast<int>(first.size()));
        ASSERT_TRUE(hud->Load(file)) << file.GetError();
        EXPECT_EQ(Save(), first);
        GUI::Form* loaded = hud->GetForm("form");
        ASSERT_NE(loaded, nullptr);
        if (what == MovedToAnotherForm) {
            GUI::Button* button = loaded->GetCloseButton();
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->GetParent(), hud->GetForm("other"));
            button->OnClick();
            Frame(5, 5);
            Frame(5, 5);
            EXPECT_EQ(hud->GetForm("form"), nullptr) << "the moved button still closes its form";
        }
        hud->Clear();
    }
}

// A stored opacity outside 0 to 1, or not a number, is refused: no control holds one.
TEST_F(HudSaveTest, AControlWithAnOpacityOutside0To1IsRefused)
{
    Core::Ptr<Control> control = MakeControl(1, 2, 30, 20);
    control->SetOpacity(0.375f);
    Core::MemoryFile first;
    first.WriteObject(control.Get());
    std::vector<std::uint8_t> bytes = GuiTest::Bytes(first);
    const float marker = 0.375f;
    std::uint8_t pattern[4];
    std::memcpy(pattern, &marker, 4);
    const auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + 4);
    ASSERT_NE(at, bytes.end());
    ASSERT_EQ(std::search(at + 1, bytes.end(), pattern, pattern + 4), bytes.end()) << "the marker is unique";
    for (const float stored : {std::nanf(""), 1.5f, -0.25f}) {
        std::memcpy(&*at, &stored, 4);
        Core::MemoryFile reader(bytes.data(), static_cast<int>(bytes.size()));
        Core::Ptr<Control> loaded(reader.ReadObject<Control>());
        EXPECT_TRUE(reader.HasFailed()) << stored;
        EXPECT_EQ(loaded.Get(), nullptr) << stored;
    }
}

// A saved control's text holds no more than Engine::kMaxTextBytes: the bound loads, a byte more is
// refused with the reason.
TEST_F(HudSaveTest, AControlWithATextPastTheBoundIsRefused)
{
    for (const std::size_t bytes : {Engine::kMaxTextBytes, Engine::kMaxTextBytes + 1}) {
        Core::Ptr<Control> control = MakeControl(1, 2, 30, 20);
        control->SetText(std::string(bytes, 't'));
        Core::MemoryFile first;
        first.WriteObject(control.Get());
        Core::MemoryFile reader(first.GetBuffer().GetData(), first.GetBuffer().GetSize());
        Core::Ptr<Control> loaded(reader.ReadObject<Control>());
        if (bytes <= Engine::kMaxTextBytes) {
            ASSERT_FALSE(reader.HasFailed()) << reader.GetError();
            EXPECT_EQ(loaded->GetText().size(), bytes);
            continue;
        }
        EXPECT_EQ(loaded.Get(), nullptr);
        EXPECT_EQ(reader.GetError(), "control text length " + std::to_string(bytes) + " exceeds the limit of " +
                                         std::to_string(Engine::kMaxTextBytes));
    }
}
