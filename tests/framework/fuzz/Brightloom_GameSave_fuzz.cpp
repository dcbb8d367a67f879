// Fuzz target of the saved-game loader. One game is made once, on SDL's offscreen driver, with a
// level of a layer, a camera and a viewport; every input is written to its saves folder and loaded
// through the frame's load request. Whatever the bytes, the game must still have a running level
// afterwards and run its next frames.
//
// VW_FUZZ_WRITE_SEED=<path> writes the game's own save to <path> first (how the corpus was made).
#include "Brightloom_FuzzGame.h"

#include "core/Core_File.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Viewport.h"
#include "platform/PAL_Platform.h"
#include "platform/PAL_Window.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class FuzzFactory : public Brightloom::LevelFactory {
public:
    unsigned int GetLevelsCount() override { return 2; }
    Brightloom::Level* CreateLevel(unsigned int index) override
    {
        auto* level = VW_NEW(fuzz) Brightloom::Level();
        level->SetName("level" + std::to_string(index));
        auto* layer = VW_NEW(fuzz) Brightloom::Layer(0.0f);
        level->AddLayer(layer);
        layer->SetCollisionProperties(Math::Vector2D(), 10, 10, 50);
        auto* camera = VW_NEW(fuzz) Brightloom::Camera(45.0f);
        camera->SetZOrder(900.0f);
        layer->AddGameObject(camera);
        auto* object = VW_NEW(fuzz) Brightloom::GameObject();
        object->SetName("thing");
        layer->AddGameObject(object);
        auto* viewport = VW_NEW(fuzz) Brightloom::Viewport(0, 0, 64, 64);
        viewport->SetCamera(camera);
        level->AddViewport(viewport);
        return level;
    }
    void Reset() override {}
    bool GetLevelIndex(const std::string&, unsigned int&) override { return false; }
};

Brightloom::Game* g_game = nullptr;
std::string g_name;

void Pass()
{
    FuzzGame::Pass(*g_game);
}

void EndGame()
{
    FuzzGame::EndGame(g_game);
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(PAL::GetExecutableDirectory()) / "Saves" / g_name, ignored);
}

Brightloom::Game& TheGame()
{
    if (g_game)
        return *g_game;
    FuzzGame::PrepareForGame();
    g_game = VW_NEW(fuzz) Brightloom::Game(Core::Ptr<Brightloom::LevelFactory>(VW_NEW(fuzz) FuzzFactory()),
                                          Engine::ApplicationSettings(), 0);
    g_game->AddReference();
    g_game->Update();
    Pass();
    std::filesystem::create_directories(std::filesystem::path(PAL::GetExecutableDirectory()) / "Saves");
    g_name = "fuzz_game_save_" + std::to_string(::getpid());
    std::atexit(&EndGame);
    if (const char* seed = std::getenv("VW_FUZZ_WRITE_SEED")) {
        Core::DiskFile file(seed, Core::DiskFile::ModeWrite);
        g_game->Save(file);
    }
    return *g_game;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 16))
        return 0;
    Brightloom::Game& game = TheGame();
    {
        std::ofstream out(std::filesystem::path(PAL::GetExecutableDirectory()) / "Saves" / g_name,
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    game.Load(g_name);
    Pass();
    Pass();
    if (!game.GetCurrentLevel())
        std::abort();
    // A taken file is a game that runs and saves.
    Pass();
    Core::MemoryFile again;
    game.Save(again);
    return 0;
}
