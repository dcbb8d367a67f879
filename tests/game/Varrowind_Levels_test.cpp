// The board set-up of the four playable levels: the real objects it places from the board's plan,
// on the recorded seed-clock values. The plan's rules over thousands of seeds are checked without
// a game (Varrowind_BoardPlan_test.cpp).
#include "Varrowind_BoardSupport.h"
#include "Varrowind_RecordedBoards.h"
#include "core/Core_Random.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_Layer.h"
#include "game/Varrowind_Levels.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

using VarrowindTest::BoardTest;
using VarrowindTest::kRecordedBoards;
using VarrowindTest::PlayableLevel;
using VarrowindTest::RecordedBoard;

namespace {

bool IsSetUpClone(const std::string& name)
{
    static const std::set<std::string> kNames = {"ship1", "ship2", "ship3", "enemy1", "EHP1", "ward1", "ward2", "ward3"};
    return kNames.count(name) > 0 || BoardTest::IsGemCloneName(name);
}

// The live clones of the set-up on `layer`.
std::vector<Brightloom::GameObject*> SetUpClones(Brightloom::Layer& layer)
{
    std::vector<Brightloom::GameObject*> objects;
    layer.GetGameObjects(objects);
    std::erase_if(objects, [](Brightloom::GameObject* object) {
        return !IsSetUpClone(object->GetName()) || object->IsDestroyRequested();
    });
    return objects;
}

// The three values each clone drew when its node was made (the colour of the node's bounds),
// hashed (FNV-1a) in the order of the clones' names and positions.
std::uint64_t HashOfCloneDraws(Brightloom::Layer& layer)
{
    std::vector<std::tuple<std::string, float, float, std::array<long, 3>>> draws;
    for (Brightloom::GameObject* object : SetUpClones(layer)) {
        const Math::Vector4D colour = object->GetNode()->GetBoundingVolume().GetDebugMesh()->GetColors().at(0);
        draws.emplace_back(object->GetName(), object->GetPositionX(), object->GetPositionY(),
                           std::array<long, 3>{std::lround(colour.x * Core::kRandomMax),
                                               std::lround(colour.y * Core::kRandomMax),
                                               std::lround(colour.z * Core::kRandomMax)});
    }
    std::sort(draws.begin(), draws.end());
    std::uint64_t hash = 1469598103934665603ull;
    for (const auto& clone : draws) {
        for (long value : std::get<3>(clone)) {
            hash ^= static_cast<std::uint64_t>(value);
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

} // namespace

TEST_F(BoardTest, SetUpPlacesThePlannedBoardAndEachRecordedSeedKeepsIt)
{
    unsigned int started = 0;
    Brightloom::Layer* layer = nullptr;
    BoardLevel* board = nullptr;
    for (const RecordedBoard& recorded : kRecordedBoards) {
        SCOPED_TRACE("level index " + std::to_string(recorded.level) + ", seed " + std::to_string(recorded.seed));
        const PlayableLevel& level = VarrowindTest::PlayableLevelOf(recorded.level);
        if (started != recorded.level) {
            StartLevel(recorded.level, 77);
            started = recorded.level;
            layer = LayerOf(1);
            board = dynamic_cast<BoardLevel*>(m_game->GetCurrentLevel());
            ASSERT_TRUE(layer && board);
            ASSERT_EQ(Game().boardColumns, level.columns);
            ASSERT_EQ(Game().boardRows, level.rows);
            std::set<std::string> animations;
            for (int colour = 1; colour <= 5; ++colour)
                animations.insert(Find(GemTemplateName(colour))->GetCurrentAnimationName());
            ASSERT_EQ(animations.size(), 5u) << "a gem's colour shows in its animation";
        }
        // Take the previous set-up's clones away.
        for (Brightloom::GameObject* object : SetUpClones(*layer))
            object->Destroy();
        layer->Update(0.0f);

        Game().ResetGameState();
        Varrowind::SetSeedClock(recorded.seed);
        board->OnStart();
        const std::uint32_t generatorAfter = Core::GetRandomState();
        // The clones join the layer.
        layer->Update(0.0f);
        const int columns = level.columns, rows = level.rows;
        const Varrowind::BoardPlan plan =
            Varrowind::PlanBoard(*level.rules, columns, rows, VarrowindTest::AllBoardTemplates(), recorded.seed);

        // The board and the generator as they always were for this seed, and as planned; each clone
        // drew the values it always drew.
        EXPECT_EQ(VarrowindTest::BoardText(columns, rows, [&](int c, int r) { return Cell(c, r); }), recorded.cells);
        EXPECT_EQ(VarrowindTest::PlannedOpponents(plan), recorded.opponents);
        EXPECT_EQ(generatorAfter, recorded.finalState);
        EXPECT_EQ(generatorAfter, plan.finalState);
        EXPECT_EQ(HashOfCloneDraws(*layer), recorded.cloneDraws);

        // No run of three anywhere; no cell outside the board holds a colour.
        for (int c = 0; c < 30; ++c) {
            for (int r = 0; r < 30; ++r) {
                const int v = Cell(c, r);
                if (c >= columns || r >= rows) {
                    ASSERT_EQ(v, 0) << c << ", " << r;
                }
                if (v < 1)
                    continue;
                ASSERT_FALSE(c + 2 < 30 && Cell(c + 1, r) == v && Cell(c + 2, r) == v) << c << ", " << r;
                ASSERT_FALSE(r + 2 < 30 && Cell(c, r + 1) == v && Cell(c, r + 2) == v) << c << ", " << r;
            }
        }

        // Every cell as planned: a ship on an empty cell with no gem under it, or exactly one gem of
        // the cell's colour (the clone of that colour's template).
        int ships = 0;
        for (const Varrowind::PlannedCell& cell : plan.cells) {
            const float x = CellX(cell.column), y = CellY(cell.row);
            ASSERT_EQ(Cell(cell.column, cell.row), cell.colour);
            if (cell.ship >= 0) {
                ++ships;
                Brightloom::Sprite* ship = Find("ship" + std::to_string(cell.ship + 1));
                ASSERT_NE(ship, nullptr);
                ASSERT_EQ(ship->GetPositionX(), x);
                ASSERT_EQ(ship->GetPositionY(), y);
                ASSERT_EQ(LiveGemAt(x, y), nullptr);
                continue;
            }
            GemClass* gem = LiveGemAt(x, y);
            ASSERT_NE(gem, nullptr) << cell.column << ", " << cell.row;
            ASSERT_TRUE(gem->GetVisible());
            ASSERT_EQ(gem->GetName(), GemName(cell.column, cell.row));
            ASSERT_EQ(gem->GetCurrentAnimationName(), Find(GemTemplateName(cell.colour))->GetCurrentAnimationName());
        }
        ASSERT_EQ(static_cast<int>(LiveGems().size()), columns * rows - ships);

        // The level's ships, with their hit points; the ones it lacks are missing and count as gone.
        const std::int32_t shipHp[] = {Game().ship1Hp, Game().ship2Hp, Game().ship3Hp};
        for (std::size_t n = 0; n < 3; ++n) {
            const bool present = level.shipCells[n] >= 0;
            ASSERT_EQ(Find("ship" + std::to_string(n + 1)) != nullptr, present) << n;
            ASSERT_EQ(shipHp[n], present ? 4 : 0) << n;
        }

        // The opponents in their planned cells, each on a gem, with their hit points.
        const std::int32_t opponentHp[] = {Game().enemy1Hp, Game().enemy2Hp, Game().enemy3Hp};
        auto standsOn = [&](Brightloom::Sprite* opponent, int at) {
            const Varrowind::PlannedCell& cell = plan.cells[static_cast<std::size_t>(at)];
            return opponent->GetPositionX() == CellX(cell.column) && opponent->GetPositionY() == CellY(cell.row) &&
                   LiveGemAt(opponent->GetPositionX(), opponent->GetPositionY()) != nullptr;
        };
        if (level.wards) {
            for (std::size_t w = 0; w < 3; ++w) {
                Brightloom::Sprite* ward = Find("ward" + std::to_string(w + 1));
                ASSERT_NE(ward, nullptr) << w;
                ASSERT_TRUE(standsOn(ward, plan.wardCells[w])) << w;
                ASSERT_EQ(opponentHp[w], 1) << w;
            }
            ASSERT_EQ(Find("enemy1"), nullptr);
        } else {
            Brightloom::Sprite* enemy = Find("enemy1");
            ASSERT_NE(enemy, nullptr);
            ASSERT_TRUE(standsOn(enemy, plan.enemyCell));
            Brightloom::Sprite* bar = Find("EHP1");
            ASSERT_NE(bar, nullptr);
            ASSERT_EQ(bar->GetMountSupport(), enemy);
            ASSERT_EQ(opponentHp[0], level.opponentHp);
            ASSERT_EQ(opponentHp[1], 0);
            ASSERT_EQ(opponentHp[2], 0);
            ASSERT_EQ(Find("ward1"), nullptr);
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
