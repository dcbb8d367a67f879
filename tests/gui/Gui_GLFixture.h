// The GL fixture of the GUI tests: a real OpenGL context (shared by the suite), a render queue
// drawing with its renderer, a published graphics object, and the fixture skin written under
// this executable's "Resources\Skins" folder with a name of its own per process, so that saved
// names re-root to it.
#pragma once

#include <filesystem>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/Core_File.h"
#include "engine/Internal_RenderQueue.h"
#include "gui/Gui_Graphics.h"
#include "gui/Gui_Resources.h"
#include "gui/Gui_TestHelpers.h"
#include "platform/PAL_Platform.h"
#include "renderer/Renderer_TestContext.h"

namespace GuiTest {

constexpr int kWidth = 1280;
constexpr int kHeight = 768;
// How far a drawn pixel's channels may stray from the colour expected there (TestSupport::Near):
// the rounding of a blend or of the driver's colour arithmetic.
constexpr int kPixelSlack = 3;

using TestSupport::Rgb;

class GuiGLTest : public RendererTest::GLTest {
protected:
    void SetUp() override
    {
        RendererTest::GLTest::SetUp();
        if (IsSkipped())
            return;
        skinName = "TestSkin" + std::to_string(::getpid());
        skinFolder = std::filesystem::path(PAL::GetExecutableDirectory()) / "Resources" / "Skins" / skinName;
        WriteBytes(skinFolder / (skinName + ".gui"), SkinLayout(FixtureStates()));
        WritePng(skinFolder / (skinName + ".png"), FixturePicture());
        skinPath = GUI::GetSkinPath(skinName);
        queue = VW_NEW(Test) Engine::RenderQueue();
        queue->SetRenderer(&R());
        graphics = std::make_unique<GUI::GuiGraphics>();
        GUI::SetGuiGraphics(graphics.get());
        R().SetViewport(Renderer::ViewportParameters{0, 0, kWidth, kHeight, 0.0f, 1.0f});
    }

    void TearDown() override
    {
        graphics.reset();
        queue.Reset();
        std::error_code error;
        std::filesystem::remove_all(skinFolder, error);
    }

    // Writes another layout beside the fixture picture under a new skin name; returns its path.
    Core::String WriteSkinVariant(const std::string& suffix, const std::vector<std::uint8_t>& layout)
    {
        const std::string name = skinName + suffix;
        const auto folder = skinFolder.parent_path() / name;
        extraFolders.push_back(folder);
        WriteBytes(folder / (name + ".gui"), layout);
        WritePng(folder / (name + ".png"), FixturePicture());
        return GUI::GetSkinPath(name);
    }

    void Flush()
    {
        queue->FlushHud();
        R().ReadPixels(pixels);
    }

    Rgb Pixel(int x, int y) const { return TestSupport::PixelOf(pixels, kWidth, x, y); }

    ~GuiGLTest() override
    {
        std::error_code error;
        for (const auto& folder : extraFolders)
            std::filesystem::remove_all(folder, error);
    }

    std::string skinName;
    std::filesystem::path skinFolder;
    std::vector<std::filesystem::path> extraFolders;
    Core::String skinPath;
    Core::Ptr<Engine::RenderQueue> queue;
    std::unique_ptr<GUI::GuiGraphics> graphics;
    std::vector<std::uint8_t> pixels;
};

// The bytes an object's Save writes.
inline std::vector<std::uint8_t> SaveBytes(Core::Object& object)
{
    Core::MemoryFile file;
    object.Save(file);
    return std::vector<std::uint8_t>(file.GetBuffer().GetData(), file.GetBuffer().GetData() + file.GetBuffer().GetSize());
}

} // namespace GuiTest
