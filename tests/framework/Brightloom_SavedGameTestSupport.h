// Saved games and replays on a running game: the folders a test game needs beside its executable,
// a level holding one of every kind of object, and a game that saves itself again right after each
// load so that a test can compare the bytes.
#pragma once

#include "Brightloom_GameTestSupport.h"

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Engine.h"
#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "core/Core_Random.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Jukebox.h"
#include "framework/Brightloom_Circle.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Line.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "framework/Brightloom_Viewport.h"
#include "gui/Gui_BareForm.h"
#include "gui/Gui_Control.h"
#include "gui/Gui_HUD.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"
#include "platform/PAL_Platform.h"
#include "renderer/Renderer_IRenderer.h"

#include <stb/stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace SaveTest {

namespace fs = std::filesystem;

inline const float kCameraDistance = 768.0f / (2.0f * std::tan(22.5f * 0.017453292f));

inline fs::path ExecutableDirectory()
{
    return fs::path(PAL::GetExecutableDirectory());
}

inline fs::path SavesFolder()
{
    return ExecutableDirectory() / "Saves";
}

inline std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> Bytes(const Core::MemoryFile& file)
{
    const Core::ByteBuffer& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// A square PNG of one colour under the executable's resource folder.
inline void WriteSquarePng(const fs::path& path, int size, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    fs::create_directories(path.parent_path());
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size * 4));
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    stbi_write_png(path.string().c_str(), size, size, 4, rgba.data(), size * 4);
}

// The default font beside this executable, copied from the one the build makes.
inline void ProvideDefaultFont(const char* builtFontPath)
{
    const fs::path source = fs::path(builtFontPath).parent_path();
    const fs::path target = ExecutableDirectory() / "Resources" / "Fonts" / "DefaultFont";
    std::error_code ignored;
    fs::create_directories(target, ignored);
    for (const fs::directory_entry& entry : fs::directory_iterator(source, ignored))
        fs::copy_file(entry.path(), target / entry.path().filename(), fs::copy_options::skip_existing, ignored);
}

// The lines the program puts on its log while this lives (the default reporter is back after it).
class LogLines {
public:
    LogLines()
    {
        Core::SetErrorReporter([this](std::string_view line) {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    ~LogLines() { Core::SetErrorReporter(nullptr); }

    // The lines that begin with start, in the order they came.
    std::vector<std::string> StartingWith(std::string_view start) const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<std::string> found;
        for (const std::string& line : m_lines) {
            if (line.starts_with(start))
                found.push_back(line);
        }
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A game whose Load saves the game again at once: the bytes a save of the loaded game gives.
class SaveGame : public GameTest::TestGame {
public:
    using TestGame::TestGame;
    using Game::Load;
    using Game::Save;

    void Load(Core::File& file) override
    {
        Game::Load(file);
        if (file.HasFailed())
            return;
        frameTimeAfterLoad = GetFrameTime();
        // Building the loaded scene draws random values; the frame after it draws from here.
        if (reseedAfterLoad >= 0)
            Core::SeedRandom(static_cast<std::uint32_t>(reseedAfterLoad));
        Core::MemoryFile again;
        Game::Save(again);
        savedAfterLoad = Bytes(again);
    }

    std::vector<std::uint8_t> savedAfterLoad;
    double frameTimeAfterLoad = -1.0;
    int reseedAfterLoad = -1;
};

// The window, the folders and a per-process tag for the names a test writes.
class SavedGameFixture : public GameTest::GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        if (IsSkipped())
            return;
        tag = "t" + std::to_string(::getpid()) + "_";
        fs::create_directories(SavesFolder());
        ProvideDefaultFont(VW_TEST_DEFAULT_FONT);
        Core::SeedRandom(1);
    }

    void TearDown() override
    {
        GameFixture::TearDown();
        Brightloom::Camera::ClearActiveListener();
        std::error_code ignored;
        for (const fs::path& folder : {SavesFolder(), ExecutableDirectory() / "Resources" / "Animations",
                                       ExecutableDirectory() / "Resources" / "ParticleSystems"}) {
            for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
                if (entry.path().filename().string().rfind(tag, 0) == 0)
                    fs::remove_all(entry.path(), ignored);
            }
        }
    }

    SaveGame& MakeSaveGame(unsigned int count = 3)
    {
        m_factory = VW_NEW(GameTest) GameTest::TestFactory(count);
        auto* game = VW_NEW(GameTest) SaveGame(Core::Ptr<Brightloom::LevelFactory>(m_factory), 0);
        m_game = game;
        return *game;
    }

    SaveGame& Game() { return static_cast<SaveGame&>(*m_game); }

    // The rich levels with their resources named after `name`, three frames in: what each process
    // of a test that saves in one and loads in another builds alike. The resources stay for the
    // parent to remove.
    SaveGame& StartNamedGame(const std::string& name)
    {
        SaveGame& game = MakeSaveGame();
        tag = name + "_";
        BuildLevels();
        Start();
        for (int i = 0; i < 3; ++i)
            Pass();
        return game;
    }

    fs::path SavePath(const std::string& name) const { return SavesFolder() / name; }

    // Level 0: two layers, a camera and a viewport, a sprite with a collision object and a body,
    // a text, a circle, a line, a particle system, a static wall and a HUD form with a child.
    // Other levels: a layer, a camera and a viewport of their own colour.
    void BuildLevels(bool rich = true)
    {
        const std::string sheet = tag + "sheet.png";
        WriteSquarePng(ExecutableDirectory() / "Resources" / "Animations" / sheet, 16, 0, 255, 0);
        const std::string particle = tag + "particle.png";
        WriteSquarePng(ExecutableDirectory() / "Resources" / "ParticleSystems" / particle, 8, 255, 255, 0);
        const std::string directory = Brightloom::Game::GetDirectory();
        m_factory->build = [=, this](Brightloom::Level& level) {
            const auto& recording = static_cast<GameTest::RecordingLevel&>(level);
            level.SetName("L" + std::to_string(recording.GetIndex()));
            auto* front = VW_NEW(GameTest) Brightloom::Layer(0.0f);
            front->SetName("front");
            level.AddLayer(front);
            auto* camera = VW_NEW(GameTest) Brightloom::Camera(45.0f);
            camera->SetName("camera");
            camera->SetZOrder(kCameraDistance);
            front->AddGameObject(camera);
            auto* viewport = VW_NEW(GameTest) Brightloom::Viewport(0, 0, 1280, 768);
            viewport->SetName("main");
            viewport->SetCamera(camera);
            viewport->SetClearColor(Math::Color(0.1f, 0.1f, 0.2f, 1.0f));
            level.AddViewport(viewport);
            if (!rich || recording.GetIndex() != 0)
                return;
            auto* back = VW_NEW(GameTest) Brightloom::Layer(-100.0f);
            back->SetName("back");
            level.AddLayer(back);
            front->SetCollisionProperties(Math::Vector2D(-640.0f, -384.0f), 1280, 768, 100);
            front->AddStaticLineSegment(Math::Vector2D(-600.0f, -300.0f), Math::Vector2D(600.0f, -300.0f), 1, 7);

            auto animation = Core::Ptr<Brightloom::SpriteAnimation>(VW_NEW(GameTest) Brightloom::SpriteAnimation(
                directory + "\\Resources\\Animations\\" + sheet, 1, 1, std::vector<float>{0.1f}));
            auto* sprite = VW_NEW(GameTest) Brightloom::Sprite({animation});
            sprite->SetName("hero");
            sprite->SetPositionXY(-300.0f, 100.0f);
            sprite->SetScale(4.0f, 4.0f);
            sprite->AddCollision(VW_NEW(GameTest) Collision2D::DynamicObject(), front->GetCollisionId());
            sprite->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 100.0f, Math::Point2D()), 0);
            sprite->SetVelocity(Math::Vector2D(30.0f, -10.0f));
            front->AddGameObject(sprite);

            auto* text = VW_NEW(GameTest) Brightloom::Text(
                "SAVE", directory + "\\Resources\\Fonts\\DefaultFont\\DefaultFont");
            text->SetName("label");
            text->SetPositionXY(0.0f, -200.0f);
            text->SetScale(3.0f, 3.0f);
            front->AddGameObject(text);
            auto* circle = VW_NEW(GameTest) Brightloom::Circle(50.0f);
            circle->SetPositionXY(300.0f, 0.0f);
            back->AddGameObject(circle);
            auto* line = VW_NEW(GameTest) Brightloom::Line(Math::Point2D(-200, -100), Math::Point2D(200, -100));
            line->SetModulationColor(Math::Color(1.0f, 0.0f, 0.0f, 1.0f));
            back->AddGameObject(line);
            auto* system = VW_NEW(GameTest) Brightloom::ParticleSystem(
                directory + "\\Resources\\ParticleSystems\\" + particle, 16, 256.0f, Math::Vector2D(0.0f, -20.0f));
            system->SetEmitter(VW_NEW(GameTest) Brightloom::PointEmitter(0.0f, 360.0f, Math::Point2D(0.0f, 0.0f)));
            system->SetParticleSpeed(20.0f, 60.0f);
            system->SetEmissionRate(20.0f, 40.0f);
            system->SetParticleLifeTime(0.5f, 1.0f);
            system->SetPositionXY(200.0f, 200.0f);
            front->AddGameObject(system);

            if (GUI::HUD* hud = Brightloom::Game::GetInstance()->GetHud()) {
                Core::Ptr<GUI::Form> form = GuiTest::MakeBareForm(20, 20, 200, 100);
                Core::Ptr<GUI::Control> child(VW_NEW(GameTest) GUI::Control(Math::Vector2D(10, 10), Math::Vector2D(50, 20)));
                form->SetName("form");
                child->SetName("button");
                child->SetText("OK");
                form->AddControl(child.Get());
                hud->AddForm(form.Get());
            }
        };
    }

    std::vector<std::uint8_t> Pixels()
    {
        std::vector<std::uint8_t> pixels;
        m_game->GetRenderer()->ReadPixels(pixels);
        return pixels;
    }

    Brightloom::GameObject* Find(const std::string& name)
    {
        std::vector<Brightloom::GameObject*> found;
        m_game->GetCurrentLevel()->GetGameObjectsByName(name, found);
        return found.empty() ? nullptr : found.front();
    }

    std::string tag;
};

} // namespace SaveTest
