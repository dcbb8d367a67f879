// What the benchmarks of game code share: a game of the benchmark's own class on a real window
// (under xvfb-run) over one level the benchmark builds, and the CPU times of its runs for the
// summary line.
#pragma once

#include <benchmark/benchmark.h>

#include "core/Core_System.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Level.h"
#include "math/Math_Box.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BenchSupport {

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

// The console's report, keeping the CPU time of each run: the machine is often shared, and the
// code measured never waits.
class CpuTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of the last run whose name starts with `name`; 0 when none ran.
    double Of(const std::string& name) const
    {
        double time = 0.0;
        for (const auto& [runName, runTime] : m_times) {
            if (runName.rfind(name, 0) == 0)
                time = runTime;
        }
        return time;
    }

private:
    std::map<std::string, double> m_times;
};

// Runs the program's benchmarks inside a game of class `GameT` over the level `build` makes: after
// the game's first frame and `prepare`, and before `finish` and the game's end. Returns the
// program's exit status.
template <class GameT>
int RunInGame(int argc, char** argv, std::function<Brightloom::Level*()> build, CpuTimes& reporter,
              const std::function<void(GameT&)>& prepare = {}, const std::function<void()>& finish = {})
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    setenv("ALSOFT_DRIVERS", "null", 0);
    Core::System core;
    Math::CreateBoxMergeBuffer();
    Engine::ApplicationSettings settings;
    settings.verticalSync = false;
    {
        Core::Ptr<GameT> game = VW_NEW(Bench) GameT(VW_NEW(Bench) OneLevelFactory(std::move(build)), settings, 0);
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

} // namespace BenchSupport
