// The stage of the benchmarks that need a running game (a window, the engines, a level) but
// measure something of their own: a framework game on one empty level, or a game of the
// benchmark's own class over the levels it gives, with the benchmarks run inside it. Run under
// xvfb-run.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "Bench_Support.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Level.h"
#include "math/Math_Box.h"

namespace Bench {

// A script of the game's scripts folder for the length of a benchmark program, under a name of
// this process's own ("<stem>_<pid>.lua"): written when it is made, removed when it goes.
class ScriptFile {
public:
    ScriptFile(const std::string& stem, const char* text)
        : m_name(stem + "_" + std::to_string(::getpid()) + ".lua"),
          m_path(std::filesystem::path(Brightloom::Game::GetDirectory()) / "Resources" / "Scripts" / m_name)
    {
        std::filesystem::create_directories(m_path.parent_path());
        std::ofstream(m_path) << text;
    }
    ~ScriptFile()
    {
        std::error_code error;
        std::filesystem::remove(m_path, error);
    }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
    std::filesystem::path m_path;
};

// One level with nothing in it; asked to, it clears the back buffer every frame.
class EmptyLevelFactory : public Brightloom::LevelFactory {
public:
    explicit EmptyLevelFactory(bool clearBackBuffer) : m_clearBackBuffer(clearBackBuffer) {}

    unsigned int GetLevelsCount() override { return 1; }
    Brightloom::Level* CreateLevel(unsigned int) override
    {
        Brightloom::Level* level = VW_NEW(Bench) Brightloom::Level();
        if (m_clearBackBuffer) {
            level->SetClearColor(Math::Color(0.1f, 0.12f, 0.2f, 1.0f));
            level->SetClearBackBuffer(true);
        }
        return level;
    }
    bool GetLevelIndex(const std::string&, unsigned int&) override { return false; }

private:
    bool m_clearBackBuffer;
};

// The game, made with a silent audio device and without vertical sync, after passes passes (the
// first builds the level); destroying it shuts the game down.
class EmptyLevelGame {
public:
    explicit EmptyLevelGame(int passes, bool clearBackBuffer = false)
    {
        Math::CreateBoxMergeBuffer();
        Engine::ApplicationSettings settings;
        settings.verticalSync = false;
        m_game = VW_NEW(Bench) Brightloom::Game(VW_NEW(Bench) EmptyLevelFactory(clearBackBuffer), settings, 0);
        for (int pass = 0; pass < passes; ++pass)
            m_game->Update();
    }
    ~EmptyLevelGame()
    {
        m_game->Shutdown();
        m_game.Reset();
        Math::DestroyBoxMergeBuffer();
    }
    EmptyLevelGame(const EmptyLevelGame&) = delete;
    EmptyLevelGame& operator=(const EmptyLevelGame&) = delete;

    Brightloom::Game* Get() const { return m_game.Get(); }

private:
    // Before everything else: the audio device is chosen when the game opens it.
    struct SilentAudio {
        SilentAudio() { UseSilentAudio(); }
    } m_silentAudio;
    Core::System m_core;
    Core::Ptr<Brightloom::Game> m_game;
};

// A factory of the one level that `build` makes.
class OneLevelFactory : public Brightloom::LevelFactory {
public:
    explicit OneLevelFactory(std::function<Brightloom::Level*()> build) : m_build(std::move(build)) {}
    unsigned int GetLevelsCount() override { return 1; }
    Brightloom::Level* CreateLevel(unsigned int) override { return m_build(); }
    bool GetLevelIndex(const std::string&, unsigned int&) override { return false; }

private:
    std::function<Brightloom::Level*()> m_build;
};

// Runs the program's benchmarks with `reporter` inside a game of class `GameT` over the factory
// `makeFactory` makes, with a silent audio device and without vertical sync: after the game's
// first pass and `prepare`, and before `finish` and the game's end. Returns the program's exit
// status (1 without a display).
template <class GameT>
int RunInGame(int argc, char** argv, const std::function<Brightloom::LevelFactory*()>& makeFactory,
              Engine::ApplicationSettings settings, benchmark::BenchmarkReporter& reporter,
              const std::function<void(GameT&)>& prepare = {}, const std::function<void()>& finish = {})
{
    benchmark::Initialize(&argc, argv);
    if (!HasDisplay())
        return 1;
    UseSilentAudio();
    Core::System core;
    Math::CreateBoxMergeBuffer();
    settings.verticalSync = false;
    {
        Core::Ptr<GameT> game = VW_NEW(Bench) GameT(makeFactory(), settings, 0);
        game->Update();
        if (prepare)
            prepare(*game);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        if (finish)
            finish();
        game->Shutdown();
    }
    Math::DestroyBoxMergeBuffer();
    benchmark::Shutdown();
    return 0;
}

// The same over the one level `build` makes, with the default settings.
template <class GameT>
int RunInGame(int argc, char** argv, std::function<Brightloom::Level*()> build, benchmark::BenchmarkReporter& reporter,
              const std::function<void(GameT&)>& prepare = {}, const std::function<void()>& finish = {})
{
    return RunInGame<GameT>(
        argc, argv, [&build] { return VW_NEW(Bench) OneLevelFactory(build); }, Engine::ApplicationSettings(), reporter,
        prepare, finish);
}

} // namespace Bench
