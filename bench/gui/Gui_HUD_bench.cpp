// The HUD's update with 100 and 2,000 controls under a moving mouse (every control's update,
// the hit test and FindHoverControl), in µs per frame, against a bare loop that finds the topmost
// rectangle under the same point over the same rectangles. Prints the ratio for each size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bench_Support.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_HUD.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "input/Internal_InputSource.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 768;

// The machine the input devices read: a cursor that the benchmark moves, nothing held.
int g_cursorX = 0;
int g_cursorY = 0;
char g_windowMarker;

void ReadKeys(std::uint8_t (&snapshot)[256], Input::PressCounters*)
{
    for (auto& key : snapshot)
        key = 0;
}
void ReadCursor(int& x, int& y)
{
    x = g_cursorX;
    y = g_cursorY;
}
bool ReadClientArea(PAL::WindowHandle, int& x, int& y, int& width, int& height)
{
    x = 0;
    y = 0;
    width = kWidth;
    height = kHeight;
    return true;
}
void MoveCursor(int x, int y)
{
    g_cursorX = x;
    g_cursorY = y;
}
void ShowCursor(bool) {}
bool IsCursorShowing()
{
    return false;
}
const Input::InputSource kSource = {&ReadKeys, &ReadCursor, &ReadClientArea, &MoveCursor, &ShowCursor, &IsCursorShowing};

// Controls of 40 x 30 in rows under one form, overlapping their neighbours by a third.
struct Scene {
    Core::Ptr<Input::Mouse> mouse;
    Core::Ptr<Input::Keyboard> keyboard;
    std::unique_ptr<GUI::HUD> hud;
    std::vector<GUI::NRectangle> rectangles;
    int frame = 0;

    explicit Scene(int count)
    {
        Input::SetInputSource(&kSource);
        mouse = Input::CreateMouse();
        mouse->SetWindowHandle(reinterpret_cast<PAL::WindowHandle>(&g_windowMarker));
        keyboard = Input::CreateKeyboard();
        hud = std::make_unique<GUI::HUD>();
        // A form without frame or caption, so that its client area is the whole window.
        Core::Ptr<GUI::Form> form(VW_NEW(Bench) GUI::Form());
        form->SetShowOnlyControls(true);
        form->SetCaptionHeight(0.0f);
        form->SetBottomBorderHeight(0.0f);
        form->SetLeftBorderWidth(0.0f);
        form->SetRightBorderWidth(0.0f);
        form->SetControlSize(Math::Vector2D(kWidth, kHeight));
        form->SetPosition(Math::Vector2D(0, 0));
        hud->AddForm(form.Get());
        for (int i = 0; i < count; ++i) {
            const float x = static_cast<float>((i * 27) % (kWidth - 40));
            const float y = static_cast<float>(((i * 27) / (kWidth - 40)) * 20 % (kHeight - 30));
            Core::Ptr<GUI::Control> control(VW_NEW(Bench) GUI::Control(Math::Vector2D(x, y), Math::Vector2D(40, 30)));
            form->AddControl(control.Get());
            rectangles.emplace_back(x, y, 40.0f, 30.0f);
        }
    }
    ~Scene()
    {
        hud.reset();
        keyboard.Reset();
        mouse.Reset();
        Input::SetInputSource(nullptr);
    }
    // The mouse moves along a diagonal sweep, one step a frame.
    void MoveMouse(int& x, int& y)
    {
        ++frame;
        x = (frame * 7) % kWidth;
        y = (frame * 5) % kHeight;
        g_cursorX = x;
        g_cursorY = kHeight - 1 - y;
    }
};

void BM_HudUpdate(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int x = 0;
        int y = 0;
        scene.MoveMouse(x, y);
        scene.mouse->Update();
        scene.keyboard->Update();
        scene.hud->Update(1.0f / 60.0f);
        benchmark::DoNotOptimize(scene.hud->GetHoverControl());
    }
}

void BM_BareTopmost(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int x = 0;
        int y = 0;
        scene.MoveMouse(x, y);
        const GUI::NRectangle* top = nullptr;
        for (const GUI::NRectangle& r : scene.rectangles)
            if (r.Contains(static_cast<float>(x), static_cast<float>(y)))
                top = &r;
        benchmark::DoNotOptimize(top);
    }
}

BENCHMARK(BM_HudUpdate)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTopmost)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);

void PrintRatios(const Bench::Times& usPerFrame)
{
    for (const char* size : {"100", "2000"}) {
        double hud = 0.0, bare = 0.0;
        if (Bench::BothRan(usPerFrame, std::string("BM_HudUpdate/") + size, std::string("BM_BareTopmost/") + size, hud,
                           bare))
            std::printf("%s controls: HUD update %.2f us/frame, bare topmost search %.2f us/frame, ratio %.1f\n", size,
                        hud, bare, hud / bare);
    }
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Bench::SummaryReporter reporter(&PrintRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
