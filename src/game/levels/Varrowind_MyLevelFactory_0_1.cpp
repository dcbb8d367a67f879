// "Splash", layer 1: the logo and the two pictures that cover the change to the menu. All start
// stopped and fully transparent; the logo sequence raises the opacities.
#include "game/levels/Varrowind_LevelTables.h"

namespace LevelData {

// Three object slots in build order, using collision actors 0, 1 and 2. The logo keeps the default
// collision object, while the other two set it to nullopt and still name their actor, since every
// sprite row must give one. The duration count sets the frame count: "loading" cuts its image into
// 2 x 2 cells and lists four durations, so its frame 3 is cell (1, 1). The extern declaration in
// the header gives this constexpr array external linkage, so the include must stay and the size
// must match it.
constexpr std::array<Entry, 3> kMyLevelFactory_0_1 = {
    ROW(SpriteRow{.name = "CorvaneLogo",
                  .animations = {{.image = "CorvaneLogo.png", .columns = 1, .rows = 2, .frames = {1.0f, 1.0f}}},
                  .actor = 0,
                  .opacity = 0.0f,
                  .playing = false,
                  .position = {0.0f, 0.0f},
                  .loop = false,
                  .scale = {1.0f, 1.0f},
                  .zOrder = 0.0f}),
    ROW(SpriteRow{.name = "trans",
                  .animations = {{.image = "Animation0.png", .columns = 2, .rows = 1, .frames = {1.0f, 1.0f}}},
                  .actor = 1,
                  .collisionObject = std::nullopt,
                  .opacity = 0.0f,
                  .playing = false,
                  .position = {0.0f, 0.0f},
                  .loop = false,
                  .scale = {141.0f, 80.0f},
                  .zOrder = 0.5f}),
    ROW(SpriteRow{.name = "loading",
                  .animations = {{.image = "LOADING.png", .columns = 2, .rows = 2, .frames = {1.0f, 1.0f, 1.0f, 1.0f}}},
                  .actor = 2,
                  .collisionObject = std::nullopt,
                  .opacity = 0.0f,
                  .playing = false,
                  .position = {0.0f, 0.0f},
                  .loop = false,
                  .scale = {1.0f, 1.0f},
                  .zOrder = 1.0f}),
};

} // namespace LevelData
