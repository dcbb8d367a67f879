// "level3", HUD layer ("level3_HUD").
#include "game/levels/Varrowind_LevelTables.h"

namespace LevelData {

// Two HUD sprites with the HUD flag set and no collision object. The row for "trans" leaves
// opacity out and so gets the default 1, which means it starts opaque, while "loading" starts at
// 0. Their z orders 1 and 2 keep them apart, and both are built stopped on frame 0.
constexpr std::array<Entry, 2> kMyLevelFactory_4_0 = {
    ROW(SpriteRow{.name = "trans",
                  .animations = {{.image = "Animation0.png", .columns = 2, .rows = 1, .frames = Times(2, 1.0f)}},
                  .actor = 1,
                  .collisionObject = std::nullopt,
                  .playing = false,
                  .position = {0.0f, 0.0f},
                  .loop = false,
                  .scale = {141.0f, 80.0f},
                  .zOrder = 1.0f,
                  .hud = true}),
    ROW(SpriteRow{.name = "loading",
                  .animations = {{.image = "LOADING.png", .columns = 2, .rows = 2, .frames = Times(4, 1.0f)}},
                  .actor = 2,
                  .collisionObject = std::nullopt,
                  .opacity = 0.0f,
                  .playing = false,
                  .position = {0.0f, 0.0f},
                  .loop = false,
                  .zOrder = 2.0f,
                  .hud = true}),
};

} // namespace LevelData
