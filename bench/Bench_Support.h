// What the benchmark programs share around their measurements: the reporter that keeps every run's
// time for the program's summary lines (ratios against a baseline measured in the same run), and
// the checks a program makes before it starts.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Bench {

// The adjusted time of each run, in the run's own unit (kMillisecond: ms), by name.
using Times = std::map<std::string, double>;

// The console output of Google Benchmark, keeping every run's time; after the last run it calls the
// summary, which prints the program's own lines from the times.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Which time a run is kept by: real time (frames, I/O) or the process's CPU time.
    enum class Clock { Real, Cpu };
    // Which name a run is kept under: the full name ("BM_Save/66") or the function's alone.
    enum class Key { BenchmarkName, FunctionName };

    explicit SummaryReporter(std::function<void(const Times&)> summary = {}, Clock clock = Clock::Real,
                             Key key = Key::BenchmarkName)
        : m_summary(std::move(summary)), m_clock(clock), m_key(key)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const std::string name = m_key == Key::FunctionName ? run.run_name.function_name : run.benchmark_name();
            m_times[name] = m_clock == Clock::Cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            m_cpuTimes[name] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_summary)
            m_summary(m_times);
    }

    const Times& GetTimes() const { return m_times; }
    // The CPU time of every run, whichever clock keeps the times: the benchmark thread's own, or
    // the whole process's for runs that measure it.
    const Times& GetCpuTimes() const { return m_cpuTimes; }

private:
    std::function<void(const Times&)> m_summary;
    Clock m_clock;
    Key m_key;
    Times m_times;
    Times m_cpuTimes;
};

// Runs a benchmark's frame before its timed loop: a scene's first frames pay for shader compiles,
// texture uploads and the heap's growth, none of which is the steady state the loop times.
template <typename Frame>
void WarmUp(Frame&& frame, int frames = 20)
{
    for (int i = 0; i < frames; ++i)
        frame();
}

// The time kept for name, or 0 when it did not run.
inline double TimeOf(const Times& times, const std::string& name)
{
    const auto found = times.find(name);
    return found == times.end() ? 0.0 : found->second;
}

// True when both runs were kept and the baseline's time is above 0, so that measured / baseline
// is a ratio worth printing; their times go to measuredTime and baselineTime.
inline bool BothRan(const Times& times, const std::string& measured, const std::string& baseline,
                    double& measuredTime, double& baselineTime)
{
    const auto a = times.find(measured);
    const auto b = times.find(baseline);
    if (a == times.end() || b == times.end() || b->second <= 0.0)
        return false;
    measuredTime = a->second;
    baselineTime = b->second;
    return true;
}

// The main of a program that prints its own lines after the runs: initializes, refuses arguments
// it does not know (false), runs every benchmark on the console (or with `reporter`) and shuts down.
inline bool RunOnConsole(int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// The main of a program of plain benchmarks: runs them with the console output, then the summary.
inline int RunWithSummary(int argc, char** argv, std::function<void(const Times&)> summary)
{
    SummaryReporter reporter(std::move(summary));
    return RunOnConsole(argc, argv, &reporter) ? 0 : 1;
}

// The main of a program whose benchmarks draw into one scene: makeScene opens the window and builds
// the scene (false: no OpenGL window, said on stderr, exit status 1), the benchmarks run with the
// reporter, and destroyScene takes the scene down. Returns the exit status.
inline int RunOnScene(int argc, char** argv, const std::function<bool()>& makeScene,
                      benchmark::BenchmarkReporter& reporter, const std::function<void()>& destroyScene)
{
    benchmark::Initialize(&argc, argv);
    if (!makeScene()) {
        std::fprintf(stderr, "no OpenGL window (run under xvfb-run)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    destroyScene();
    return 0;
}

// Programs that open a window run under xvfb-run; without a display they say so and stop.
inline bool HasDisplay()
{
    if (std::getenv("DISPLAY"))
        return true;
    std::fprintf(stderr, "no X display (run under xvfb-run)\n");
    return false;
}

// A silent audio device unless one is chosen: the benchmarks measure their frames, not a sound card.
inline void UseSilentAudio()
{
    setenv("ALSOFT_DRIVERS", "null", 0);
}

} // namespace Bench
