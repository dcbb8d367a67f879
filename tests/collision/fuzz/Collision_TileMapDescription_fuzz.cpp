// Fuzz target of tile-map description files: any text is parsed into a map. A refused text
// leaves the map as it was; an accepted one gives a map whose cells all lie in the grid, which
// saves, loads and saves again to the same bytes, and which animates.
#include "core/Core_ProcessState.h"
#include "collision/Collision_TileMap.h"
#include "core/Core_File.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace Collision2D;

namespace {
std::vector<std::uint8_t> Save(const TileMap& map)
{
    Core::MemoryFile file;
    map.Save(file);
    const auto& buffer = file.GetBuffer();
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Core::ResetProcessState();
    TileMap map;
    const std::vector<std::uint8_t> before = Save(map);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!map.ParseInformation(text, error)) {
        // A refusal leaves the map as it was and says why.
        if (Save(map) != before || error.empty())
            __builtin_trap();
        return 0;
    }
    for (std::int32_t column = 0; column < map.GetNumberOfColumns(); ++column) {
        for (std::int32_t row = 0; row < map.GetNumberOfRows(); ++row) {
            const Cell* cell = map.GetCell(column, row);
            if (!cell)
                __builtin_trap();
            (void)map.GetCellCurrentId(column, row);
        }
    }
    map.UpdateTiles(0.5f);
    const std::vector<std::uint8_t> once = Save(map);
    TileMap again;
    Core::MemoryFile file(once.data(), static_cast<int>(once.size()));
    LoadAllowance allowance;
    if (!again.Load(file, allowance) || file.GetBytesLeft() != 0 || Save(again) != once)
        __builtin_trap();
    return 0;
}
