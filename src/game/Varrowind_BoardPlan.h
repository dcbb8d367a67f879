// Where a playable level's board puts its ships, its opponents and the colour of every gem, worked
// out from the seed alone, without any game object: BoardLevel then places real objects from the
// plan.
//
// Design notes:
// - A level's board has always been decided while its objects were cloned, and every clone draws
//   from the process's generator (its scene node picks a colour for its bounds). So that each seed
//   keeps the board it always had, the plan draws from a copy of the generator and counts those
//   clone draws too: it knows which templates the level has, and each clone takes kDrawsPerClone.
//   Cloning a gem of a colour that would make a run of three, to throw it away, also drew.
// - Each cell records the generator's state at which its objects are cloned, so that the clones
//   draw what they always drew; the plan also gives the state the set-up leaves behind.
// - Cells read as the game's board reads them: only the 30 by 30 grid holds colours, so a cell
//   past it neither stores its colour nor stops a run there.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// What sets one level's board apart from the others'.
struct BoardRules {
    // The walk's cell index of "ship1" to "ship3"; -1: the level has no such ship.
    std::array<int, 3> shipCells{-1, -1, -1};
    // Three wards instead of one enemy.
    bool wards = false;
    // The enemy's hit points.
    int enemyHp = 0;
    // The enemy's hit points are set only when its bar's template exists ("level1").
    bool enemyHpWithBar = false;
};

namespace Varrowind {

// The distances of the two neighbours, back along a row or a column, that make a run of three
// with a cell.
inline constexpr std::int32_t kNearStep = 1;
inline constexpr std::int32_t kFarStep = 2;

// The walk's step to the next cell: left to right, then up a row. True when it starts a row.
inline bool StepWalk(std::int32_t& column, std::int32_t& row, std::int32_t columns)
{
    if (column == columns - 1) {
        ++row;
        column = 0;
        return true;
    }
    ++column;
    return false;
}

// The values one clone draws from the generator (three for the colour of its node's bounds).
inline constexpr int kDrawsPerClone = 3;

// Which of the level's templates exist: the set-up clones only those, so only they draw.
struct BoardTemplates {
    std::array<bool, 6> gems{};  // by colour, 1 to 5
    std::array<bool, 3> ships{};
    bool enemy = false;
    bool enemyBar = false;
    bool ward = false;
};

struct PlannedCell {
    std::int32_t column = 0;
    std::int32_t row = 0;
    // The ship standing here, 0 to 2 ("ship1" to "ship3"), or -1 for a gem's cell.
    std::int32_t ship = -1;
    // The gem's colour, 1 to 5; 0 on a ship's cell.
    std::int32_t colour = 0;
    // The generator's state when this cell's objects are cloned.
    std::uint32_t cloneState = 0;
};

struct BoardPlan {
    // In the walk's order: left to right, then up a row.
    std::vector<PlannedCell> cells;
    // Walk indices of the enemy and of "ward1" to "ward3" (-1: none); an opponent stands only on
    // a gem's cell, so one drawn onto a ship's cell is not placed.
    std::int32_t enemyCell = -1;
    std::array<std::int32_t, 3> wardCells{-1, -1, -1};
    // The generator's state once the board is set up.
    std::uint32_t finalState = 0;
};

// The board of `columns` by `rows` cells that `seed` gives under `rules`.
BoardPlan PlanBoard(const BoardRules& rules, std::int32_t columns, std::int32_t rows, const BoardTemplates& templates,
                    std::uint32_t seed);

} // namespace Varrowind
