// The HUD tests' loop: a fake machine feeds the mouse and keyboard, each Frame polls them and
// updates the HUD, and a recorder logs the events the controls raise.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "core/Core_File.h"
#include "engine/Engine_BitmapFont.h"
#include "gui/Gui_BareForm.h"
#include "gui/Gui_HUD.h"
#include "input/Input_FakeSource.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"

namespace GuiTest {

// The bytes written to a memory file.
inline std::vector<std::uint8_t> Bytes(Core::MemoryFile& file)
{
    return std::vector<std::uint8_t>(file.GetBuffer().GetData(), file.GetBuffer().GetData() + file.GetBuffer().GetSize());
}

constexpr int VK_TAB_KEY = 0x09;
constexpr int VK_RETURN_KEY = 0x0D;

// One recorder object per event, so the log says which event ran.
template <int Event>
struct EventProbe {
    std::vector<std::string>* log = nullptr;
    void Handle(GUI::Control* control, const GUI::MouseEventArgs* args)
    {
        static const char* const kNames[] = {"click",   "double",  "spare", "afterclick", "afterdouble",
                                             "enter",   "hover",   "leave", "move",       "up",
                                             "down",    "spareargs", "resize"};
        std::string entry = std::string(control->GetName()) + ":" + kNames[Event];
        if (args)
            entry += "(" + std::to_string(args->button) + ")";
        log->push_back(entry);
    }
};

class EventLog {
public:
    void Listen(GUI::Control* control, const std::string& name)
    {
        control->SetName(name);
        Add<0>(control);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(entries);
        return out;
    }
    // Entries without the hover and move events, which most tests do not look at.
    std::vector<std::string> TakeQuiet()
    {
        std::vector<std::string> out;
        for (const auto& entry : Take())
            if (entry.find(":hover") == std::string::npos && entry.find(":move") == std::string::npos)
                out.push_back(entry);
        return out;
    }
    std::vector<std::string> entries;

private:
    template <int Event>
    void Add(GUI::Control* control)
    {
        auto& probe = std::get<Event>(m_probes);
        probe.log = &entries;
        control->AddEventHandler(static_cast<GUI::ControlEvent>(Event), &probe, &EventProbe<Event>::Handle);
        if constexpr (Event + 1 < GUI::kControlEventCount)
            Add<Event + 1>(control);
    }
    std::tuple<EventProbe<0>, EventProbe<1>, EventProbe<2>, EventProbe<3>, EventProbe<4>, EventProbe<5>, EventProbe<6>,
               EventProbe<7>, EventProbe<8>, EventProbe<9>, EventProbe<10>, EventProbe<11>, EventProbe<12>>
        m_probes;
};

class HudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mouse = Input::CreateMouse();
        mouse->SetWindowHandle(InputTest::FakeWindow());
        keyboard = Input::CreateKeyboard();
        hud = std::make_unique<GUI::HUD>();
    }
    void TearDown() override
    {
        hud.reset();
        keyboard.Reset();
        mouse.Reset();
        Engine::BitmapFont::ClearFontCache();
    }

    // Moves the mouse to a client position (y from the bottom), holds exactly these virtual keys
    // (mouse buttons included: 1 left, 4 middle, 2 right), polls and updates the HUD.
    void Frame(int x, int y, std::initializer_list<int> held = {}, float dt = 1.0f / 60.0f)
    {
        input.MoveCursor(InputTest::g_machine.areaX + x, InputTest::g_machine.areaY + InputTest::g_machine.areaHeight - 1 - y);
        input.Hold(held);
        mouse->Update();
        keyboard->Update();
        hud->Update(dt);
    }

    Core::Ptr<GUI::Control> MakeControl(float x, float y, float w, float h)
    {
        return Core::Ptr<GUI::Control>(VW_NEW(Test) GUI::Control(Math::Vector2D(x, y), Math::Vector2D(w, h)));
    }

    Core::Ptr<GUI::Form> MakeForm(float x, float y, float w, float h) { return MakeBareForm(x, y, w, h); }

    InputTest::FakeInput input;
    Core::Ptr<Input::Mouse> mouse;
    Core::Ptr<Input::Keyboard> keyboard;
    std::unique_ptr<GUI::HUD> hud;
};

} // namespace GuiTest
