// "Menu", layer 1: the two sounds, the background and the two halves of the start frame.
#include "game/levels/Varrowind_LevelTables.h"

namespace LevelData {

// Fills five slots: two sounds first, then three sprites. KindOf sends the sounds to the Sound
// recipe, the background to the sprite recipe without collision and the two frame halves to the
// one with collision, because only the background sets its collision object to nullopt. The halves
// sit at x -210 and 210, mirrored about the centre, and share z order 0 against the background's
// -0.2. The background is built stopped, so it stays on its default frame 0 until other code picks
// a picture. As with the other tables, the array size must equal the one declared in the header.
constexpr std::array<Entry, 5> kMyLevelFactory_1_1 = {
    ROW(SoundRow{.name = "sClick",
                 .file = "\\Resources\\Sounds\\Btn_Clicked_3.wav",
                 .position = {-1079.0f, 35.0f},
                 .volume = 1.0f,
                 .pitch = 1.0f}),
    ROW(SoundRow{.name = "sBack",
                 .file = "\\Resources\\Sounds\\Btn_Back_3.wav",
                 .position = {-1079.0f, -8.0f},
                 .volume = 1.0f,
                 .pitch = 1.0f}),
    // Frame 0 is the main menu's picture, 1 the credits', 2 the options'.
    ROW(SpriteRow{.name = "background",
                  .animations = {{.image = "BACKGROUND2.png", .columns = 1, .rows = 3, .frames = {1.0f, 1.0f, 1.0f}}},
                  .actor = 15,
                  .collisionObject = std::nullopt,
                  .opacity = 1.0f,
                  .playing = false,
                  .position = {0.0f, 0.0f},
                  .loop = false,
                  .scale = {1.1f, 1.1f},
                  .zOrder = -0.2f}),
    ROW(SpriteRow{.name = "lframe",
                  .animations = {{.image = "L START.png", .columns = 1, .rows = 1, .frames = {1.0f}}},
                  .actor = 16,
                  .opacity = 1.0f,
                  .playing = true,
                  .position = {-210.0f, 0.0f},
                  .loop = true,
                  .scale = {1.0f, 1.0f},
                  .zOrder = 0.0f}),
    ROW(SpriteRow{.name = "rframe",
                  .animations = {{.image = "R START.png", .columns = 1, .rows = 1, .frames = {1.0f}}},
                  .actor = 17,
                  .opacity = 1.0f,
                  .playing = true,
                  .position = {210.0f, 0.0f},
                  .loop = true,
                  .scale = {1.0f, 1.0f},
                  .zOrder = 0.0f}),
};

} // namespace LevelData
