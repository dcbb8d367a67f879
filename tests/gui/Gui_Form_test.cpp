// Forms, buttons and radio buttons driven through the HUD loop with the fake input machine.
#include <gtest/gtest.h>

#include "core/Core_File.h"
#include "gui/Gui_Button.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_HudTestSupport.h"
#include "gui/Gui_RadioButton.h"
#include "gui/Gui_TestHelpers.h"
#include "platform/PAL_Platform.h"

#include <unistd.h>

#include <filesystem>

using GUI::Button;
using GUI::Control;
using GUI::Form;
using GUI::RadioButton;
using GuiTest::HudTest;

namespace {

// Button number listed in a Frame call while that button is held down. A later Frame without it
// counts as the release, so a click takes a frame with it and then one without.
constexpr int kLeft = 1;

// Compares edge by edge, so a failure names the wrong side. The corner is the lower left one, with
// y growing upwards.
void ExpectRect(const GUI::NRectangle& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.left, x);
    EXPECT_FLOAT_EQ(r.bottom, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}

// Keeps the name of the radio button for each call, in order and with repeats. Comparing the whole
// log therefore shows both who raised the event and that nobody raised it twice. Handlers are
// registered with the probe's address, so it must stay in place while a button can still call it.
struct CheckedProbe {
    std::vector<std::string> log;
    void Handle(RadioButton* radio) { log.push_back(std::string(radio->GetName())); }
};

// A skin of ten states, one per skin part, written under a name of this process's own, and the
// build's default font reached from this executable's resources.
class FormTest : public HudTest {
protected:
    // The skin and the font link are put on disk before the base fixture starts, so both are there
    // for whatever the HUD or a control looks up afterwards.
    void SetUp() override
    {
        const std::filesystem::path resources = std::filesystem::path(PAL::GetExecutableDirectory()) / "Resources";
        skinName = "FormTestSkin" + std::to_string(::getpid());
        skinFolder = resources / "Skins" / skinName;
        std::vector<std::vector<float>> states;
        // The first number of each row is the part's own index, which makes the ten rows differ
        // from each other.
        for (int part = 0; part < 10; ++part)
            states.push_back({float(part), 0, 1, 1, 0, 1, 0, 1});
        GuiTest::WriteBytes(skinFolder / (skinName + ".gui"), GuiTest::SkinLayout(states));
        const std::filesystem::path fonts = resources / "Fonts";
        // The overloads taking an error code do not throw, so a folder or link that already exists
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::create_directories(fonts, ignored);
        // Another test process may have made it already.
        std::filesystem::create_directory_symlink(std::filesystem::path(VW_TEST_DEFAULT_FONT).parent_path(),
                                                  fonts / "DefaultFont", ignored);
        HudTest::SetUp();
    }
    // The HUD is taken down first and the skin folder removed after it. The DefaultFont link
    // stays, because its name is shared with other test processes that may still be using it.
    void TearDown() override
    {
        HudTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(skinFolder, ignored);
    }
    // Gives a control the fixture's skin before it joins a form. The returned pointer keeps the
    // control alive even after the HUD has let go of it, so tests can still compare its address.
    template <typename T>
    Core::Ptr<T> Make()
    {
        Core::Ptr<T> control(VW_NEW(Test) T());
        control->SetSkin(skinName);
        return control;
    }
    std::string skinName;
    std::filesystem::path skinFolder;

    // Places the form before adding it to the HUD, so its first frame already sees the final
    // position. Forms keep their default size of 256 by 256.
    Core::Ptr<Form> AddNewForm(float x, float y)
    {
        Core::Ptr<Form> form = Make<Form>();
        form->SetPosition(Math::Vector2D(x, y));
        hud->AddForm(form.Get());
        return form;
    }
};

} // namespace

TEST_F(FormTest, GeometryOfTheFrameClientAreaAndCloseButton)
{
    Core::Ptr<Form> form = AddNewForm(100, 100);
    ExpectRect(form->GetRectangle(), 100, 100, 256, 256);
    // Borders of 8 at the left, right and bottom and a caption of 32 leave 256 - 16 = 240 across
    // and 256 - 8 - 32 = 216 up.
    ExpectRect(form->GetClientRectangle(), 108, 108, 240, 216);
    Button* close = form->GetCloseButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(std::string(close->GetName()), "CloseCloseClose");
    EXPECT_EQ(close->GetParent(), form.Get());
    // A child's position counts from the client area's corner: 108 + 226 = 334 on the screen, and
    // 334 + 20 = 354 ends two short of the form's edge at 356.
    EXPECT_FLOAT_EQ(close->GetPosition().x, 226.0f);
    EXPECT_FLOAT_EQ(close->GetPosition().y, 226.0f);
    ExpectRect(close->GetRectangle(), 334, 334, 20, 20);
    EXPECT_FALSE(close->GetTabStop());
    EXPECT_EQ(close->GetClipMode(), 1);
    // Caption bar, bottom, left and right borders.
    EXPECT_FLOAT_EQ(form->GetCaptionImage()->GetPosition().y, 100 + 256 - 32);
    EXPECT_FLOAT_EQ(form->GetRightImage()->GetPosition().x, 100 + 256 - 8);
    // The side border fills the height between the caption and the bottom border, 32 + 8 = 40 less
    // than the form.
    EXPECT_FLOAT_EQ(form->GetLeftImage()->GetHeight(), 256 - 40);

    // The sides fit the caption height less 2, held between 2 and 20: 10 gives 8, 3 would give 1
    // and is raised to 2, and 40 would give 38 and is cut to 20. The last row goes back to the
    // default caption.
    const struct {
        float caption;
        float side;
    } cases[] = {{10, 8}, {3, 2}, {40, 20}, {32, 20}};
    for (const auto& c : cases) {
        form->SetCaptionHeight(c.caption);
        EXPECT_FLOAT_EQ(close->GetWidth(), c.side) << c.caption;
        EXPECT_FLOAT_EQ(close->GetHeight(), c.side) << c.caption;
        // Two pixels from the form's right and top edges.
        EXPECT_FLOAT_EQ(close->GetRectangle().left + c.side, 100 + 256 - 2) << c.caption;
        EXPECT_FLOAT_EQ(close->GetRectangle().bottom + c.side, 100 + 256 - 2) << c.caption;
    }
}

// The form hands its effective opacity to its four frame images and to its close button, whose
// own image then shows that opacity under the form's.
TEST_F(FormTest, OpacityReachesTheFrameAndTheCloseButton)
{
    Core::Ptr<Form> form = AddNewForm(100, 100);
    Button* close = form->GetCloseButton();
    ASSERT_NE(close, nullptr);
    // Ends on 0 after 1, so a value left over from an earlier round cannot pass for the new one.
    for (const float opacity : {0.5f, 1.0f, 0.0f}) {
        form->SetOpacity(opacity);
        EXPECT_EQ(form->GetCaptionImage()->GetOpacity(), opacity);
        EXPECT_EQ(form->GetRightImage()->GetOpacity(), opacity);
        EXPECT_EQ(close->GetOwnOpacity(), opacity) << opacity;
        EXPECT_EQ(close->GetImage()->GetOpacity(), close->GetOpacity()) << opacity;
    }
    form->SetOpacity(0.5f);
    // The opacity counts twice for the button: its own 0.5, handed over by the form, times the
    // form's 0.5.
    EXPECT_EQ(close->GetOpacity(), 0.25f);
}

TEST_F(FormTest, DraggingTheCaptionMovesTheFormAndTheClientAreaDoesNot)
{
    Core::Ptr<Form> form = AddNewForm(100, 100);
    // The caption covers y from 324 to 356. The cursor gets there with the button up, so the next
    // frame is a fresh press on the caption.
    Frame(150, 340);
    Frame(150, 340, {kLeft});
    EXPECT_TRUE(form->IsDragging());
    Frame(170, 330, {kLeft});
    Frame(180, 320, {kLeft});
    // The form moves by the cursor's whole way since the press: 150 to 180 is +30 and 340 to 320
    // is -20, so 100, 100 becomes 130, 80.
    EXPECT_FLOAT_EQ(form->GetPosition().x, 130);
    EXPECT_FLOAT_EQ(form->GetPosition().y, 80);
    Frame(180, 320);
    EXPECT_FALSE(form->IsDragging());
    // Children follow.
    ExpectRect(form->GetCloseButton()->GetRectangle(), 364, 314, 20, 20);

    // This point lies in the moved client area, which now starts at 138, 88, so the press must
    // leave the form where it is.
    Frame(200, 200);
    Frame(200, 200, {kLeft});
    Frame(220, 220, {kLeft});
    EXPECT_FALSE(form->IsDragging());
    EXPECT_FLOAT_EQ(form->GetPosition().x, 130);
    Frame(220, 220);

    // Without its frame the form has no caption to hold: the same point that lay in the caption no
    // longer starts a drag, and the close button is hidden by its own flag.
    form->SetShowOnlyControls(true);
    Frame(180, 320);
    Frame(180, 320, {kLeft});
    Frame(190, 330, {kLeft});
    EXPECT_FALSE(form->IsDragging());
    EXPECT_FALSE(form->GetCloseButton()->GetOwnVisible());
}

TEST_F(FormTest, ActiveInactiveColoursAndTheModalBlink)
{
    Core::Ptr<Form> first = AddNewForm(0, 0);
    Core::Ptr<Form> second = AddNewForm(400, 0);
    // The cursor is kept away from both forms, so the activation comes only from the order of
    // adding: the newest form is active.
    Frame(600, 600);
    const Math::Color active(2.0f / 255, 106.0f / 255, 254.0f / 255, 1);
    const Math::Color inactive(129.0f / 255, 169.0f / 255, 232.0f / 255, 1);
    EXPECT_EQ(hud->GetActiveForm(), second.Get());
    EXPECT_FLOAT_EQ(second->GetFrameColor().g, active.g);
    EXPECT_FLOAT_EQ(first->GetFrameColor().g, inactive.g);

    second->SetModal(true);
    EXPECT_EQ(hud->GetModalForm(), second.Get());
    EXPECT_TRUE(second->GetModal());
    // The point lies in the first form. While the second is modal, a click there must not activate
    // the first but make the modal one blink.
    Frame(100, 100);
    Frame(100, 100, {kLeft});
    EXPECT_TRUE(second->IsBlinking());
    EXPECT_EQ(hud->GetActiveForm(), second.Get());
    // With a fixed dt of 0.025 s the colour flips every fifth frame (timer > 0.1 s) and the blink
    // ends after 0.8 s.
    std::vector<bool> phases;
    int frames = 0;
    // The limit of 100 frames keeps the loop from running for ever if the blink never ends.
    while (second->IsBlinking() && frames < 100) {
        Frame(100, 100, {}, 0.025f);
        phases.push_back(second->GetFrameColor().g == inactive.g);
        ++frames;
    }
    // 0.8 / 0.025 is 32 frames. One more is allowed because the summed float steps may fall just
    // short of the limit.
    EXPECT_GE(frames, 32);
    EXPECT_LE(frames, 33);
    int flips = 0;
    for (std::size_t i = 1; i < phases.size(); ++i)
        flips += phases[i] != phases[i - 1];
    // With a flip every fifth frame, 32 frames hold those at 5, 10, 15, 20, 25 and 30, which makes
    // six.
    EXPECT_GE(flips, 6);
    // The blink must end on the active colour, or the modal form would go on looking inactive.
    EXPECT_FALSE(phases.back());
    EXPECT_FLOAT_EQ(second->GetFrameColor().g, active.g);

    second->SetModal(false);
    EXPECT_EQ(hud->GetModalForm(), nullptr);
}

TEST_F(FormTest, TheCloseButtonRemovesTheFormWithItsChildrenAtTheNextUpdate)
{
    Core::Ptr<Form> form = AddNewForm(100, 100);
    Core::Ptr<Button> child(VW_NEW(Test) Button());
    form->AddControl(child.Get());
    // The centre of the close button, 334 + 10 on both axes, is hovered, pressed and released.
    Frame(344, 344);
    Frame(344, 344, {kLeft});
    Frame(344, 344);
    // The release only marks the form for removal. It is still counted after that frame and goes
    // in the next one, so the HUD does not lose a form while handling that form's own click.
    EXPECT_EQ(hud->GetFormCount(), 1);
    Frame(344, 344);
    EXPECT_EQ(hud->GetFormCount(), 0);
    const auto& all = hud->GetAllControls();
    // The test's own pointer keeps the child alive, so looking for its address after the removal
    // is valid.
    EXPECT_TRUE(std::find(all.begin(), all.end(), child.Get()) == all.end());
}

TEST_F(FormTest, ButtonStateMachineAndSilenceWhileDisabled)
{
    Core::Ptr<Form> form = AddNewForm(0, 0);
    Core::Ptr<Button> button = Make<Button>();
    button->SetControlSize(Math::Vector2D(80, 30));
    button->SetPosition(Math::Vector2D(20, 20));
    form->AddControl(button.Get());
    GuiTest::EventLog log;
    log.Listen(button.Get(), "b");
    Frame(200, 200);
    EXPECT_EQ(button->GetState(), Button::StateFocused); // the form focuses its first tab stop
    // The button covers 28 to 108 across and 28 to 58 up, being 8 of border plus 20 of position,
    // so 50, 40 lies inside and 200, 200 outside.
    Frame(50, 40);
    Frame(50, 40);
    EXPECT_EQ(button->GetState(), Button::StateHover);
    Frame(50, 40, {kLeft});
    Frame(50, 40, {kLeft});
    EXPECT_EQ(button->GetState(), Button::StatePressed);
    Frame(50, 40);
    EXPECT_EQ(button->GetState(), Button::StateHover);
    auto entries = log.TakeQuiet();
    // The button was held over two frames, yet press and release together make one click.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "b:click"), 1);
    Frame(200, 200);
    Frame(200, 200);
    // Leaving the button does not by itself take the focus away, so the resting state depends on
    // who holds the focus.
    EXPECT_EQ(button->GetState(), button->IsFocused() ? Button::StateFocused : Button::StateNormal);

    button->SetEnabled(false);
    EXPECT_EQ(button->GetState(), Button::StateDisabled);
    // Empties the log, so the comparison below sees only what happens while the button is
    // disabled.
    log.Take();
    Frame(50, 40);
    Frame(50, 40, {kLeft});
    Frame(50, 40);
    EXPECT_EQ(button->GetState(), Button::StateDisabled);
    button->OnClick();
    button->OnMouseEnter();
    button->OnDoubleClick();
    button->OnSpareArgsEvent(GUI::MouseEventArgs());
    button->OnResize();
    // The real click and the direct OnClick and OnMouseEnter calls leave no entry. Double click,
    // spare arguments and resize are still passed on while disabled.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"b:double", "b:spareargs(3)", "b:resize"}));
    button->SetEnabled(true);
    // Enabling starts from the normal state, although the cursor still lies over the button. Hover
    // needs a further frame.
    EXPECT_EQ(button->GetState(), Button::StateNormal);
}

TEST_F(FormTest, ButtonTextPlacementAndDropDownArrow)
{
    Core::Ptr<Form> form = AddNewForm(0, 0);
    Core::Ptr<Button> button = Make<Button>();
    button->SetControlSize(Math::Vector2D(100, 30));
    form->AddControl(button.Get());
    ASSERT_NE(button->GetFont(), nullptr);
    button->SetText("Hi");
    Frame(500, 500);
    float width = 0, height = 0;
    button->GetFont()->MeasureString("Hi", width, height);
    const float line = button->GetFont()->GetLineHeight();
    const GUI::NRectangle& r = button->GetRectangle();
    // The text is centred in the width of 100 and then moved 2 to the right. Its height is centred
    // by the font's line height, not by the measured height.
    EXPECT_FLOAT_EQ(button->GetTextOrigin().x, r.left + (100 - width) / 2 + 2);
    EXPECT_FLOAT_EQ(button->GetTextOrigin().y, r.bottom + (30 - line) / 2);

    button->SetText("A text far wider than the button itself");
    Frame(500, 500);
    // For text wider than the button (100 - width) / 2 would be negative and push the start out on
    // the left. The offset is held at 0, leaving the fixed 2.
    EXPECT_FLOAT_EQ(button->GetTextOrigin().x, r.left + 2);
}

TEST_F(FormTest, RadioGroupsCheckedChangedAndFirstUpdate)
{
    Core::Ptr<Form> form = AddNewForm(0, 0);
    CheckedProbe probe;
    std::vector<Core::Ptr<RadioButton>> radios;
    for (int i = 0; i < 3; ++i) {
        Core::Ptr<RadioButton> radio = Make<RadioButton>();
        radio->SetName(std::string("r") + std::to_string(i));
        radio->SetPosition(Math::Vector2D(20, 20 + 30.0f * i));
        radio->AddCheckedChangedHandler(&probe, &CheckedProbe::Handle);
        form->AddControl(radio.Get());
        radios.push_back(radio);
    }
    radios[0]->SetEnabled(false);
    EXPECT_EQ(radios[0]->GetImage()->GetState(), 2); // disabled unchecked
    Frame(500, 500);
    // The first enabled one is checked on the first update.
    EXPECT_FALSE(radios[0]->GetChecked());
    EXPECT_TRUE(radios[1]->GetChecked());
    EXPECT_EQ(probe.log, (std::vector<std::string>{"r1"}));
    // Cleared so that the next comparison holds only what the clicks raise.
    probe.log.clear();

    radios[0]->SetEnabled(true);
    // Clicking the third (absolute centre 8 + 20 + 6, 8 + 80 + 6) checks it and unchecks the second.
    Frame(34, 94);
    Frame(34, 94, {kLeft});
    Frame(34, 94);
    EXPECT_TRUE(radios[2]->GetChecked());
    EXPECT_FALSE(radios[1]->GetChecked());
    EXPECT_EQ(probe.log, (std::vector<std::string>{"r2"}));
    // Clicking it again raises no second checked-changed event.
    Frame(34, 94, {kLeft});
    Frame(34, 94);
    EXPECT_EQ(probe.log, (std::vector<std::string>{"r2"}));

    // Unchecking from code picks no replacement: a group may be left with none checked once its
    // first update is over.
    radios[2]->SetChecked(false);
    for (const auto& radio : radios)
        EXPECT_FALSE(radio->GetChecked());

    radios[1]->SetChecked(true);
    radios[1]->SetEnabled(false);
    EXPECT_EQ(radios[1]->GetImage()->GetState(), 7);

    // A radio button without a parent has no group to search, and checking it must still work.
    Core::Ptr<RadioButton> alone = Make<RadioButton>();
    alone->SetChecked(true);
    EXPECT_TRUE(alone->GetChecked());
}

TEST_F(FormTest, RadioPartsBySituation)
{
    Core::Ptr<Form> form = AddNewForm(0, 0);
    Core::Ptr<RadioButton> radio = Make<RadioButton>();
    form->AddControl(radio.Get());
    radio->SetChecked(false);
    EXPECT_EQ(radio->GetImage()->GetState(), 1);
    // The part numbers come in pairs, the checked one being the unchecked one plus 5: focused 0
    // and 5, plain 1 and 6, disabled 2 and 7, hover 3 and 8. All rows act on the same button, so
    // focus carries over from row to row.
    const struct {
        bool checked;
        void (*act)(RadioButton&);
        int part;
    } cases[] = {
        {false, [](RadioButton& r) { r.OnMouseEnter(); }, 3},
        {true, [](RadioButton& r) { r.OnMouseEnter(); }, 8},
        {false, [](RadioButton& r) { r.OnMouseUp(GUI::MouseEventArgs()); }, 3},
        {true, [](RadioButton& r) { r.KillFocus(); }, 6},
        {false, [](RadioButton& r) { r.KillFocus(); }, 1},
        {true, [](RadioButton& r) { r.SetFocus(); }, 5},
        {false, [](RadioButton& r) { r.SetFocus(); }, 0},
    };
    for (const auto& c : cases) {
        // The check mark is set before the action, so the part read afterwards is the one the
        // action chose for that mark.
        radio->SetChecked(c.checked);
        c.act(*radio);
        EXPECT_EQ(radio->GetImage()->GetState(), c.part) << c.checked << " " << c.part;
    }
}

// Focus changes leave a disabled radio button showing its disabled part: a second form taking the
// activation kills the focus of every child of the first, and a direct focus call changes nothing.
TEST_F(FormTest, DisabledRadioButtonsKeepTheirPartsWhenTheFocusMoves)
{
    Core::Ptr<Form> form = AddNewForm(0, 0);
    std::vector<Core::Ptr<RadioButton>> radios;
    for (int i = 0; i < 2; ++i) {
        Core::Ptr<RadioButton> radio = Make<RadioButton>();
        radio->SetPosition(Math::Vector2D(20, 20 + 30.0f * i));
        form->AddControl(radio.Get());
        radios.push_back(radio);
    }
    // One checked and one unchecked button cover both disabled parts, 7 and 2. The mark is set
    // while the button is still enabled.
    radios[0]->SetChecked(true);
    for (const auto& radio : radios)
        radio->SetEnabled(false);
    Frame(500, 500);
    ASSERT_EQ(radios[0]->GetImage()->GetState(), 7);
    ASSERT_EQ(radios[1]->GetImage()->GetState(), 2);

    Core::Ptr<Form> second = AddNewForm(400, 300);
    Frame(500, 500);
    EXPECT_EQ(radios[0]->GetImage()->GetState(), 7);
    EXPECT_EQ(radios[1]->GetImage()->GetState(), 2);
    for (const auto& radio : radios) {
        radio->SetFocus();
        radio->KillFocus();
    }
    EXPECT_EQ(radios[0]->GetImage()->GetState(), 7);
    EXPECT_EQ(radios[1]->GetImage()->GetState(), 2);

    // Enabled again, focus changes show their parts once more.
    radios[1]->SetEnabled(true);
    radios[1]->SetFocus();
    EXPECT_EQ(radios[1]->GetImage()->GetState(), 0);
    radios[1]->KillFocus();
    EXPECT_EQ(radios[1]->GetImage()->GetState(), 1);
}

TEST_F(FormTest, SaveLoadSaveOfFormsButtonsAndRadioButtonsAndTheCloseButtonStillCloses)
{
    Core::Ptr<Form> form = AddNewForm(50, 60);
    form->SetText("Caption");
    Core::Ptr<Button> button = Make<Button>();
    button->SetText("OK");
    form->AddControl(button.Get());
    Core::Ptr<RadioButton> radio = Make<RadioButton>();
    form->AddControl(radio.Get());
    // The first update checks the form's only radio button, so it runs before saving and the bytes
    // hold a settled state.
    Frame(400, 400);
    Frame(400, 400);
    Core::MemoryFile first;
    hud->Save(first);
    const std::vector<std::uint8_t> bytes(first.GetBuffer().GetData(), first.GetBuffer().GetData() + first.GetBuffer().GetSize());
    // The test gives up its own references, so the old controls do not outlive the load on its
    // account.
    form.Reset();
    button.Reset();
    radio.Reset();
    {
        Core::MemoryFile in(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(hud->Load(in));
    }
    Core::MemoryFile second;
    hud->Save(second);
    // Equal bytes show that whatever the save writes also comes back through the load.
    EXPECT_EQ(std::vector<std::uint8_t>(second.GetBuffer().GetData(), second.GetBuffer().GetData() + second.GetBuffer().GetSize()),
              bytes);
    auto* loaded = dynamic_cast<Form*>(hud->GetForm(0));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetCloseButton(), nullptr);
    EXPECT_EQ(std::string(loaded->GetText()), "Caption");
    // Only a close button that the load has connected to its form again can remove it here.
    loaded->GetCloseButton()->OnClick();
    Frame(0, 0);
    Frame(0, 0);
    EXPECT_EQ(hud->GetFormCount(), 0);

    // Every cut of the save is refused cleanly.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        Core::MemoryFile in(bytes.data(), static_cast<int>(cut));
        EXPECT_FALSE(hud->Load(in)) << cut;
    }
}

TEST_F(FormTest, SevenRegisteredNamesCreateTheirClass)
{
    // A class cannot be stored in a table, so each row carries a function with its own
    // dynamic_cast.
    const struct {
        const char* name;
        bool (*is)(Core::Object*);
    } cases[] = {
        {"GUI::Form", [](Core::Object* o) { return dynamic_cast<Form*>(o) != nullptr; }},
        {"GUI::Control", [](Core::Object* o) { return dynamic_cast<Control*>(o) != nullptr; }},
        {"GUI::Cursor", [](Core::Object* o) { return dynamic_cast<GUI::Cursor*>(o) != nullptr; }},
        {"GUI::CursorManager", [](Core::Object* o) { return dynamic_cast<GUI::CursorManager*>(o) != nullptr; }},
        {"GUI::GuiImage", [](Core::Object* o) { return dynamic_cast<GUI::GuiImage*>(o) != nullptr; }},
        {"GUI::Button", [](Core::Object* o) { return dynamic_cast<Button*>(o) != nullptr; }},
        {"GUI::RadioButton", [](Core::Object* o) { return dynamic_cast<RadioButton*>(o) != nullptr; }},
    };
    for (const auto& c : cases) {
        Core::Ptr<Core::Object> object(Core::ClassRegistry::GetInstance().CreateObject(c.name));
        ASSERT_TRUE(object) << c.name;
        EXPECT_TRUE(c.is(object.Get())) << c.name;
        // The cast also accepts a derived class, so the exact name is compared as well.
        EXPECT_STREQ(object->GetClassName(), c.name);
    }
}
