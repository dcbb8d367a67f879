// What the gems cost a frame: every gem scans the whole board for runs in its own update, so a
// level4 frame runs 145 scans (140 gems on the 13 x 11 board and the 5 colour templates) where one
// would do. Measured beside one bare scan of the same board (the same loops over the grid, no
// gem); the board holds no run, so neither writes. Runs under xvfb-run (the game needs a window);
// prints microseconds per frame and the ratio.
#include "Bench_GameSupport.h"

#include <cstdio>
#include <vector>

#include "framework/Brightloom_Layer.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_MyGame.h"

namespace {

constexpr int kColumns = 13;
constexpr int kRows = 11;
constexpr int kTemplates = 5;
constexpr int kShips = 3;

std::vector<GemClass*> g_gems;

Brightloom::Level* BuildLevel()
{
    Brightloom::Level* level = VW_NEW(Bench) Brightloom::Level();
    level->SetName("level4");
    for (int k = 0; k < 3; ++k) {
        Brightloom::Layer* layer = VW_NEW(Bench) Brightloom::Layer(static_cast<float>(k));
        level->AddLayer(layer);
    }
    Brightloom::Layer* board = level->GetLayer(std::size_t{1});
    auto add = [&](const std::string& name, float x, float y) {
        Core::Ptr<GemClass> gem = VW_NEW(Bench) GemClass();
        gem->SetName(name);
        gem->SetPositionXY(x, y);
        board->AddGameObject(gem.Get());
        g_gems.push_back(gem.Get());
    };
    const char* const names[] = {"gemRed", "gemBlue", "gemPurple", "gemYellow", "gemGreen"};
    for (int t = 0; t < kTemplates; ++t)
        add(names[t], -1000.0f - 56.0f * static_cast<float>(t), 700.0f);
    for (int cell = kShips; cell < kColumns * kRows; ++cell) {
        const int c = cell % kColumns, r = cell / kColumns;
        add("gem" + std::to_string(c) + std::to_string(r), static_cast<float>((c - 5) * 56),
            static_cast<float>((r - 5) * 56));
    }
    return level;
}

// Colours in a pattern with no three equal in a row or column.
void FillBoard(MyGame& game)
{
    game.board.fill(0);
    for (int c = 0; c < kColumns; ++c) {
        for (int r = 0; r < kRows; ++r)
            game.board[static_cast<std::size_t>(c * 30 + r)] = 1 + (c + 2 * r) % 5;
    }
    for (int cell = 0; cell < kShips; ++cell)
        game.board[static_cast<std::size_t>(cell * 30)] = 0;
}

// The gems' loops with nothing around them.
int BareScan(const MyGame& game)
{
    int runs = 0;
    for (int dir = 0; dir < 2; ++dir) {
        const int dc = dir, dr = 1 - dir;
        for (int r = 0; r < 15; ++r) {
            for (int c = 0; c < 15; ++c) {
                const int v = game.board[static_cast<std::size_t>(c * 30 + r)];
                if (v < 1 || v > 5)
                    continue;
                if (game.board[static_cast<std::size_t>((c + dc) * 30 + r + dr)] == v &&
                    game.board[static_cast<std::size_t>((c + 2 * dc) * 30 + r + 2 * dr)] == v)
                    ++runs;
            }
        }
    }
    return runs;
}

void BM_GemsOfOneFrame(benchmark::State& state)
{
    for (auto _ : state) {
        for (GemClass* gem : g_gems)
            gem->Update(1.0f / 60.0f);
    }
}

void BM_OneBareScan(benchmark::State& state)
{
    const MyGame& game = *MyGame::GetInstance();
    for (auto _ : state)
        benchmark::DoNotOptimize(BareScan(game));
}

BENCHMARK(BM_GemsOfOneFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneBareScan)->Unit(benchmark::kMicrosecond);

void PrintRatio(const Bench::Times& times)
{
    double frameUs = 0.0, scanUs = 0.0;
    if (!Bench::BothRan(times, "BM_GemsOfOneFrame", "BM_OneBareScan", frameUs, scanUs))
        return;
    std::printf("Gem updates of one level4 frame (%zu gems): %.2f us (CPU) per frame; one bare scan: %.3f us; "
                "ratio %.1f\n",
                static_cast<std::size_t>(kColumns * kRows - kShips + kTemplates), frameUs, scanUs, frameUs / scanUs);
    std::printf("@row\tGem updates of one level4 frame against one bare scan (us/frame)\t%.2f\t%.3f\t%.1f\n", frameUs,
                scanUs, frameUs / scanUs);
}

} // namespace

int main(int argc, char** argv)
{
    Bench::SummaryReporter reporter(&PrintRatio, Bench::SummaryReporter::Clock::Cpu,
                                    Bench::SummaryReporter::Key::FunctionName);
    auto prepare = [](MyGame& game) {
        game.SetLargeBoard();
        game.cellSize = 56;
        for (GemClass* gem : g_gems)
            gem->cellSize = 56;
        FillBoard(game);
        if (BareScan(game) != 0)
            std::fprintf(stderr, "the bench board holds a run\n");
    };
    return Bench::RunInGame<MyGame>(argc, argv, &BuildLevel, reporter, prepare, [] { g_gems.clear(); });
}
