// The board set-up of the four playable levels over many seed-clock values.
#include "Varrowind_BoardSupport.h"
#include "framework/Brightloom_Layer.h"
#include "game/Varrowind_Levels.h"

#include <set>

using VarrowindTest::BoardTest;

namespace {

struct LevelCase {
    unsigned int index;
    std::array<int, 3> shipCells;
    bool wards;
    int enemyHp;
};

const LevelCase kLevels[] = {
    {2, {3, -1, -1}, false, 4},
    {3, {4, -1, -1}, true, 1},
    {4, {2, 6, -1}, false, 6},
    {5, {2, 6, 10}, false, 9},
};

bool IsSetUpClone(const std::string& name)
{
    static const std::set<std::string> kNames = {"ship1", "ship2", "ship3", "enemy1", "EHP1", "ward1", "ward2", "ward3"};
    return kNames.count(name) > 0 || BoardTest::IsGemCloneName(name);
}

} // namespace

TEST_F(BoardTest, SetUpOverAThousandSeedsOnEachLevel)
{
    for (const LevelCase& level : kLevels) {
        SCOPED_TRACE("level index " + std::to_string(level.index));
        StartLevel(level.index, 77);
        Brightloom::Layer* layer = LayerOf(1);
        auto* board = dynamic_cast<BoardLevel*>(m_game->GetCurrentLevel());
        ASSERT_TRUE(layer && board);
        const int columns = Game().boardColumns, rows = Game().boardRows;
        const int low = (columns * rows) / 2 + columns / 2;
        std::set<std::vector<std::int32_t>> boards;

        for (std::uint32_t seed = 0; seed < 1000; ++seed) {
            // Take the previous set-up's clones away.
            std::vector<Brightloom::GameObject*> objects;
            layer->GetGameObjects(objects);
            for (Brightloom::GameObject* object : objects) {
                if (IsSetUpClone(object->GetName()))
                    object->Destroy();
            }
            layer->Update(0.0f);

            Game().ResetGameState();
            Varrowind::SetSeedClock(seed * 7919u + 13u);
            board->OnStart();
            SCOPED_TRACE("seed " + std::to_string(seed));
            // The clones join the layer.
            layer->Update(0.0f);

            // No run of three anywhere; every cell of the board holds a colour but the ships'.
            bool runFree = true;
            for (int c = 0; c < 30; ++c) {
                for (int r = 0; r < 30; ++r) {
                    const int v = Cell(c, r);
                    const bool inBoard = c < columns && r < rows;
                    if (!inBoard && v != 0)
                        runFree = false;
                    if (v < 1)
                        continue;
                    if (c + 2 < 30 && Cell(c + 1, r) == v && Cell(c + 2, r) == v)
                        runFree = false;
                    if (r + 2 < 30 && Cell(c, r + 1) == v && Cell(c, r + 2) == v)
                        runFree = false;
                }
            }
            ASSERT_TRUE(runFree);
            std::vector<std::int32_t> cells(Game().board.begin(), Game().board.end());
            boards.insert(cells);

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

            // Opponents in the upper half, on a gem.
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
        // Different clock values give different boards.
        EXPECT_GT(boards.size(), 990u);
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
