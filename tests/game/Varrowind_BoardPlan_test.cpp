// The board's planning step alone, without a game: every rule of the set-up over thousands of
// seed-clock values on each level's rules and board, the recorded boards, and boards too small for
// the rules.
#include "Varrowind_RecordedBoards.h"
#include "core/Core_Random.h"
#include "game/Varrowind_BoardPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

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

} // namespace

TEST(BoardPlan, ObeysTheBoardRulesOverThousandsOfSeedsOnEachLevel)
{
    constexpr std::uint32_t kSeeds = 5000;
    for (const PlayableLevel& level : kPlayableLevels) {
        SCOPED_TRACE("level index " + std::to_string(level.index));
        const BoardRules& rules = *level.rules;
        const int columns = level.columns, rows = level.rows, cells = columns * rows;
        const int low = LowestOpponentCell(columns, rows);
        std::set<std::vector<std::int32_t>> boards;

        for (std::uint32_t n = 0; n < kSeeds; ++n) {
            const std::uint32_t seed = n * 7919u + 13u;
            const Varrowind::BoardPlan plan = Varrowind::PlanBoard(rules, columns, rows, AllBoardTemplates(), seed);
            SCOPED_TRACE("seed " + std::to_string(seed));
            ASSERT_EQ(static_cast<int>(plan.cells.size()), cells);

            // The walk covers the board row by row; each ship in its cell, on no gem; a gem of one of
            // the five colours in every other cell.
            std::vector<std::int32_t> colours(plan.cells.size());
            for (int at = 0; at < cells; ++at) {
                const Varrowind::PlannedCell& cell = plan.cells[static_cast<std::size_t>(at)];
                ASSERT_EQ(cell.column, at % columns);
                ASSERT_EQ(cell.row, at / columns);
                if (IsShipCell(level, at)) {
                    ASSERT_GE(cell.ship, 0);
                    ASSERT_EQ(level.shipCells[static_cast<std::size_t>(cell.ship)], at);
                    ASSERT_EQ(cell.colour, 0);
                } else {
                    ASSERT_EQ(cell.ship, -1);
                    ASSERT_GE(cell.colour, 1);
                    ASSERT_LE(cell.colour, 5);
                }
                colours[static_cast<std::size_t>(at)] = cell.colour;
            }

            // No run of three along a row or a column.
            auto colourAt = [&](int column, int row) { return colours[static_cast<std::size_t>(row * columns + column)]; };
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    const std::int32_t colour = colourAt(column, row);
                    if (colour == 0)
                        continue;
                    ASSERT_FALSE(column + 2 < columns && colourAt(column + 1, row) == colour &&
                                 colourAt(column + 2, row) == colour)
                        << "run along row " << row << " from column " << column;
                    ASSERT_FALSE(row + 2 < rows && colourAt(column, row + 1) == colour && colourAt(column, row + 2) == colour)
                        << "run along column " << column << " from row " << row;
                }
            }

            // The opponents in the upper half, on gems: one enemy, or three wards in distinct cells.
            std::vector<int> opponents;
            if (level.wards) {
                ASSERT_EQ(plan.enemyCell, -1);
                opponents.assign(plan.wardCells.begin(), plan.wardCells.end());
                ASSERT_EQ(std::set<int>(opponents.begin(), opponents.end()).size(), 3u);
            } else {
                ASSERT_EQ(plan.wardCells, (std::array<std::int32_t, 3>{-1, -1, -1}));
                opponents.push_back(plan.enemyCell);
            }
            for (int at : opponents) {
                ASSERT_GE(at, low);
                ASSERT_LT(at, cells);
                ASSERT_FALSE(IsShipCell(level, at));
            }

            colours.insert(colours.end(), opponents.begin(), opponents.end());
            boards.insert(colours);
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
