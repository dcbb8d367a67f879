// Forms, buttons and radio buttons under real input: a real window on Xvfb with OpenGL, xdotool
// moving and clicking, the HUD updated and rendered every frame with a fixed dt, pixel probes,
// and a PNG of the window kept for every step (in this executable's folder, "form_steps").
// The fixture skins draw one solid colour per skin part, so each state shows as its colour.
// Skipped when there is no display or no xdotool.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef AnyKey

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gui/Gui_Button.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_GLFixture.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_RadioButton.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "platform/PAL_Window.h"

using TestSupport::Rgb;
using TestSupport::Rgba;

namespace {

using Clock = std::chrono::steady_clock;
// The size of the window, also used to flip y in MoveTo and to index the pixels read back, so all
// three must agree.
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;

// Ten skin parts, each a solid 4 x 4 block. The frame parts are white so that the frame shows
// its modulation colour unchanged.
const Rgba kParts[10] = {{200, 0, 0, 255},   {0, 200, 0, 255},   {0, 0, 200, 255},   {200, 200, 0, 255},
                         {100, 100, 100, 255}, {0, 200, 200, 255}, {200, 0, 200, 255}, {50, 100, 150, 255},
                         {150, 100, 50, 255},  {250, 150, 0, 255}};

// Runs the HUD in a window shared by the whole suite, while skins, input devices, queue and HUD
// are new for each test. A test sends input with xdotool, runs frames until the effect shows or
// for a fixed count, then looks at control state and at the pixels of the last frame.
class FormXInputTest : public ::testing::Test {
protected:
    // Without a display or xdotool the context stays null, which is what SetUp takes as the reason
    // to skip. The display is tested first, so no shell is started without one.
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") && std::system("command -v xdotool > /dev/null 2>&1") == 0)
            s_context = RendererTest::MakeContext(kWindowWidth, kWindowHeight);
    }
    static void TearDownTestSuite() { RendererTest::DestroyContext(s_context); }

    // Lays the ten parts side by side in a 40 x 4 picture, so part 3 starts at x 12. With frame
    // set, parts 0 to 3 are white; the others keep their own colours. The folder is noted before
    // anything is written, so TearDown removes it even if a write goes wrong.
    void WriteSkin(const std::string& name, bool frame)
    {
        std::vector<std::vector<float>> states;
        GuiTest::Picture picture(40, 4);
        for (int part = 0; part < 10; ++part) {
            states.push_back({4.0f * part, 0, 4, 4, 0, 4, 0, 4});
            picture.Fill(4 * part, 0, 4, 4, frame && part < 4 ? Rgba{255, 255, 255, 255} : kParts[part]);
        }
        const auto folder = resources / "Skins" / name;
        folders.push_back(folder);
        GuiTest::WriteBytes(folder / (name + ".gui"), GuiTest::SkinLayout(states));
        GuiTest::WritePng(folder / (name + ".png"), picture);
    }

    // The skin files must be on disk before a test makes its first form or control. Keyboard,
    // mouse, queue and HUD are created in this order and TearDown drops them in reverse.
    void SetUp() override
    {
        if (!s_context)
            GTEST_SKIP() << "needs an X display with OpenGL and xdotool (run under xvfb-run)";
        resources = std::filesystem::path(PAL::GetExecutableDirectory()) / "Resources";
        const std::string id = std::to_string(::getpid());
        formSkin = "XFormSkin" + id;
        controlSkin = "XControlSkin" + id;
        WriteSkin(formSkin, true);
        WriteSkin(controlSkin, false);
        picturePath = resources / "Skins" / formSkin / "Picture.png";
        GuiTest::Picture picture(4, 4);
        picture.Fill(0, 0, 4, 4, Rgba{30, 30, 30, 255});
        GuiTest::WritePng(picturePath, picture);
        std::filesystem::create_directories(Steps());

        SDL_SysWMinfo info;
        // SDL reads the version in this struct to decide what it may fill in, so it has to be set
        // before the call below.
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(s_context->window, &info), SDL_TRUE);
        // xdotool takes the X11 window id as a decimal number.
        windowId = std::to_string(static_cast<unsigned long>(info.info.x11.window));
        keyboard = Input::CreateKeyboard();
        mouse = Input::CreateMouse();
        mouse->SetWindowHandle(s_context->window);
        queue = VW_NEW(Test) Engine::RenderQueue();
        queue->SetRenderer(s_context->renderer.Get());
        hud = std::make_unique<GUI::HUD>();
        // Parks the pointer near the window's top-right corner, clear of the forms in both tests,
        // so nothing starts out hovered. These are xdotool's coordinates, with y from the top,
        // unlike MoveTo's.
        Xdotool("mousemove --window " + windowId + " 790 10");
        Xdotool("windowfocus --sync " + windowId);
        // SDL learns of the focus through window events, so frames have to pump messages until it
        // arrives. The Tab key later depends on it.
        ASSERT_TRUE(FramesUntil([&] { return SDL_GetKeyboardFocus() == s_context->window; }));
    }

    // The button is released first, because a test that stopped between press and release would
    // leave it held down for the next one. Only the skin folders are deleted; the step pictures
    // stay.
    void TearDown() override
    {
        if (!s_context)
            return;
        Xdotool("mouseup 1");
        hud.reset();
        queue.Reset();
        mouse.Reset();
        keyboard.Reset();
        std::error_code error;
        for (const auto& folder : folders)
            std::filesystem::remove_all(folder, error);
    }

    std::filesystem::path Steps() const { return std::filesystem::path(PAL::GetExecutableDirectory()) / "form_steps"; }

    // The form is not in the HUD yet. The order in which a test adds its forms decides which one
    // starts active.
    Core::Ptr<GUI::Form> NewForm(float x, float y, float w, float h)
    {
        Core::Ptr<GUI::Form> form(VW_NEW(Test) GUI::Form());
        form->SetSkin(formSkin);
        form->SetPicture(picturePath.string());
        form->SetControlSize(Math::Vector2D(w, h));
        form->SetPosition(Math::Vector2D(x, y));
        return form;
    }
    // The position is relative to the parent's client area. On a form at (350, 50) with borders of
    // 8, a control at (20, 20) appears at (378, 78).
    template <typename T>
    Core::Ptr<T> NewControl(GUI::Control* parent, float x, float y, float w, float h)
    {
        Core::Ptr<T> control(VW_NEW(Test) T());
        control->SetSkin(controlSkin);
        control->SetControlSize(Math::Vector2D(w, h));
        control->SetPosition(Math::Vector2D(x, y));
        parent->AddControl(control.Get());
        return control;
    }

    // A failed ASSERT here returns from this function only. The calling test is marked as failed
    // but carries on with its next line.
    static void Xdotool(const std::string& arguments)
    {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Takes the same coordinates as Pixel, with y from the bottom, and flips them for xdotool: y
    // 98 becomes 600 - 1 - 98 = 501.
    void MoveTo(int x, int y)
    {
        Xdotool("mousemove --window " + windowId + " " + std::to_string(x) + " " + std::to_string(kWindowHeight - 1 - y));
    }

    // Messages are pumped before the devices update, and the devices before the HUD, so input that
    // has arrived can act in the same frame. The time step is fixed, so HUD time advances by
    // frames and not by the clock. Pixels are read last and stay valid until the next call.
    void Frame()
    {
        PAL::PumpMessages();
        keyboard->Update();
        mouse->Update();
        hud->Update(1.0f / 60.0f);
        s_context->renderer->Clear(Math::Color(0, 0, 0, 1), 1.0f, 0);
        hud->Render();
        s_context->renderer->ReadPixels(pixels);
    }
    // Input sent by xdotool arrives some time later, so the condition is polled after each frame,
    // for up to five seconds. On success the pixels belong to the frame in which the condition
    // held.
    template <typename Done>
    bool FramesUntil(Done done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            Frame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // For places with no condition to wait for, above all when the test expects nothing to happen.
    // Five frames give an unwanted effect the time to show.
    void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Reads the frame last drawn by Frame, so a change to a control is visible here only after
    // another frame.
    Rgb Pixel(int x, int y) const { return TestSupport::PixelOf(pixels, kWindowWidth, x, y); }
    // The test's name is part of the file name, so steps both tests call "start" do not overwrite
    // each other.
    void Screenshot(const std::string& step)
    {
        GuiTest::Picture picture(kWindowWidth, kWindowHeight);
        for (int y = 0; y < kWindowHeight; ++y)
            for (int x = 0; x < kWindowWidth; ++x) {
                const Rgb c = Pixel(x, y);
                picture.Fill(x, y, 1, 1, Rgba{static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b), 255});
            }
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        GuiTest::WritePng(Steps() / (name + "_" + step + ".png"), picture);
    }

    // One window for the whole suite; null means that the tests are skipped.
    static inline std::unique_ptr<RendererTest::Context> s_context;
    std::filesystem::path resources;
    std::vector<std::filesystem::path> folders;
    std::filesystem::path picturePath;
    std::string formSkin;
    std::string controlSkin;
    std::string windowId;
    Core::Ptr<Input::Keyboard> keyboard;
    Core::Ptr<Input::Mouse> mouse;
    Core::Ptr<Engine::RenderQueue> queue;
    std::unique_ptr<GUI::HUD> hud;
    std::vector<std::uint8_t> pixels;
};

// Counts the clicks delivered to it. One instance per watched button keeps the enabled and the
// disabled one apart.
struct Counter {
    int clicks = 0;
    void Clicked(GUI::Control*, const GUI::MouseEventArgs*) { ++clicks; }
};

// A white frame part times the modulation colour gives that colour itself, so these can be
// compared with pixels directly, within a small slack.
const Rgb kActive{2, 106, 254};
const Rgb kInactive{129, 169, 232};
// The same grey that SetUp writes into the form picture.
const Rgb kPicture{30, 30, 30};

} // namespace

// One form holds all the controls; the other is there only to show the inactive frame colour. The
// active form is the one added last, covering x 350..749 and y 50..449, so a probe at y 440 hits
// its caption bar.
TEST_F(FormXInputTest, FrameColoursButtonStatesAndRadioGroup)
{
    Core::Ptr<GUI::Form> back = NewForm(20, 300, 300, 250);
    Core::Ptr<GUI::Form> form = NewForm(350, 50, 400, 400);
    hud->AddForm(back.Get());
    hud->AddForm(form.Get());
    Core::Ptr<GUI::Button> button = NewControl<GUI::Button>(form.Get(), 20, 20, 100, 40);
    Core::Ptr<GUI::Button> disabled = NewControl<GUI::Button>(form.Get(), 20, 80, 100, 40);
    disabled->SetEnabled(false);
    std::vector<Core::Ptr<GUI::RadioButton>> radios;
    for (int i = 0; i < 3; ++i)
        radios.push_back(NewControl<GUI::RadioButton>(form.Get(), 200, 20 + 50.0f * i, 30, 30));
    // A child reaching outside the client area is clipped to it.
    Core::Ptr<GUI::Button> clipped = NewControl<GUI::Button>(form.Get(), 300, 300, 200, 200);
    Counter counter, silent;
    button->AddEventHandler(GUI::EventClick, &counter, &Counter::Clicked);
    disabled->AddEventHandler(GUI::EventClick, &silent, &Counter::Clicked);

    // Frame colours: the active form times (2, 106, 254) / 255, the other (129, 169, 232) / 255.
    ASSERT_TRUE(FramesUntil([&] { return Near(Pixel(500, 440), kActive, GuiTest::kPixelSlack); })) << Pixel(500, 440);
    // The inactive form spans y 300..549: y 540 lies in its caption bar and y 303 in its bottom
    // border.
    EXPECT_TRUE(Near(Pixel(100, 540), kInactive, GuiTest::kPixelSlack)) << Pixel(100, 540);
    EXPECT_TRUE(Near(Pixel(100, 303), kInactive, GuiTest::kPixelSlack)) << Pixel(100, 303);
    EXPECT_TRUE(Near(Pixel(354, 200), kActive, GuiTest::kPixelSlack)) << Pixel(354, 200);
    EXPECT_EQ(Pixel(600, 300), kPicture);
    EXPECT_EQ(Pixel(700, 400), kParts[0].Colour()); // the clipped child inside the client area
    // Unclipped, the child would span y 358..557 and cover this point as well.
    EXPECT_TRUE(Near(Pixel(700, 437), kActive, GuiTest::kPixelSlack)) << "the caption bar is not covered by the child";
    Screenshot("start");

    // Button: hover, pressed, hover again with one click. Absolute button = (358 + 20, 58 + 20).
    const int bx = 428, by = 98;
    MoveTo(bx, by);
    // Part 2 is the button's hover look and part 1, below, its pressed look. The point is the
    // button's centre: 378 + 50 and 78 + 20.
    ASSERT_TRUE(FramesUntil([&] { return Pixel(bx, by) == kParts[2].Colour(); })) << Pixel(bx, by);
    Screenshot("hover");
    Xdotool("mousedown 1");
    ASSERT_TRUE(FramesUntil([&] { return Pixel(bx, by) == kParts[1].Colour(); })) << Pixel(bx, by);
    Screenshot("pressed");
    Xdotool("mouseup 1");
    ASSERT_TRUE(FramesUntil([&] { return Pixel(bx, by) == kParts[2].Colour(); })) << Pixel(bx, by);
    // The extra frames let a second, unwanted click arrive before the count is compared with 1.
    Settle();
    EXPECT_EQ(counter.clicks, 1);
    Screenshot("released");

    // The disabled button keeps its disabled part and stays silent.
    const int dx = 428, dy = 158;
    // Part 4 is the disabled look. It is probed before and after the click, so neither hovering
    // nor pressing may change it.
    EXPECT_EQ(Pixel(dx, dy), kParts[4].Colour());
    MoveTo(dx, dy);
    Settle();
    Xdotool("click 1");
    Settle();
    EXPECT_EQ(Pixel(dx, dy), kParts[4].Colour());
    EXPECT_EQ(silent.clicks, 0);
    Screenshot("disabled");

    // Radio buttons: the first was checked on the first update; clicking the second moves it.
    EXPECT_TRUE(radios[0]->GetChecked());
    // Centre of the second radio button: client origin (358, 58), position (200, 70), half the
    // size of 30. That gives (573, 143).
    const int rx = 358 + 200 + 15, ry = 58 + 70 + 15;
    MoveTo(rx, ry);
    Settle();
    Xdotool("click 1");
    ASSERT_TRUE(FramesUntil([&] { return radios[1]->GetChecked(); }));
    // Moves the pointer off the group, so that no hover look hides the checked and unchecked ones.
    MoveTo(790, 10);
    Settle();
    EXPECT_FALSE(radios[0]->GetChecked());
    EXPECT_FALSE(radios[2]->GetChecked());
    // The buttons are 50 apart, so this is the centre of the first one.
    EXPECT_EQ(Pixel(rx, ry - 50), kParts[1].Colour());  // unchecked
    const Rgb second = Pixel(rx, ry);
    EXPECT_TRUE(second == kParts[5].Colour() || second == kParts[6].Colour()) << second; // checked (focused or not)
    Screenshot("radio");

    // Tab moves the focused look to the next tab stop.
    GUI::Control* before = hud->GetFocusedControl();
    Xdotool("key Tab");
    // Any change of focus will do; which control comes next is not checked.
    ASSERT_TRUE(FramesUntil([&] { return hud->GetFocusedControl() != before; }));
    Settle();
    Screenshot("tab");
}

// The steps build on each other: the form is moved once by the drag, and later probes and clicks
// use its new place at (90, 20).
TEST_F(FormXInputTest, DraggingBlinkCloseAndShowOnlyControls)
{
    Core::Ptr<GUI::Form> other = NewForm(450, 100, 300, 300);
    Core::Ptr<GUI::Form> form = NewForm(50, 50, 300, 300);
    hud->AddForm(other.Get());
    hud->AddForm(form.Get());
    Core::Ptr<GUI::Button> child = NewControl<GUI::Button>(form.Get(), 10, 10, 60, 30);
    ASSERT_TRUE(FramesUntil([&] { return Near(Pixel(150, 335), kActive, GuiTest::kPixelSlack); })) << Pixel(150, 335);
    Screenshot("start");

    // A press in the client area does not drag.
    MoveTo(200, 200);
    // The move must reach the HUD before the press; otherwise the press could count for the
    // pointer's old place. The same pause follows the later moves.
    Settle();
    Xdotool("mousedown 1");
    Settle();
    MoveTo(230, 180);
    Settle();
    Xdotool("mouseup 1");
    Settle();
    EXPECT_FLOAT_EQ(form->GetPosition().x, 50);
    // Dragging the caption moves the form by the mouse's movement.
    MoveTo(150, 335);
    Settle();
    Xdotool("mousedown 1");
    Settle();
    MoveTo(190, 305);
    // The pointer goes from (150, 335) to (190, 305), so the form moves by (40, -30), from (50,
    // 50) to (90, 20). The caption stays under the pointer, which is why (190, 305) is the caption
    // probe from here on.
    ASSERT_TRUE(FramesUntil([&] { return form->GetPosition().x == 90; })) << form->GetPosition().x;
    Xdotool("mouseup 1");
    Settle();
    EXPECT_FLOAT_EQ(form->GetPosition().y, 20);
    EXPECT_TRUE(Near(Pixel(190, 305), kActive, GuiTest::kPixelSlack));
    Screenshot("dragged");

    // Modal: a press on the other form makes the modal one blink.
    form->SetModal(true);
    // This point is on the other form, which starts at x 450, and clear of the modal one, which
    // ends at x 390.
    MoveTo(600, 200);
    Settle();
    Xdotool("click 1");
    ASSERT_TRUE(FramesUntil([&] { return form->IsBlinking(); }));
    // While blinking, the frame shows the inactive colour at times, so the test waits to catch one
    // such frame.
    ASSERT_TRUE(FramesUntil([&] { return Near(Pixel(190, 305), kInactive, GuiTest::kPixelSlack); })) << Pixel(190, 305);
    Screenshot("blink");
    ASSERT_TRUE(FramesUntil([&] { return !form->IsBlinking(); }));
    // Draws a frame that starts with the blink already over, so the probe does not read one from
    // its last moment.
    Frame();
    EXPECT_TRUE(Near(Pixel(190, 305), kActive, GuiTest::kPixelSlack));
    form->SetModal(false);

    // Show only controls: no frame, picture or close button; the child still shows.
    form->SetShowOnlyControls(true);
    Settle();
    // Both points show the clear colour: the first was the caption, the second the form's picture.
    EXPECT_EQ(Pixel(190, 305), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(200, 200), (Rgb{0, 0, 0}));
    // Part 3 is the focused look. The child now covers x 108..167 and y 38..67, and the probe is
    // at (128, 43).
    EXPECT_EQ(Pixel(90 + 8 + 30, 20 + 8 + 15), kParts[3].Colour()); // the focused child
    Screenshot("show_only_controls");
    // Brings the close button back for the last step.
    form->SetShowOnlyControls(false);
    Settle();

    // The close button (20 x 20, 2 pixels from the top-right corner) removes the form.
    MoveTo(90 + 300 - 12, 20 + 300 - 12);
    // The pointer is at (378, 308), the centre of the close button, which covers x 368..387 and y
    // 298..317.
    Settle();
    Xdotool("click 1");
    ASSERT_TRUE(FramesUntil([&] { return hud->GetFormCount() == 1; }));
    const auto& all = hud->GetAllControls();
    // The test still holds a reference to the child, so the object is alive; it must leave the
    // HUD's list along with its form all the same.
    EXPECT_TRUE(std::find(all.begin(), all.end(), child.Get()) == all.end());
    Settle();
    EXPECT_EQ(Pixel(200, 200), (Rgb{0, 0, 0}));
    Screenshot("closed");
}
