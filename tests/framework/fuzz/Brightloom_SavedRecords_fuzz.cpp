// Fuzz target of the saved-game loader's records, below the level build: one game is made once,
// on SDL's offscreen driver, with a level of every common kind of object and a HUD form; every
// input is read by the game's own Load straight from memory after the level was ended as a load
// ends it. No frame runs and nothing is drawn, so hundreds of inputs run per second. Only the sound
// file is written beside the program: the pictures and the font stand in (reported once).
//
// Whatever the bytes, the load ends good or refused and the game is emptied again cleanly. A file
// that is taken saves again, and what it saves is taken too: what Save writes, Load accepts.
//
// VW_FUZZ_WRITE_SEED=<folder> writes the game's own saves there first (how the corpus was made):
// after the level's first frame and after 30 more.
#include "Brightloom_FuzzGame.h"

#include "audio/Sound_TestSounds.h"
#include "collision/Collision_DynamicObject.h"
#include "core/Core_File.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Circle.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Line.h"
#include "framework/Brightloom_ParticleEmitter.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "framework/Brightloom_Viewport.h"
#include "gui/Gui_Button.h"
#include "gui/Gui_Form.h"
#include "gui/Gui_HUD.h"
#include "gui/Gui_Resources.h"
#include "physics/Physics_Engine.h"
#include "platform/PAL_Platform.h"
#include "renderer/Renderer_TextureCache.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RecordsFactory : public Brightloom::LevelFactory {
public:
    unsigned int GetLevelsCount() override { return 2; }
    Brightloom::Level* CreateLevel(unsigned int index) override
    {
        auto* level = VW_NEW(fuzz) Brightloom::Level();
        level->SetName("level" + std::to_string(index));
        auto* front = VW_NEW(fuzz) Brightloom::Layer(0.0f);
        front->SetName("front");
        level->AddLayer(front);
        auto* back = VW_NEW(fuzz) Brightloom::Layer(-100.0f);
        back->SetName("back");
        level->AddLayer(back);
        front->SetCollisionProperties(Math::Vector2D(-640.0f, -384.0f), 1280, 768, 200);
        front->AddStaticLineSegment(Math::Vector2D(-600.0f, -300.0f), Math::Vector2D(600.0f, -300.0f), 1, 7);
        front->AddStaticCircle(Math::Vector2D(100.0f, 100.0f), 20.0f, 1, 8);
        auto* camera = VW_NEW(fuzz) Brightloom::Camera(45.0f);
        camera->SetName("camera");
        camera->SetZOrder(900.0f);
        front->AddGameObject(camera);
        auto* viewport = VW_NEW(fuzz) Brightloom::Viewport(0, 0, 64, 64);
        viewport->SetName("main");
        viewport->SetCamera(camera);
        level->AddViewport(viewport);

        const std::string directory = Brightloom::Game::GetDirectory();
        auto animation = Core::Ptr<Brightloom::SpriteAnimation>(VW_NEW(fuzz) Brightloom::SpriteAnimation(
            directory + "\\Resources\\Animations\\fuzz_sheet.png", 2, 1, std::vector<float>{0.1f, 0.1f}));
        auto* sprite = VW_NEW(fuzz) Brightloom::Sprite({animation});
        sprite->SetName("hero");
        sprite->SetPositionXY(-300.0f, 100.0f);
        sprite->AddCollision(VW_NEW(fuzz) Collision2D::DynamicObject(), front->GetCollisionId());
        sprite->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 100.0f, Math::Point2D()), 0);
        sprite->SetVelocity(Math::Vector2D(30.0f, -10.0f));
        front->AddGameObject(sprite);
        auto* mounted = VW_NEW(fuzz) Brightloom::GameObject();
        mounted->SetName("rider");
        front->AddGameObject(mounted);
        sprite->Mount(mounted);
        auto* text = VW_NEW(fuzz) Brightloom::Text("FUZZ", directory + "\\Resources\\Fonts\\DefaultFont\\DefaultFont");
        text->SetName("label");
        front->AddGameObject(text);
        auto* sound = VW_NEW(fuzz) Brightloom::Sound(directory + "\\Resources\\Sounds\\fuzz_click.wav", 1, 10.0f, false,
                                                     0.0f, false);
        sound->SetName("click");
        front->AddGameObject(sound);
        back->AddGameObject(VW_NEW(fuzz) Brightloom::Circle(50.0f));
        back->AddGameObject(VW_NEW(fuzz) Brightloom::Line(Math::Point2D(-200, -100), Math::Point2D(200, -100)));
        auto* system = VW_NEW(fuzz) Brightloom::ParticleSystem(
            directory + "\\Resources\\ParticleSystems\\fuzz_particle.png", 8, 256.0f, Math::Vector2D(0.0f, -20.0f));
        system->SetEmitter(VW_NEW(fuzz) Brightloom::PointEmitter(0.0f, 360.0f, Math::Point2D(0.0f, 0.0f)));
        system->SetEmissionRate(20.0f, 40.0f);
        system->SetParticleLifeTime(0.5f, 1.0f);
        front->AddGameObject(system);

        if (GUI::HUD* hud = Brightloom::Game::GetInstance()->GetHud()) {
            Core::Ptr<GUI::Form> form(VW_NEW(fuzz) GUI::Form());
            form->SetName("form");
            Core::Ptr<GUI::Button> button(VW_NEW(fuzz) GUI::Button());
            button->SetName("ok");
            button->SetText("OK");
            form->AddControl(button.Get());
            Core::Ptr<GUI::Control> panel(VW_NEW(fuzz) GUI::Control(Math::Vector2D(10, 10), Math::Vector2D(50, 20)));
            panel->SetUserData(button.Get());
            form->AddControl(panel.Get());
            hud->AddForm(form.Get());
        }
        return level;
    }
    void Reset() override {}
    bool GetLevelIndex(const std::string&, unsigned int&) override { return false; }
};

class RecordsGame : public Brightloom::Game {
public:
    using Game::Game;
    using Game::Load;
    using Game::Save;

    // What a load does before it reads the file: the level ends and the engines are emptied.
    void EmptyForLoad()
    {
        EndCurrentLevel();
        Brightloom::SetGameObjectIdCounter(0);
    }
};

Brightloom::Game* g_game = nullptr;
// The pictures every load asks for, held so that the texture cache hands them out again instead
// of making and uploading each one anew for every input. The nameless one is the test pattern that
// every control's cursor shows until its own picture is read.
std::vector<Core::Ptr<Renderer::ITexture>> g_pictures;

void HoldPictures()
{
    const std::string directory = Brightloom::Game::GetDirectory();
    std::vector<std::string> names = {std::string(), directory + "\\Resources\\Animations\\fuzz_sheet.png",
                                      directory + "\\Resources\\ParticleSystems\\fuzz_particle.png"};
    for (const Core::String& name :
         {GUI::GetFontPath("DefaultFont"), GUI::GetSkinPath("DefaultFormSkin"), GUI::GetSkinPath("DefaultButtonSkin"),
          GUI::GetSkinPath("DefaultRadioButtonSkin")})
        names.push_back(std::string(name.data(), name.size()) + ".png");
    for (const Core::String& name : {GUI::GetCursorPath("Arrow.png"), GUI::GetOverlayPath("ComboDown.png"),
                                     GUI::GetOverlayPath("ComboDownDisabled.png"), GUI::GetSkinFilePath("Gray.png")})
        names.emplace_back(name.data(), name.size());
    for (const std::string& name : names)
        g_pictures.push_back(Renderer::GetTexture(name, true));
}

RecordsGame& Running()
{
    return static_cast<RecordsGame&>(*g_game);
}

void EndGame()
{
    g_pictures.clear();
    FuzzGame::EndGame(g_game);
}

void WriteSeed(const fs::path& path)
{
    Core::MemoryFile file;
    g_game->Save(file);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.GetBuffer().GetData()), file.GetBuffer().GetSize());
}

RecordsGame& TheGame()
{
    if (g_game)
        return Running();
    FuzzGame::PrepareForGame();
    const fs::path sounds = fs::path(PAL::GetExecutableDirectory()) / "Resources" / "Sounds";
    fs::create_directories(sounds);
    SoundTest::WriteFile((sounds / "fuzz_click.wav").string(),
                         SoundTest::MakeWav(SoundTest::MakeTone(440.0, 0.1, 22050, 1), 1, 22050, 16));
    g_game = VW_NEW(fuzz) RecordsGame(Core::Ptr<Brightloom::LevelFactory>(VW_NEW(fuzz) RecordsFactory()),
                                      Engine::ApplicationSettings(), 0);
    g_game->AddReference();
    HoldPictures();
    g_game->Update();
    FuzzGame::Pass(*g_game);
    std::atexit(&EndGame);
    if (const char* seeds = std::getenv("VW_FUZZ_WRITE_SEED")) {
        fs::create_directories(seeds);
        WriteSeed(fs::path(seeds) / "first_frame");
        for (int i = 0; i < 30; ++i)
            FuzzGame::Pass(*g_game);
        WriteSeed(fs::path(seeds) / "thirty_frames");
    }
    Running().EmptyForLoad();
    return Running();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20))
        return 0;
    RecordsGame& game = TheGame();
    std::vector<std::uint8_t> saved;
    {
        Core::MemoryFile file(data, static_cast<int>(size));
        game.Load(file);
        if (!file.HasFailed() && game.GetCurrentLevel()) {
            Core::MemoryFile again;
            game.Save(again);
            saved.assign(again.GetBuffer().GetData(), again.GetBuffer().GetData() + again.GetBuffer().GetSize());
        }
        game.EmptyForLoad();
    }
    if (!saved.empty()) {
        Core::MemoryFile file(saved.data(), static_cast<int>(saved.size()));
        game.Load(file);
        if (file.HasFailed())
            std::abort();
        game.EmptyForLoad();
    }
    return 0;
}
