#include "game/Varrowind_BoardPlan.h"

#include "core/Core_Random.h"
#include "framework/Brightloom_Random.h"
#include "game/Varrowind_BoardCells.h"

namespace Varrowind {

namespace {

// The colours the cells hold, as MyGame's board holds them.
class PlanGrid {
public:
    std::int32_t Get(int column, int row) const
    {
        return IsGridCell(column, row) ? m_cells[Index(column, row)] : 0;
    }
    void Set(int column, int row, std::int32_t value)
    {
        if (IsGridCell(column, row))
            m_cells[Index(column, row)] = value;
    }
    // Whether `colour` at (column, row) ends a run of three along its row or its column, both
    // looking back over the cells the walk has already filled.
    bool EndsRun(int column, int row, std::int32_t colour) const
    {
        return (Get(column - kNearStep, row) == colour && Get(column - kFarStep, row) == colour) ||
               (Get(column, row - kNearStep) == colour && Get(column, row - kFarStep) == colour);
    }

private:
    static std::size_t Index(int column, int row) { return static_cast<std::size_t>(column * MyGame::kBoardSize + row); }

    std::array<std::int32_t, MyGame::kBoardSize * MyGame::kBoardSize> m_cells{};
};

void SkipClone(Core::RandomSequence& random, bool made)
{
    if (!made)
        return;
    for (int n = 0; n < kDrawsPerClone; ++n)
        random.Draw();
}

} // namespace

BoardPlan PlanBoard(const BoardRules& rules, std::int32_t columns, std::int32_t rows, const BoardTemplates& templates,
                    std::uint32_t seed)
{
    Core::RandomSequence random(seed);
    BoardPlan plan;

    // The upper half of the board; the range starts past the first row, so never on a ship.
    const int low = (columns * rows) / 2 + columns / 2;
    const int high = columns * rows - 1;
    if (rules.wards) {
        // Redrawn until distinct, which only a range of three cells or more allows: a smaller
        // board (none of the presets) would otherwise hang the start.
        const bool roomForThree = high - low >= 2;
        plan.wardCells[0] = Brightloom::RandomIntRange(random, low, high);
        do
            plan.wardCells[1] = Brightloom::RandomIntRange(random, low, high);
        while (roomForThree && plan.wardCells[1] == plan.wardCells[0]);
        do
            plan.wardCells[2] = Brightloom::RandomIntRange(random, low, high);
        while (roomForThree && (plan.wardCells[2] == plan.wardCells[1] || plan.wardCells[2] == plan.wardCells[0]));
    } else {
        plan.enemyCell = Brightloom::RandomIntRange(random, low, high);
    }

    PlanGrid grid;
    const int cells = columns * rows;
    if (cells > 0)
        plan.cells.reserve(static_cast<std::size_t>(cells));
    int column = 0;
    int row = 0;
    for (int index = 0; index < cells; ++index) {
        PlannedCell& cell = plan.cells.emplace_back();
        cell.column = column;
        cell.row = row;
        for (int n = 0; n < 3 && cell.ship < 0; ++n) {
            if (rules.shipCells[static_cast<std::size_t>(n)] == index)
                cell.ship = n;
        }

        if (cell.ship >= 0) {
            cell.cloneState = random.GetState();
            SkipClone(random, templates.ships[static_cast<std::size_t>(cell.ship)]);
            grid.Set(column, row, 0);
        } else {
            // Two pairs of neighbours rule out at most two colours, so at most three are tried;
            // each tried colour's gem was cloned before the run was looked for.
            cell.colour = Brightloom::RandomIntRange(random, 1, 5);
            for (int tries = 0; tries < 5; ++tries) {
                cell.cloneState = random.GetState();
                SkipClone(random, templates.gems[static_cast<std::size_t>(cell.colour)]);
                grid.Set(column, row, cell.colour);
                if (!grid.EndsRun(column, row, cell.colour))
                    break;
                cell.colour = cell.colour % 5 + 1;
            }
            if (index == plan.enemyCell) {
                SkipClone(random, templates.enemy);
                SkipClone(random, templates.enemyBar);
            }
            for (std::int32_t wardCell : plan.wardCells)
                SkipClone(random, templates.ward && wardCell == index);
        }

        StepWalk(column, row, columns);
    }
    plan.finalState = random.GetState();
    return plan;
}

} // namespace Varrowind
