// A GUI frame of 20 forms with 10 buttons each, every button with a caption text (HUD update and
// render), on the real OpenGL driver (run under xvfb-run; llvmpipe), against Dear ImGui (Debian's
// libimgui-dev with its OpenGL2 backend) building and drawing 20 windows of 10 buttons in the
// same run, window, and placement, in a context of its own. Prints ms per frame and the ratio.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>

#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "Bench_Support.h"
#include "engine/Engine_BitmapFont.h"
#include "engine/Internal_RenderQueue.h"
#include "gui/Gui_Button.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_Resources.h"
#include "input/Input_Keyboard.h"
#include "input/Input_Mouse.h"
#include "math/Math_Box.h"
#include "platform/PAL_Platform.h"
#include "renderer/Renderer_AdapterInformation.h"
#include "renderer/Renderer_IRenderer.h"

namespace {

// Times one GUI layout drawn by two toolkits that share a window but not a GL context. MakeScene
// fills g_scene with both sides, and the benchmarks then draw whole frames with HudFrame or
// ImGuiFrame, each frame ending in glFinish. The engine context is the resting state: the ImGui
// benchmark switches to its own context and back, and HudFrame relies on finding the engine's
// current. FormPosition and the size constants feed both sides, so a change there keeps the
// comparison level.
constexpr int kWidth = 1280;
constexpr int kHeight = 768;
constexpr int kColumns = 5;
// The grid just fits the window: five columns end at 6 + 4 * 255 + 250 = 1276 of 1280, four rows
// at 6 + 3 * 191 + 186 = 765 of 768. Larger forms or gaps would push the last ones over the edge.
constexpr int kRows = 4;
constexpr int kButtons = 10;
constexpr float kFormWidth = 250.0f;
constexpr float kFormHeight = 186.0f;
constexpr float kButtonWidth = 110.0f;
constexpr float kButtonHeight = 24.0f;

// Members go in reverse order, so the renderer is let go before the adapter. DestroyScene empties
// the HUD, input devices and queue by hand first, while the renderer is still held here.
struct Scene {
    std::unique_ptr<Renderer::AdapterHolder> adapter;
    SDL_Window* window = nullptr;
    Core::Ptr<Renderer::IRenderer> renderer;
    SDL_GLContext engineContext = nullptr;
    SDL_GLContext imguiContext = nullptr;
    Core::Ptr<Engine::RenderQueue> queue;
    Core::Ptr<Input::Mouse> mouse;
    Core::Ptr<Input::Keyboard> keyboard;
    std::unique_ptr<GUI::HUD> hud;
    std::vector<std::filesystem::path> folders;
};

Scene* g_scene = nullptr;

// A skin of ten 4 x 4 states of solid colours, one per part, under this program's resources.
void WriteSkin(const std::filesystem::path& resources, const std::string& name, std::uint8_t shade)
{
    const auto folder = resources / "Skins" / name;
    std::filesystem::create_directories(folder);
    // Noted for DestroyScene, which removes exactly the folders listed here. This is why g_scene
    // must be set before a skin is written.
    g_scene->folders.push_back(folder);
    constexpr int kStates = 10;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kStates * 4 * 4 * 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < kStates * 4; ++x) {
            // Four bytes a pixel in rows of 40 pixels: x = 5, y = 1 gives (40 + 5) * 4 = 180,
            // which lies in part 1. With shade 40 that part is coloured 50, 185, 72. The highest
            // red, shade 120 in part 9, is 210, so no channel wraps.
            const std::size_t at = static_cast<std::size_t>((y * kStates * 4 + x) * 4);
            const int part = x / 4;
            rgba[at] = static_cast<std::uint8_t>(shade + part * 10);
            rgba[at + 1] = static_cast<std::uint8_t>(200 - part * 15);
            rgba[at + 2] = static_cast<std::uint8_t>(60 + part * 12);
            rgba[at + 3] = 255;
        }
    stbi_write_png((folder / (name + ".png")).string().c_str(), kStates * 4, 4, 4, rgba.data(), kStates * 4 * 4);
    std::ofstream out(folder / (name + ".gui"), std::ios::binary);
    // The .gui file is raw machine-order data: a 4-byte count, then 32 bytes for each state, 324
    // bytes here. The count must match the number of records that follow.
    const std::int32_t count = kStates;
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (int part = 0; part < kStates; ++part) {
        // Left, top, width and height of the state in the sheet, then cuts one pixel in from each
        // side. Part 2 starts at x = 8; the cuts stay 1 and 3 because they don't move with the
        // part.
        const float state[8] = {4.0f * part, 0, 4, 4, 1, 3, 1, 3};
        out.write(reinterpret_cast<const char*>(state), sizeof(state));
    }
}

Math::Vector2D FormPosition(int index)
{
    // Fills row by row: form 7 is column 2, row 1, at x = 6 + 2 * 255 = 516 and y = 6 + 191 = 197.
    const int column = index % kColumns;
    const int row = index / kColumns;
    return Math::Vector2D(6.0f + column * (kFormWidth + 5.0f), 6.0f + row * (kFormHeight + 5.0f));
}

Math::Vector2D ButtonPosition(int index)
{
    // Two buttons a row, and the integer division picks the row: button 5 is at x = 122, y = 60.
    // The fifth row ends at 140, inside the form's 186.
    return Math::Vector2D(6.0f + (index % 2) * (kButtonWidth + 6.0f), 4.0f + (index / 2) * (kButtonHeight + 4.0f));
}

bool MakeScene()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    Math::CreateBoxMergeBuffer();
    g_scene = new Scene();
    Scene& scene = *g_scene;
    scene.adapter = std::make_unique<Renderer::AdapterHolder>();
    scene.window = SDL_CreateWindow("gui forms bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!scene.window)
        return false;
    Renderer::RenderingParameters parameters(kWidth, kHeight);
    parameters.window = scene.window;
    scene.renderer = Renderer::CreateRenderer(parameters);
    if (!scene.renderer)
        return false;
    // Kept because SDL makes a newly created context current, so creating ImGui's below would
    // otherwise lose track of the engine's.
    scene.engineContext = SDL_GL_GetCurrentContext();
    scene.queue = VW_NEW(Bench) Engine::RenderQueue();
    scene.queue->SetRenderer(scene.renderer.Get());

    // The skins and the default font, found where the toolkit looks: this program's resources.
    const std::filesystem::path resources = std::filesystem::path(PAL::GetExecutableDirectory()) / "Resources";
    // The process id keeps two runs at the same time from writing, or at the end deleting, each
    // other's skins.
    const std::string id = std::to_string(::getpid());
    const std::string formSkin = "BenchFormSkin" + id;
    const std::string buttonSkin = "BenchButtonSkin" + id;
    WriteSkin(resources, formSkin, 40);
    WriteSkin(resources, buttonSkin, 120);
    // Failures are swallowed on purpose: the link is not among the folders DestroyScene removes,
    // so a later run finds it in place and creating it again reports an error that doesn't matter.
    std::error_code ignored;
    std::filesystem::create_directories(resources / "Fonts", ignored);
    std::filesystem::create_directory_symlink(std::filesystem::path(VW_BENCH_FONT).parent_path(),
                                              resources / "Fonts" / "DefaultFont", ignored);

    scene.keyboard = Input::CreateKeyboard();
    scene.mouse = Input::CreateMouse();
    scene.mouse->SetWindowHandle(scene.window);
    scene.hud = std::make_unique<GUI::HUD>();
    for (int f = 0; f < kColumns * kRows; ++f) {
        Core::Ptr<GUI::Form> form(VW_NEW(Bench) GUI::Form());
        form->SetSkin(formSkin);
        form->SetText("Form " + std::to_string(f));
        form->SetControlSize(Math::Vector2D(kFormWidth, kFormHeight));
        form->SetPosition(FormPosition(f));
        for (int b = 0; b < kButtons; ++b) {
            Core::Ptr<GUI::Button> button(VW_NEW(Bench) GUI::Button());
            button->SetSkin(buttonSkin);
            button->SetText("Button " + std::to_string(b));
            button->SetControlSize(Math::Vector2D(kButtonWidth, kButtonHeight));
            button->SetPosition(ButtonPosition(b));
            form->AddControl(button.Get());
        }
        scene.hud->AddForm(form.Get());
    }

    // Dear ImGui in a context of its own, so that neither side meets the other's GL state.
    scene.imguiContext = SDL_GL_CreateContext(scene.window);
    if (!scene.imguiContext)
        return false;
    SDL_GL_MakeCurrent(scene.window, scene.imguiContext);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file ImGui neither loads nor saves window state, so an earlier run can't
    // change this layout.
    io.IniFilename = nullptr;
    // Only the OpenGL backend is set up, with no SDL platform backend, so the display size here
    // and the time step in ImGuiFrame have to be given by hand.
    io.DisplaySize = ImVec2(static_cast<float>(kWidth), static_cast<float>(kHeight));
    ImGui::StyleColorsDark();
    ImGui_ImplOpenGL2_Init();
    // The HUD benchmark makes no switch of its own and would draw into ImGui's context without
    // this.
    SDL_GL_MakeCurrent(scene.window, scene.engineContext);
    return true;
}

// Takes each side down with its own context current, since GL objects are deleted in whichever
// context is current.
void DestroyScene()
{
    Scene& scene = *g_scene;
    SDL_GL_MakeCurrent(scene.window, scene.imguiContext);
    // The backend must go first: it keeps its data in the ImGui context that the next line
    // destroys.
    ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext();
    // Makes the engine's context current before ImGui's is deleted, and keeps it so for the
    // releases that follow.
    SDL_GL_MakeCurrent(scene.window, scene.engineContext);
    SDL_GL_DeleteContext(scene.imguiContext);
    scene.hud.reset();
    scene.mouse.Reset();
    scene.keyboard.Reset();
    scene.queue.Reset();
    // Cleared while g_scene still holds the renderer, which goes only with the delete below.
    Engine::BitmapFont::ClearFontCache();
    // With an error code remove_all doesn't throw, so one folder that can't be removed doesn't
    // stop the rest of the teardown.
    std::error_code error;
    for (const auto& folder : scene.folders)
        std::filesystem::remove_all(folder, error);
    delete g_scene;
    g_scene = nullptr;
}

// One game frame of the GUI: input poll, HUD update (the controls queue their images and texts),
// clear, HUD render.
void HudFrame()
{
    Scene& scene = *g_scene;
    scene.keyboard->Update();
    scene.mouse->Update();
    scene.hud->Update(1.0f / 60.0f);
    scene.renderer->Clear(Math::Color(0, 0, 0, 1), 1.0f, 0);
    scene.hud->Render();
    // GL may return before the drawing is done; waiting here puts the rasterising into the
    // measured time, as ImGuiFrame does too.
    glFinish();
}

// Immediate mode: all windows and buttons are declared anew each frame, so the time covers
// building the layout as well as drawing it.
void ImGuiFrame()
{
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();
    for (int f = 0; f < kColumns * kRows; ++f) {
        // The HUD counts y from the bottom, so form 7 at y = 197 gets the top edge 768 - 197 - 186
        // = 385.
        const Math::Vector2D at = FormPosition(f);
        // ImGui places windows from the top left.
        ImGui::SetNextWindowPos(ImVec2(at.x, static_cast<float>(kHeight) - at.y - kFormHeight));
        ImGui::SetNextWindowSize(ImVec2(kFormWidth, kFormHeight));
        // The title is also the window's identity, so it must differ from form to form. Button
        // labels may repeat between windows because their identity includes the window.
        ImGui::Begin(("Form " + std::to_string(f)).c_str());
        for (int b = 0; b < kButtons; ++b) {
            // Odd buttons join the line of the one before, giving the same two columns as
            // ButtonPosition, though with ImGui's own spacing.
            if (b % 2 == 1)
                ImGui::SameLine();
            ImGui::Button(("Button " + std::to_string(b)).c_str(), ImVec2(kButtonWidth, kButtonHeight));
        }
        ImGui::End();
    }
    ImGui::Render();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    glFinish();
}

// The share of the window's pixels that the last frame lit, to show that both sides draw.
double LitShare()
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth * kHeight * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // A pixel counts once if red, green or blue is not zero. Alpha is left out because both clears
    // set it to 1, which would make the whole window count as lit.
    std::size_t lit = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
    return static_cast<double>(lit) / (kWidth * kHeight);
}

// The first frame of each side pays for llvmpipe's shader compilation and texture uploads: both
// draw one frame before they measure.
void BM_HudFormsAndButtons(benchmark::State& state)
{
    HudFrame();
    // Read before the timed loop, so the slow copy back from GL is not measured.
    state.counters["lit"] = LitShare();
    for (auto _ : state)
        HudFrame();
}

void BM_ImGuiWindowsAndButtons(benchmark::State& state)
{
    SDL_GL_MakeCurrent(g_scene->window, g_scene->imguiContext);
    ImGuiFrame();
    state.counters["lit"] = LitShare();
    for (auto _ : state)
        ImGuiFrame();
    // Restores the engine's context, so the HUD benchmark also works when it runs after this one.
    SDL_GL_MakeCurrent(g_scene->window, g_scene->engineContext);
}

BENCHMARK(BM_HudFormsAndButtons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImGuiWindowsAndButtons)->Unit(benchmark::kMillisecond);

void PrintRatio(const Bench::Times& times)
{
    double hud = 0.0, imgui = 0.0;
    // Prints nothing unless both results are there, for instance when a filter picks one
    // benchmark. A ratio above 1 means the HUD takes longer.
    if (Bench::BothRan(times, "BM_HudFormsAndButtons", "BM_ImGuiWindowsAndButtons", hud, imgui)) {
        std::printf("20 forms x 10 buttons with text: HUD %.3f ms/frame, Dear ImGui %s %.3f ms/frame, ratio %.2f\n",
                    hud, ImGui::GetVersion(), imgui, hud / imgui);
    }
}
} // namespace

int main(int argc, char** argv)
{
    Bench::SummaryReporter reporter(&PrintRatio);
    return Bench::RunOnScene(argc, argv, &MakeScene, reporter, &DestroyScene);
}
