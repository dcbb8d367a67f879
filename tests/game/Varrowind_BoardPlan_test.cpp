// The board's planning step alone, without a game: every rule of the set-up over thousands of
// seed-clock values on each level's rules and board, the recorded boards, and boards too small for
// the rules.
#include "Varrowind_RecordedBoards.h"
#include "core/Core_Hash.h"
#include "core/Core_Random.h"
#include "game/Varrowind_BoardPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace VarrowindTest;

namespace {

// Where the opponents are drawn: the upper half of the board.
int LowestOpponentCell(int columns, int rows)
{
    return (columns * rows) / 2 + columns / 2;
}

bool IsShipCell(const PlayableLevel& level, int cell)
{
    return cell >= 0 && std::find(level.shipCells.begin(), level.shipCells.end(), cell) != level.shipCells.end();
}

// The first rule of the set-up that `plan` breaks on `level`'s board, or "" (checked thousands of
// times, so without an assertion per cell).
std::string BrokenRule(const PlayableLevel& level, const Varrowind::BoardPlan& plan)
{
    const int columns = level.columns, rows = level.rows, cells = columns * rows;
    if (static_cast<int>(plan.cells.size()) != cells)
        return "not one cell per cell of the board";

    // The walk covers the board row by row; each ship in its cell, on no gem; a gem of one of the
    // five colours in every other cell.
    for (int at = 0; at < cells; ++at) {
        const Varrowind::PlannedCell& cell = plan.cells[static_cast<std::size_t>(at)];
        auto where = [at] { return " in cell " + std::to_string(at); };
        if (cell.column != at % columns || cell.row != at / columns)
            return "the walk out of order" + where();
        if (IsShipCell(level, at)) {
            if (cell.ship < 0 || level.shipCells[static_cast<std::size_t>(cell.ship)] != at)
                return "the wrong ship" + where();
            if (cell.colour != 0)
                return "a gem under a ship" + where();
        } else if (cell.ship != -1 || cell.colour < 1 || cell.colour > 5) {
            return "no gem" + where();
        }
    }

    // No run of three along a row or a column.
    auto colourAt = [&](int column, int row) { return plan.cells[static_cast<std::size_t>(row * columns + column)].colour; };
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::int32_t colour = colourAt(column, row);
            auto where = [&] { return " from column " + std::to_string(column) + ", row " + std::to_string(row); };
            if (colour == 0)
                continue;
            if (column + 2 < columns && colourAt(column + 1, row) == colour && colourAt(column + 2, row) == colour)
                return "a run along the row" + where();
            if (row + 2 < rows && colourAt(column, row + 1) == colour && colourAt(column, row + 2) == colour)
                return "a run along the column" + where();
        }
    }

    // The opponents in the upper half, on gems: one enemy, or three wards in distinct cells.
    const std::array<std::int32_t, 3>& wards = plan.wardCells;
    if (level.wards) {
        if (plan.enemyCell != -1 || wards[0] == wards[1] || wards[1] == wards[2] || wards[0] == wards[2])
            return "not three wards in distinct cells and no enemy";
    } else if (wards != std::array<std::int32_t, 3>{-1, -1, -1}) {
        return "wards on an enemy's level";
    }
    const std::array<std::int32_t, 3> opponents = level.wards ? wards : std::array<std::int32_t, 3>{plan.enemyCell, plan.enemyCell, plan.enemyCell};
    for (int at : opponents) {
        if (at < LowestOpponentCell(columns, rows) || at >= cells || IsShipCell(level, at))
            return "an opponent in cell " + std::to_string(at) + ", outside the upper half or on a ship";
    }
    return "";
}

} // namespace

TEST(BoardPlan, ObeysTheBoardRulesOverThousandsOfSeedsOnEachLevel)
{
    constexpr std::uint32_t kSeeds = 5000;
    for (const PlayableLevel& level : kPlayableLevels) {
        SCOPED_TRACE("level index " + std::to_string(level.index));
        // Each board's colours and opponents, hashed (FNV-1a).
        std::set<std::uint64_t> boards;
        for (std::uint32_t n = 0; n < kSeeds; ++n) {
            const std::uint32_t seed = n * 7919u + 13u;
            const Varrowind::BoardPlan plan =
                Varrowind::PlanBoard(*level.rules, level.columns, level.rows, AllBoardTemplates(), seed);
            const std::string broken = BrokenRule(level, plan);
            ASSERT_EQ(broken, "") << "seed " << seed;

            std::uint64_t board = Core::kFnv1a64Start;
            auto add = [&board](std::int32_t value) { board = Core::Fnv1a64(&value, sizeof value, board); };
            for (const Varrowind::PlannedCell& cell : plan.cells)
                add(cell.colour);
            add(plan.enemyCell);
            for (std::int32_t ward : plan.wardCells)
                add(ward);
            boards.insert(board);
        }
        // Different clock values give different boards.
        EXPECT_GT(boards.size(), kSeeds * 99 / 100);
    }
}

TEST(BoardPlan, EachRecordedSeedKeepsItsBoard)
{
    for (const RecordedBoard& recorded : kRecordedBoards) {
        SCOPED_TRACE("level index " + std::to_string(recorded.level) + ", seed " + std::to_string(recorded.seed));
        const PlayableLevel& level = PlayableLevelOf(recorded.level);
        const Varrowind::BoardPlan plan =
            Varrowind::PlanBoard(*level.rules, level.columns, level.rows, AllBoardTemplates(), recorded.seed);
        EXPECT_EQ(BoardText(level.columns, level.rows,
                            [&](int column, int row) {
                                return plan.cells[static_cast<std::size_t>(row * level.columns + column)].colour;
                            }),
                  recorded.cells);
        EXPECT_EQ(PlannedOpponents(plan), recorded.opponents);
        EXPECT_EQ(plan.finalState, recorded.finalState);
    }
}

// Each clone the set-up makes draws from the generator (the recorded boards show the plan counts
// them); a template the level lacks is not cloned, so it must draw nothing.
TEST(BoardPlan, OnlyTheClonesOfExistingTemplatesDraw)
{
    const std::uint32_t seed = 1007;
    const Varrowind::BoardPlan plan = Varrowind::PlanBoard(Level1::Rules, 7, 7, Varrowind::BoardTemplates{}, seed);
    // The enemy's cell, then one colour per gem: each cell's objects are made right after its draws.
    Core::RandomSequence expected(seed);
    expected.Draw();
    for (const Varrowind::PlannedCell& cell : plan.cells) {
        if (cell.ship < 0)
            expected.Draw();
        ASSERT_EQ(cell.cloneState, expected.GetState()) << cell.column << ", " << cell.row;
    }
    EXPECT_EQ(plan.finalState, expected.GetState());
    EXPECT_NE(Varrowind::PlanBoard(Level1::Rules, 7, 7, AllBoardTemplates(), seed).finalState, plan.finalState);
}

TEST(BoardPlan, BoardsTooSmallForTheRulesStillPlan)
{
    struct Case {
        int columns;
        int rows;
        std::size_t cells;
    };
    // A negative size can only come from a damaged game: both negative, the walk never wraps.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 4}, {3, 1, 3}, {-3, 2, 0}, {-3, -3, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " by " + std::to_string(c.rows));
        for (const BoardRules* rules : {&Level2::Rules, &Level4::Rules}) {
            const Varrowind::BoardPlan plan = Varrowind::PlanBoard(*rules, c.columns, c.rows, AllBoardTemplates(), 4242);
            EXPECT_EQ(plan.cells.size(), c.cells);
            for (const Varrowind::PlannedCell& cell : plan.cells)
                EXPECT_TRUE(cell.ship >= 0 ? cell.colour == 0 : cell.colour >= 1 && cell.colour <= 5);
        }
    }
}
