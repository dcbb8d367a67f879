// The board set-up of the four playable levels: its plan over many thousands of seed-clock values,
// and the real objects it places on a few.
#include "Varrowind_BoardSupport.h"
#include "framework/Brightloom_Layer.h"
#include "game/Varrowind_Levels.h"

#include <algorithm>
#include <set>

using VarrowindTest::BoardTest;

namespace {

struct LevelCase {
    unsigned int index;
    std::array<int, 3> shipCells;
    bool wards;
    int enemyHp;
    const BoardRules* rules;
    int columns, rows;
};

const LevelCase kLevels[] = {
    {2, {3, -1, -1}, false, 4, &Level1::Rules, 7, 7},
    {3, {4, -1, -1}, true, 1, &Level2::Rules, 9, 9},
    {4, {2, 6, -1}, false, 6, &Level3::Rules, 9, 9},
    {5, {2, 6, 10}, false, 9, &Level4::Rules, 13, 11},
};

// The seed-clock values the tests use: spread over the clock's range.
std::uint32_t SeedNumber(std::uint32_t n)
{
    return n * 7919u + 13u;
}

bool IsSetUpClone(const std::string& name)
{
    static const std::set<std::string> kNames = {"ship1", "ship2", "ship3", "enemy1", "EHP1", "ward1", "ward2", "ward3"};
    return kNames.count(name) > 0 || BoardTest::IsGemCloneName(name);
}

// What breaks the set-up's rules in a plan: a run of three, a cell without a colour but the ships',
// an opponent outside the upper half or off the gems, wards sharing a cell. Empty when none does.
std::string PlanFault(const LevelCase& level, const BoardPlan& plan)
{
    const int columns = level.columns, rows = level.rows, cells = columns * rows;
    if (plan.colours.size() != static_cast<std::size_t>(cells) || plan.firstColours.size() != plan.colours.size())
        return "the plan covers " + std::to_string(plan.colours.size()) + " cells";
    auto at = [&](int c, int r) { return plan.colours[static_cast<std::size_t>(r * columns + c)]; };
    for (int cell = 0; cell < cells; ++cell) {
        const int c = cell % columns, r = cell / columns;
        const bool ship = std::count(level.shipCells.begin(), level.shipCells.end(), cell) > 0;
        const std::int32_t v = at(c, r);
        if (ship != (v == 0) || v < 0 || v > 5 || (plan.firstColours[static_cast<std::size_t>(cell)] == 0) != ship)
            return "cell " + std::to_string(cell) + " holds " + std::to_string(v);
        if (!ship && c + 2 < columns && at(c + 1, r) == v && at(c + 2, r) == v)
            return "a run across from cell " + std::to_string(cell);
        if (!ship && r + 2 < rows && at(c, r + 1) == v && at(c, r + 2) == v)
            return "a run up from cell " + std::to_string(cell);
    }
    std::vector<int> opponents;
    if (level.wards) {
        opponents.assign(plan.wardCells.begin(), plan.wardCells.end());
        if (plan.enemyCell != -1 || std::set<int>(opponents.begin(), opponents.end()).size() != 3)
            return "the wards share a cell, or an enemy came with them";
    } else {
        if (plan.wardCells != std::array<int, 3>{-1, -1, -1})
            return "wards on a level with an enemy";
        opponents.push_back(plan.enemyCell);
    }
    const int low = cells / 2 + columns / 2;
    for (const int cell : opponents)
        if (cell < low || cell >= cells || plan.colours[static_cast<std::size_t>(cell)] < 1)
            return "an opponent in cell " + std::to_string(cell);
    return {};
}

} // namespace

// The plan alone, over 5,000 seeds a level: the rules hold for every one, and different clock
// values give different boards.
TEST(BoardPlan, RulesHoldOverFiveThousandSeedsOnEachLevel)
{
    constexpr std::uint32_t kSeeds = 5000;
    for (const LevelCase& level : kLevels) {
        SCOPED_TRACE("level index " + std::to_string(level.index));
        std::set<std::vector<std::int32_t>> boards;
        for (std::uint32_t n = 0; n < kSeeds; ++n) {
            const BoardPlan plan = PlanBoard(*level.rules, level.columns, level.rows, SeedNumber(n));
            const std::string fault = PlanFault(level, plan);
            ASSERT_EQ(fault, "") << "seed " << SeedNumber(n);
            boards.insert(plan.colours);
        }
        EXPECT_GT(boards.size(), kSeeds - kSeeds / 100);
    }
}

// The real set-up on a few seeds: the board is its plan, and the objects stand where it says.
TEST_F(BoardTest, SetUpPlacesWhatItsPlanSaysOnEachLevel)
{
    for (const LevelCase& level : kLevels) {
        SCOPED_TRACE("level index " + std::to_string(level.index));
        StartLevel(level.index, 77);
        Brightloom::Layer* layer = LayerOf(1);
        auto* board = dynamic_cast<BoardLevel*>(m_game->GetCurrentLevel());
        ASSERT_TRUE(layer && board);
        const int columns = Game().boardColumns, rows = Game().boardRows;
        ASSERT_EQ(columns, level.columns);
        ASSERT_EQ(rows, level.rows);
        const int low = (columns * rows) / 2 + columns / 2;

        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t seed = SeedNumber(k);
            // Take the previous set-up's clones away.
            std::vector<Brightloom::GameObject*> objects;
            layer->GetGameObjects(objects);
            for (Brightloom::GameObject* object : objects) {
                if (IsSetUpClone(object->GetName()))
                    object->Destroy();
            }
            layer->Update(0.0f);

            Game().ResetGameState();
            Varrowind::SetSeedClock(seed);
            board->OnStart();
            SCOPED_TRACE("seed " + std::to_string(seed));
            // The clones join the layer.
            layer->Update(0.0f);
            const BoardPlan plan = PlanBoard(*level.rules, columns, rows, seed);

            // The board holds the plan's colours; every cell outside it stays empty.
            for (int c = 0; c < 30; ++c) {
                for (int r = 0; r < 30; ++r) {
                    const bool inBoard = c < columns && r < rows;
                    ASSERT_EQ(Cell(c, r), inBoard ? plan.colours[static_cast<std::size_t>(r * columns + c)] : 0)
                        << c << "," << r;
                }
            }

            // Ships in their cells, on empty cells with no gem under them.
            const std::int32_t shipHp[] = {Game().ship1Hp, Game().ship2Hp, Game().ship3Hp};
            for (int n = 0; n < 3; ++n) {
                const int at = level.shipCells[static_cast<std::size_t>(n)];
                Brightloom::Sprite* ship = Find("ship" + std::to_string(n + 1));
                if (at < 0) {
                    ASSERT_EQ(ship, nullptr);
                    ASSERT_EQ(shipHp[n], 0);
                    continue;
                }
                ASSERT_NE(ship, nullptr);
                ASSERT_EQ(shipHp[n], 4);
                const int c = at % columns, r = at / columns;
                ASSERT_EQ(ship->GetPositionX(), CellX(c));
                ASSERT_EQ(ship->GetPositionY(), CellY(r));
                ASSERT_EQ(Cell(c, r), 0);
                ASSERT_EQ(LiveGemAt(CellX(c), CellY(r)), nullptr);
            }
            // Every other cell has exactly its gem, of the board's colour.
            ASSERT_EQ(static_cast<int>(LiveGems().size()), columns * rows - (level.shipCells[1] < 0 ? 1 : level.shipCells[2] < 0 ? 2 : 3));
            for (GemClass* gem : LiveGems()) {
                const int c = static_cast<int>(gem->GetPositionX()) / 56 - Game().boardOriginColumn;
                const int r = static_cast<int>(gem->GetPositionY()) / 56 - Game().boardOriginRow;
                ASSERT_TRUE(c >= 0 && c < columns && r >= 0 && r < rows) << gem->GetName();
                ASSERT_EQ(gem->GetName(), "gem" + std::to_string(c) + std::to_string(r));
            }

            // Opponents where the plan puts them: in the upper half, on a gem.
            auto cellOf = [&](Brightloom::Sprite* s) {
                const int c = static_cast<int>(s->GetPositionX()) / 56 - Game().boardOriginColumn;
                const int r = static_cast<int>(s->GetPositionY()) / 56 - Game().boardOriginRow;
                return r * columns + c;
            };
            if (level.wards) {
                std::set<int> wardCells;
                for (int w = 1; w <= 3; ++w) {
                    Brightloom::Sprite* ward = Find("ward" + std::to_string(w));
                    ASSERT_NE(ward, nullptr);
                    const int at = cellOf(ward);
                    ASSERT_EQ(at, plan.wardCells[static_cast<std::size_t>(w - 1)]);
                    ASSERT_GE(at, low);
                    ASSERT_LT(at, columns * rows);
                    ASSERT_NE(LiveGemAt(ward->GetPositionX(), ward->GetPositionY()), nullptr);
                    wardCells.insert(at);
                }
                ASSERT_EQ(wardCells.size(), 3u);
                ASSERT_EQ(Game().enemy1Hp, 1);
                ASSERT_EQ(Game().enemy2Hp, 1);
                ASSERT_EQ(Game().enemy3Hp, 1);
            } else {
                Brightloom::Sprite* enemy = Find("enemy1");
                ASSERT_NE(enemy, nullptr);
                const int at = cellOf(enemy);
                ASSERT_EQ(at, plan.enemyCell);
                ASSERT_GE(at, low);
                ASSERT_LT(at, columns * rows);
                ASSERT_NE(LiveGemAt(enemy->GetPositionX(), enemy->GetPositionY()), nullptr);
                Brightloom::Sprite* bar = Find("EHP1");
                ASSERT_NE(bar, nullptr);
                ASSERT_EQ(bar->GetMountSupport(), enemy);
                ASSERT_EQ(Game().enemy1Hp, level.enemyHp);
                ASSERT_EQ(Game().enemy2Hp, 0);
                ASSERT_EQ(Game().enemy3Hp, 0);
            }
        }
    }
}

TEST_F(BoardTest, TheSameSeedGivesTheSameBoard)
{
    StartLevel(2, 4242);
    const auto first = Game().board;
    const float enemyX = Find("enemy1")->GetPositionX(), enemyY = Find("enemy1")->GetPositionY();
    StartLevel(2, 4242);
    EXPECT_EQ(Game().board, first);
    EXPECT_EQ(Find("enemy1")->GetPositionX(), enemyX);
    EXPECT_EQ(Find("enemy1")->GetPositionY(), enemyY);
}
