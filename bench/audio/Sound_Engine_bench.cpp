// Sound engine benchmarks.
// - Ogg decoding through the buffer loader against a bare ov_read loop over the same file: the
//   counter "overhead_ratio" is the loader's total time over the bare loop's, run side by side.
// - The time one streaming pass holds the voice lock with 1, 4 and 16 streamed Ogg voices that
//   play (loopback device, 30 ms of audio rendered between passes, not timed): the counters give
//   the longest and the mean pass. GameMix is the game's usual case beside them: one streamed
//   music track and eight short effects from static buffers, each restarted when it ends.
#include "audio/Sound_Engine.h"
#include "audio/Sound_TestSounds.h"

#include <benchmark/benchmark.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace SoundTest;
using Clock = std::chrono::steady_clock;

namespace {

// The file is encoded on the first call and its path is kept in a function-local static, so every
// Ogg benchmark here decodes the same bytes and the returned reference stays valid until the
// program ends.
const std::string& OggFile()
{
    static const std::string path = [] {
        const std::string file = MakeTempDirectory() + "/bench.ogg";
        EncodeOgg(file, MakeTone(440.0, 10.0, 44100, 2), 2, 44100);
        return file;
    }();
    return path;
}

// Wall time of one open, full decode and close, the baseline of the overhead ratios. A file that
// does not open gives 0 and so adds nothing to the caller's sum.
double BareDecodeSeconds()
{
    std::vector<char> scratch(4096);
    const auto start = Clock::now();
    OggVorbis_File file;
    if (ov_fopen(OggFile().c_str(), &file) != 0)
        return 0.0;
    int bitstream = 0;
    long decoded = 0;
    long got = 0;
    // One ov_read call often hands back less than the 4096 bytes asked for, hence the loop. It
    // returns 0 at the end and a negative value on an error, and either ends the count. The
    // arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
    while ((got = ov_read(&file, scratch.data(), static_cast<int>(scratch.size()), 0, 2, 1, &bitstream)) > 0)
        decoded += got;
    // ov_clear also closes the file that ov_fopen opened.
    ov_clear(&file);
    // Without a visible use of the count, the compiler could drop the work that feeds it.
    benchmark::DoNotOptimize(decoded);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same loop as BareDecodeSeconds, but timed by the benchmark library to give a figure of its
// own; the scratch buffer is allocated once, outside the timed loop.
void BM_OggBareRead(benchmark::State& state)
{
    std::vector<char> scratch(4096);
    for (auto _ : state) {
        OggVorbis_File file;
        if (ov_fopen(OggFile().c_str(), &file) != 0) {
            state.SkipWithError("cannot open the Ogg file");
            return;
        }
        int bitstream = 0;
        long decoded = 0;
        long got = 0;
        while ((got = ov_read(&file, scratch.data(), static_cast<int>(scratch.size()), 0, 2, 1, &bitstream)) > 0)
            decoded += got;
        ov_clear(&file);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_OggBareRead)->Unit(benchmark::kMillisecond);

void BM_OggLoadWhole(benchmark::State& state)
{
    // Called before the loop so that its cost stays out of the first timed load.
    LoadOggDecoderTable();
    double bare = 0.0;
    double total = 0.0;
    for (auto _ : state) {
        // The bare loop runs beside every load, so both see the same machine load.
        state.PauseTiming();
        // The pause hides the bare decode from the benchmark's reported time; it is measured by
        // its own clock instead.
        bare += BareDecodeSeconds();
        state.ResumeTiming();
        // A second clock, because the ratio needs the load in the same wall seconds as the bare
        // loop. It stops before the buffer is destroyed, while the library's time for the
        // iteration includes that destruction.
        const auto start = Clock::now();
        SoundBuffer buffer;
        if (buffer.LoadWhole(OggFile().c_str()) != SoundOk) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.GetData());
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // A ratio of sums over all iterations, not a mean of ratios: 0.6 s of loads over 0.5 s of bare
    // decoding gives 1.2. It is 0 when no bare decode succeeded.
    state.counters["overhead_ratio"] = bare > 0.0 ? total / bare : 0.0;
}
BENCHMARK(BM_OggLoadWhole)->Unit(benchmark::kMillisecond);

void BM_OggLoadStaticBuffer(benchmark::State& state)
{
    // Declared before the engine, so it is destroyed after it. The streaming benchmarks below also
    // keep rendering through the loopback after calling Release.
    Loopback loopback;
    SoundEngine engine;
    if (!engine.InitializeWithContext(loopback.GetDevice(), loopback.GetContext(), 30, false)) {
        state.SkipWithError("no loopback device");
        return;
    }
    loopback.Release();
    double bare = 0.0;
    double total = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        bare += BareDecodeSeconds();
        state.ResumeTiming();
        const auto start = Clock::now();
        if (!engine.LoadStaticBuffer(OggFile().c_str(), 0.0f)) {
            state.SkipWithError("load failed");
            return;
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        // Unloading is not timed, and it keeps loaded buffers from piling up from one iteration to
        // the next.
        engine.UnloadAll();
        state.ResumeTiming();
    }
    state.counters["overhead_ratio"] = bare > 0.0 ? total / bare : 0.0;
}
BENCHMARK(BM_OggLoadStaticBuffer)->Unit(benchmark::kMillisecond);

void BM_StreamingPassLockHold(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    Loopback loopback;
    SoundEngine engine;
    if (!engine.InitializeWithContext(loopback.GetDevice(), loopback.GetContext(), 30, false)) {
        state.SkipWithError("no loopback device");
        return;
    }
    loopback.Release();
    for (int i = 0; i < voices; ++i) {
        // Each voice gets a streamed buffer of its own, although all of them read the same file. A
        // failed load leaves the voice null, so one test below covers all three steps.
        SoundBuffer* buffer = engine.LoadStreamedBuffer(OggFile().c_str(), 0.5f, 2);
        SoundVoice* voice = buffer ? engine.CreateVoice(buffer, true, true) : nullptr;
        if (!voice || !engine.PlayVoice(voice)) {
            state.SkipWithError("cannot start a streamed voice");
            return;
        }
    }
    double longest = 0.0;
    double total = 0.0;
    for (auto _ : state) {
        // Rendering moves playback on, which gives the pass queued audio to replace. It comes
        // before the clock starts, so mixing is not counted.
        loopback.Render(1323); // 30 ms
        const auto start = Clock::now();
        engine.RunStreamingPass();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The benchmark is registered with UseManualTime, so this value is the iteration's time
        // and must be set on each pass.
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        total += seconds;
    }
    state.counters["longest_us"] = longest * 1e6;
    state.counters["mean_us"] = total / static_cast<double>(state.iterations()) * 1e6;
}
// The count is fixed because the library would otherwise repeat these very short passes until
// their manual time added up, rendering untimed audio each time. 400 passes of 30 ms make 12 s of
// audio, longer than the 10 s tone.
BENCHMARK(BM_StreamingPassLockHold)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

const std::string& EffectFile()
{
    static const std::string path = [] {
        const std::string file = MakeTempDirectory() + "/effect.wav";
        WriteFile(file, MakeWav(MakeTone(880.0, 0.25, 44100, 1), 1, 44100, 16));
        return file;
    }();
    return path;
}

void BM_StreamingPassLockHoldGameMix(benchmark::State& state)
{
    constexpr int kEffects = 8;
    Loopback loopback;
    SoundEngine engine;
    if (!engine.InitializeWithContext(loopback.GetDevice(), loopback.GetContext(), 30, false)) {
        state.SkipWithError("no loopback device");
        return;
    }
    loopback.Release();
    SoundBuffer* music = engine.LoadStreamedBuffer(OggFile().c_str(), 0.5f, 2);
    SoundVoice* musicVoice = music ? engine.CreateVoice(music, true, true) : nullptr;
    // One static buffer serves all eight effect voices.
    SoundBuffer* effect = engine.LoadStaticBuffer(EffectFile().c_str(), 0.0f);
    if (!musicVoice || !effect || !engine.PlayVoice(musicVoice)) {
        state.SkipWithError("cannot start the music or load the effect");
        return;
    }
    std::vector<SoundVoice*> effects;
    for (int i = 0; i < kEffects; ++i) {
        SoundVoice* voice = engine.CreateVoice(effect, true, false);
        if (!voice) {
            state.SkipWithError("cannot create an effect voice");
            return;
        }
        effects.push_back(voice);
    }
    double longest = 0.0;
    double total = 0.0;
    int frame = 0;
    for (auto _ : state) {
        // Effects start staggered, one every few passes, as shots and hits do.
        SoundVoice* next = effects[static_cast<std::size_t>(frame++ % kEffects)];
        // A voice's turn comes every 8 passes, after 240 ms of audio. The tone lasts 0.25 s, so a
        // voice may still be playing at its turn; it is then left alone until the next one.
        if (!engine.IsVoicePlaying(next))
            engine.PlayVoice(next);
        loopback.Render(1323); // 30 ms
        const auto start = Clock::now();
        engine.RunStreamingPass();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        total += seconds;
    }
    state.counters["longest_us"] = longest * 1e6;
    state.counters["mean_us"] = total / static_cast<double>(state.iterations()) * 1e6;
}
BENCHMARK(BM_StreamingPassLockHoldGameMix)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

// Keeps each run's counters for the rows of tools/run-benchmarks.sh.
class RowReporter : public benchmark::ConsoleReporter {
public:
    // Aggregates and runs without iterations are left out. With repetitions, the last run of a
    // name overwrites the earlier ones.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // The key is built by hand, as "BM_StreamingPassLockHold/16" or the bare function
            // name, because benchmark_name() would append the fixed iteration count and the
            // manual-time mark, and the lookups in main would miss.
            auto& row = rows[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)];
            // In the unit the benchmark was registered with: milliseconds for the loads,
            // microseconds for the streaming passes. Only the loads' value is printed from here.
            row.ms = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters)
                row.counters[name] = counter.value;
        }
    }
    struct Row {
        double ms = 0.0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Row> rows;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RowReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A command-line filter can leave any benchmark out, so each row is looked up and printed only
    // if it ran.
    for (const char* name : {"BM_OggLoadWhole", "BM_OggLoadStaticBuffer"}) {
        const auto it = reporter.rows.find(name);
        if (it != reporter.rows.end())
            std::printf("@row\t%s ms (ratio to a bare ov_read loop)\t%.2f\t-\t%.2f\n", name, it->second.ms,
                        it->second.counters["overhead_ratio"]);
    }
    // These strings must match the Arg values registered above; a new voice count prints no row
    // until it is added here.
    for (const char* voices : {"1", "4", "16"}) {
        const auto it = reporter.rows.find(std::string("BM_StreamingPassLockHold/") + voices);
        if (it != reporter.rows.end())
            std::printf("@row\tstreaming pass lock hold us, %s streams: mean (longest)\t%.1f (%.0f)\t-\t-\n", voices,
                        it->second.counters["mean_us"], it->second.counters["longest_us"]);
    }
    const auto game = reporter.rows.find("BM_StreamingPassLockHoldGameMix");
    const auto sixteen = reporter.rows.find("BM_StreamingPassLockHold/16");
    // The comparison needs both runs, and a mean above 0 to divide by: 20 us for the mix against
    // 80 us for 16 streams prints 0.25.
    if (game != reporter.rows.end() && sixteen != reporter.rows.end() && sixteen->second.counters["mean_us"] > 0.0)
        std::printf("@row\tstreaming pass lock hold us, game mix (1 stream, 8 effects) vs 16 streams: mean (longest)\t"
                    "%.1f (%.0f)\t%.1f (%.0f)\t%.2f\n",
                    game->second.counters["mean_us"], game->second.counters["longest_us"],
                    sixteen->second.counters["mean_us"], sixteen->second.counters["longest_us"],
                    game->second.counters["mean_us"] / sixteen->second.counters["mean_us"]);
    return 0;
}
