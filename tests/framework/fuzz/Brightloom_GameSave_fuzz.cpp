// Fuzz target of the saved-game loader. One game is made once, on SDL's offscreen driver, with a
// level of a layer, a camera and a viewport; every input is written to its saves folder and loaded
// through the frame's load request. Whatever the bytes, the game must still have a running level
// afterwards and run its next frames.
//
// VW_FUZZ_WRITE_SEED=<path> writes the game's own save to <path> first (how the corpus was made).
#include "core/Core_File.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Viewport.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_Box.h"
#include "platform/PAL_Platform.h"
#include "platform/PAL_Window.h"

#include <SDL.h>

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

double g_now = 1000.0;
Brightloom::Game* g_game = nullptr;
std::string g_name;

double FixedClock()
{
    return g_now;
}

void Pass()
{
    g_now += 16.0;
    g_game->Update();
}

void QuietScriptError(const char*, const char*) {}

void EndGame()
{
    g_game->Shutdown();
    Core::ReleaseReference(g_game);
    g_game = nullptr;
    CloseScriptEngine();
    Core::SetClockSource(nullptr);
    Math::DestroyBoxMergeBuffer();
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(PAL::GetExecutableDirectory()) / "Saves" / g_name, ignored);
}

Brightloom::Game& TheGame()
{
    if (g_game)
        return *g_game;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The video subsystem stays up to the end, so the OpenGL driver it loads is still there when
    // the exit-time leak scan reads what the driver keeps.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_GL_LoadLibrary(nullptr);
    SetScriptErrorReporter(&QuietScriptError);
    Core::SetClockSource(&FixedClock);
    Math::CreateBoxMergeBuffer();
    g_game = VW_NEW(fuzz) Brightloom::Game(Core::Ptr<Brightloom::LevelFactory>(VW_NEW(fuzz) FuzzFactory()),
                                          Engine::ApplicationSettings(), 0);
    g_game->AddReference();
    g_now += 0.0;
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
