// Reading and writing the cells of MyGame's board by column and row, and the cell an object
// stands in. Only columns and rows 0 to 29 exist: a cell outside the grid reads as empty (0) and
// is never written, so an object that strays off the board cannot corrupt the match.
#pragma once

#include "game/Varrowind_MyGame.h"

#include <cstdint>

namespace Varrowind {

inline bool IsGridCell(int column, int row)
{
    return column >= 0 && column < MyGame::kBoardSize && row >= 0 && row < MyGame::kBoardSize;
}

inline std::int32_t GetCell(const MyGame& game, int column, int row)
{
    return IsGridCell(column, row) ? game.board[static_cast<std::size_t>(column * MyGame::kBoardSize + row)] : 0;
}

inline void SetCell(MyGame& game, int column, int row, std::int32_t value)
{
    if (IsGridCell(column, row))
        game.board[static_cast<std::size_t>(column * MyGame::kBoardSize + row)] = value;
}

// The board column and row of a position: the truncated coordinate divided by the cell size
// (truncating toward zero), less the board's origin. A cell size of 0 or less gives (-1, -1).
inline int BoardColumnOf(const MyGame& game, float x, int cellSize)
{
    return cellSize > 0 ? static_cast<int>(x) / cellSize - game.boardOriginColumn : -1;
}

inline int BoardRowOf(const MyGame& game, float y, int cellSize)
{
    return cellSize > 0 ? static_cast<int>(y) / cellSize - game.boardOriginRow : -1;
}

} // namespace Varrowind
