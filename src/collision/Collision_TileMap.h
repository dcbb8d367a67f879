// Tile maps: a static collidable of a collision layer made of a grid of square cells, each used
// cell showing one of the map's animated tiles. Each tile frame carries a one-byte id that tells
// game code what the cell currently is.
//
// Cells are kept column-major: cell (column, row). Rows grow with y; the position is the world
// corner where column 0 and row 0 begin.
//
// Description files and saves are outside input: ReadInformation and Load check every size and
// index and refuse a bad file with a message, leaving the map as it was.
#pragma once

#include "core/Core_ScriptLife.h"
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "collision/Collision_GeometricCollision.h"
#include "collision/Collision_Utilities.h"
#include "math/Math_Vector2D.h"

namespace Collision2D {

class DynamicObject;

// One animated tile.
class Tile {
public:
    static constexpr std::uint8_t kNoTileId = 255;

    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~Tile() = default;

    std::int32_t GetFrameCount() const { return static_cast<std::int32_t>(frameIds.size()); }
    std::int32_t GetCurrentFrame() const { return currentFrame; }
    float GetElapsed() const { return elapsed; }
    // The current frame's id and image; 255 and 0 for a tile without frames.
    std::uint8_t GetCurrentId() const;
    std::int32_t GetCurrentImage() const;

    // One animation step of dt seconds: at most one frame advance, the remainder dropped.
    void Update(float dt);

    std::vector<std::int32_t> frameImages;
    std::vector<float> frameDurations;
    std::vector<std::uint8_t> frameIds;
    std::int32_t currentFrame = 0;
    float elapsed = 0.0f;
    bool isActivated = false;
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// One grid cell.
class Cell {
public:
    virtual void* GetScript() { return nullptr; }
    virtual void PushToScript(lua_State* state);
    virtual ~Cell() = default;

    // The cell's tile's current id, 255 without tile.
    std::uint8_t GetCurrentId() const { return MyTile ? MyTile->GetCurrentId() : Tile::kNoTileId; }

    // A tile of the same map; null for a cell not in use.
    Tile* MyTile = nullptr;
    bool isUsed = false;
    std::int32_t myTileIndex = -1;
    // The life of this object's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

class TileMap final : public MainCollisionObject {
public:
    // Collision ids have room for map ids 1..999.
    static constexpr std::int32_t kIdBase = 8535;
    // Bounds on what a description file or a save may ask for.
    static constexpr std::int32_t kMaxCells = 1 << 20;
    static constexpr std::int32_t kMaxTiles = 1 << 16;
    static constexpr std::int32_t kMaxFrames = 1 << 12;
    static constexpr std::int64_t kMaxDescriptionBytes = 4 << 20;

    TileMap();
    // A new id; the source's sizes, rectangle, position, centre and Z group, with tiles and
    // cells allocated in the source's numbers but left empty.
    TileMap(const TileMap& source);
    TileMap& operator=(const TileMap&) = delete;
    ~TileMap() override = default;

    void PushToScript(lua_State* state) override;
    TileMap* Clone() const { return new TileMap(*this); }

    void SetPosition(const Math::Point2D& point);
    void SetCenter(const Math::Point2D& point);
    const Math::Point2D& GetPosition() const { return position; }
    const Math::Point2D& GetCenter() const { return center; }
    const KelRect& GetBoundingRectangle() const { return boundingRectangle; }
    void SetBoundingRectangle(const KelRect& rectangle) { boundingRectangle = rectangle; }
    const KelRect& GetCurrentBoundingRectangle() const { return currentBoundingRectangle; }
    std::uint8_t GetZCollision() const { return zCollision; }
    void SetZCollision(std::uint8_t group) { zCollision = group; }
    std::int32_t GetId() const { return id; }

    std::int32_t GetDimension() const { return Dimension; }
    std::int32_t GetWidth() const { return Width; }
    std::int32_t GetHeight() const { return Height; }
    std::int32_t GetNumberOfRows() const { return NumberOfRows; }
    std::int32_t GetNumberOfColumns() const { return NumberOfColumns; }
    std::int32_t GetNumberOfTiles() const { return static_cast<std::int32_t>(tiles.size()); }
    Tile* GetTile(std::int32_t index);
    // Null outside the grid.
    Cell* GetCell(std::int32_t column, std::int32_t row);
    const Cell* GetCell(std::int32_t column, std::int32_t row) const;

    // The animation step of every tile, then the current (world) rectangle.
    void UpdateTiles(float dt);

    // Reads the text description at a Windows-style path. A file that cannot be opened or does
    // not fit the layout leaves the map unchanged and returns false with the reason in error.
    bool ReadInformation(std::string_view path, std::string& error);
    // The same over the text itself.
    bool ParseInformation(std::string_view text, std::string& error);

    void Save(Core::File& file) const;
    // Refused input fails the file and leaves the map as it was.
    bool Load(Core::File& file, LoadAllowance& allowance);

    std::uint8_t GetCellCurrentId(std::int32_t column, std::int32_t row) const;
    bool IsCellUsed(std::int32_t column, std::int32_t row) const;
    // The current id of the used neighbour, in direction 1..8, of the cell holding the world
    // point; 255 otherwise.
    std::uint8_t GetNeighbourCellId(const Math::Point2D& point, std::int32_t direction) const;
    // The current ids of the used cells along one side (1..8) of a world rectangle, in the order
    // the side lists them; empty for another side.
    std::vector<std::uint8_t> GetCellIdsAlongRectangle(const KelRect& rectangle, std::int32_t side) const;
    // For each of the first count points, the neighbour id in the direction, when it is not 255.
    std::vector<std::uint8_t> GetNeighbourIdsOfPoints(std::span<const Math::Point2D> points,
                                                      std::int32_t direction, std::size_t count = SIZE_MAX) const;
    // The per-frame test of a dynamic object against this map: fills the object's current
    // tile-map record by rectangle or by hot spots and commits it when anything was found.
    void CollideWithDynamicObject(DynamicObject& object, std::uint8_t layerIndex);
    bool CollideByBoundingRectangle(DynamicObject& object);
    bool CollideByHotSpots(DynamicObject& object);
    // Static entries along one edge (1 right, 2 left, 3 top, 6 bottom) of the current rectangle.
    void AddEdgeEntries(DynamicObject& object, std::int32_t side, bool& found);
    void AddHotSpotEntry(DynamicObject& object, std::int32_t hotSpotIndex, bool& found);

    // The column and row of a world point (truncated toward zero); false when the map has no
    // cell size or the point is too far away to name a column and row.
    bool PointToCell(float x, float y, std::int32_t& column, std::int32_t& row) const;

    // The shared counter that numbers new maps.
    static std::int32_t GetCounter();
    static void SetCounter(std::int32_t value);

private:
    friend struct TileMapScriptAccess;
    // The tile index a cell is saved with: its own, unless a script has set one that names no
    // tile of this map, when the index of the tile it shows is saved instead.
    std::int32_t SavedTileIndex(const Cell& cell) const;
    // Everything ReadInformation and Load replace at once.
    struct Grid {
        std::int32_t dimension = 0;
        std::int32_t rows = 0;
        std::int32_t columns = 0;
        std::vector<Tile> tiles;
        std::vector<std::vector<Cell>> cells;
    };
    // Column or row of a world value, truncated toward zero and kept far from the int limits.
    std::int32_t ColumnOf(float x) const;
    std::int32_t RowOf(float y) const;
    bool Counts(std::int32_t column, std::int32_t row) const { return IsCellUsed(column, row); }
    void AddNewCellEntry(TMAP_C& record, std::int32_t column, std::int32_t row, std::int32_t side,
                         const Math::Point2D& at, std::int32_t hotSpotIndex, float zAngle, bool& found) const;
    static void MakeGrid(Grid& grid, std::int32_t columns, std::int32_t rows, std::int32_t tileCount);
    void TakeGrid(Grid& grid);

    std::vector<Tile> tiles;
    KelRect currentBoundingRectangle;
    std::int32_t id = 0;
    KelRect boundingRectangle;
    Math::Point2D position;
    Math::Point2D center;
    std::uint8_t zCollision = 0;
    std::int32_t Dimension = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t NumberOfRows = 0;
    std::int32_t NumberOfColumns = 0;
    std::vector<std::vector<Cell>> cells;
};

} // namespace Collision2D
