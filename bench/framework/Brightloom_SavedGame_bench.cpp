// Saving and loading a level of 66, 1,000 and 10,000 sprites through the game's save files, against
// one fwrite and one fread of as many bytes on the same disk (run under xvfb-run: the sprites live
// in a running game). Prints ms per save or load, bytes per object and the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bench_GameSupport.h"
#include "core/Core_File.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"

namespace {

Brightloom::Game* g_game = nullptr;
// Levels are built on first use and shared by the benchmarks of the same size, so building one
// isn't repeated each time the library calls a benchmark again.
std::map<int, Core::Ptr<Brightloom::Level>> g_levels;
// The serialised form of each level, filled by LevelOf. It supplies the data for the plain writes
// and the size for the bytes-per-object figures, and stays filled after the levels are cleared.
std::map<int, std::vector<std::uint8_t>> g_bytes;
std::string g_path;

// A level that is not the game's: one layer of sprites spread over the window.
Brightloom::Level& LevelOf(int sprites)
{
    // A reference into the map, so the assignment below stores the level for later calls. Map
    // entries don't move when others are added, which keeps the returned reference valid until
    // main clears the map.
    Core::Ptr<Brightloom::Level>& level = g_levels[sprites];
    if (!level) {
        level = VW_NEW(Bench) Brightloom::Level();
        Brightloom::Layer* layer = VW_NEW(Bench) Brightloom::Layer(0.0f);
        level->AddLayer(layer);
        for (int i = 0; i < sprites; ++i) {
            Brightloom::Sprite* sprite = VW_NEW(Bench) Brightloom::Sprite();
            // Names repeat after 50 sprites, so in a level of 66 the first 16 names occur twice.
            sprite->SetName("sprite" + std::to_string(i % 50));
            // Rows of 100, 12 apart across and 7 down: sprite 250 lands at x = 600, y = 14.
            sprite->SetPositionXY(static_cast<float>(i % 100) * 12.0f, static_cast<float>(i / 100) * 7.0f);
            layer->AddGameObject(sprite);
        }
        layer->Update(0.0f);
        // Goes through the same WriteObject as the disk saves, so the plain benchmarks move as
        // many bytes as a saved level holds.
        Core::MemoryFile file;
        file.WriteObject(level.Get());
        g_bytes[sprites].assign(file.GetBuffer().GetData(), file.GetBuffer().GetData() + file.GetBuffer().GetSize());
    }
    return *level;
}

void SetBytesPerObject(benchmark::State& state, int sprites)
{
    // Needs LevelOf to have run for this size; otherwise the lookup would add an empty entry and
    // report 0.
    state.counters["bytes_per_object"] = static_cast<double>(g_bytes[sprites].size()) / sprites;
}

void BM_SaveLevel(benchmark::State& state)
{
    const int sprites = static_cast<int>(state.range(0));
    Brightloom::Level& level = LevelOf(sprites);
    for (auto _ : state) {
        // The file is opened and destroyed within each iteration, so both count towards the save,
        // as fopen and fclose do in the plain write.
        Core::DiskFile file(g_path.c_str(), Core::DiskFile::ModeWrite);
        file.WriteObject(&level);
    }
    SetBytesPerObject(state, sprites);
}

void BM_FwriteSameBytes(benchmark::State& state)
{
    const int sprites = static_cast<int>(state.range(0));
    // Called only to fill g_bytes for this size.
    LevelOf(sprites);
    const std::vector<std::uint8_t>& bytes = g_bytes[sprites];
    for (auto _ : state) {
        std::FILE* file = std::fopen(g_path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Closing flushes what stdio still buffers, so it belongs in the timed part.
        std::fclose(file);
    }
    SetBytesPerObject(state, sprites);
}

void BM_LoadLevel(benchmark::State& state)
{
    const int sprites = static_cast<int>(state.range(0));
    Brightloom::Level& level = LevelOf(sprites);
    {
        // Writes its own input, as the shared path may hold another size or not exist yet. The
        // inner scope destroys the writer before the first read opens the file.
        Core::DiskFile file(g_path.c_str(), Core::DiskFile::ModeWrite);
        file.WriteObject(&level);
    }
    for (auto _ : state) {
        Core::DiskFile file(g_path.c_str(), Core::DiskFile::ModeRead);
        Core::Ptr<Brightloom::Level> loaded(file.ReadObject<Brightloom::Level>());
        if (!loaded || file.HasFailed())
            state.SkipWithError("the level did not load");
        // Freeing the loaded objects isn't part of loading. Timing resumes before the end of the
        // body, so the file's destruction is still counted, like fclose in the plain read.
        state.PauseTiming();
        loaded.Reset();
        state.ResumeTiming();
    }
    SetBytesPerObject(state, sprites);
}

void BM_FreadSameBytes(benchmark::State& state)
{
    const int sprites = static_cast<int>(state.range(0));
    LevelOf(sprites);
    // Allocated once, outside the loop, so an iteration is only open, read and close.
    std::vector<std::uint8_t> bytes(g_bytes[sprites].size());
    {
        std::FILE* file = std::fopen(g_path.c_str(), "wb");
        std::fwrite(g_bytes[sprites].data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    for (auto _ : state) {
        std::FILE* file = std::fopen(g_path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
    }
    SetBytesPerObject(state, sprites);
}

BENCHMARK(BM_SaveLevel)->Arg(66)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwriteSameBytes)->Arg(66)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLevel)->Arg(66)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadSameBytes)->Arg(66)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void PrintRatios(const Bench::Times& times)
{
    // These sizes must be among the registered arguments, because the lookup names are built from
    // them, as in "BM_SaveLevel/66".
    for (int sprites : {66, 1000, 10000}) {
        std::string n = "/";
        n += std::to_string(sprites);
        const double save = Bench::TimeOf(times, "BM_SaveLevel" + n), fwriteMs = Bench::TimeOf(times, "BM_FwriteSameBytes" + n);
        const double load = Bench::TimeOf(times, "BM_LoadLevel" + n), freadMs = Bench::TimeOf(times, "BM_FreadSameBytes" + n);
        const double perObject = static_cast<double>(g_bytes[sprites].size()) / sprites;
        // Both rows depend on both baselines: if a filter leaves out either the write or the read,
        // this size prints nothing.
        if (fwriteMs > 0.0 && freadMs > 0.0) {
            std::printf("@row\tsave of a level of %d sprites (%.0f bytes/object) vs fwrite\t%.3f ms\t%.3f ms\t%.1f\n",
                        sprites, perObject, save, fwriteMs, save / fwriteMs);
            std::printf("@row\tload of a level of %d sprites (%.0f bytes/object) vs fread\t%.3f ms\t%.3f ms\t%.1f\n",
                        sprites, perObject, load, freadMs, load / freadMs);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!Bench::HasDisplay())
        return 1;
    // The process id keeps two runs at the same time from writing to one file.
    g_path = (std::filesystem::temp_directory_path() / ("vw_bench_save_" + std::to_string(::getpid()))).string();
    {
        Bench::EmptyLevelGame game(2);
        g_game = game.Get();
        Bench::SummaryReporter reporter(&PrintRatios);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // The levels must go while the game still exists; left in the global map, they would
        // outlive it until after main returns.
        g_levels.clear();
        g_game = nullptr;
    }
    std::remove(g_path.c_str());
    benchmark::Shutdown();
    return 0;
}
