// The skeleton every level builder follows, with its per-level values, and the collision actors
// in index order.
#include "game/levels/Varrowind_LevelTables.h"

namespace LevelData {

namespace {

// Layer 2 sits where a 45-degree camera sees 768 units: 384 / tan 22.5 degrees.
constexpr float kLayer2ZOrder = 927.058f;

// In each pair the first name is the carrier and the second the object mounted on it. Two chains
// run through the table: "lframe" carries "optionB", which carries "howToPlayB", and "rframe"
// carries "levelB", which carries "startB". Renaming a button in the middle of a chain therefore
// means changing two rows. The array size is written out, so a tenth row does not compile until
// the 9 is raised, while a size larger than the number of rows would leave value-initialized pairs
// at the end.
constexpr std::array<Mount, 9> kMenuMounts = {{
    {"howToPlay", "mmBackB"},
    {"lv1btn", "l1txt"},
    {"lv3btn", "l3txt"},
    {"lv2btn", "l2xt"},
    {"lv4btn", "l4txt"},
    {"optionB", "howToPlayB"},
    {"levelB", "startB"},
    {"lframe", "optionB"},
    {"rframe", "levelB"},
}};

// level1 also carries its enemy health bar on the enemy template; clones copy no mounts, so the
// pair only matters if the template itself moves.
constexpr std::array<Mount, 2> kLevel1Mounts = {{
    {"masterEnemy", "masterEHP"},
    {"insObjective", "backB"},
}};

// Shared by level2, level3 and level4, so a row added here reaches all three. level1 repeats the
// same pair in its own table because it needs one more, and a change to this pair that is meant
// for every playable level must be made there too.
constexpr std::array<Mount, 1> kPlayableMounts = {{
    {"insObjective", "backB"},
}};

// Only the HUD's name and the three partitions differ between levels; the other layer values are
// fixed here for all six. It has to stay constexpr, because the constinit table below calls it in
// its initializer. A partition's origin is its corner with the lowest x and y, not its centre: the
// Splash HUD starts at (-640, -384) and, being 1280 by 768, ends at (640, 384), while level1's
// "layer1" runs from x -1656 to -1656 + 4630 = 2974.
constexpr std::array<LayerSkeleton, 3> Layers(std::string_view hudName, Partition hud, Partition layer1,
                                              Partition layer2)
{
    // The order HUD, "layer1", "layer2" matches the order of each level's drivers, whose collision
    // files end in layer0, layer1 and layer2. Reordering one list without the other would pair a
    // layer with another layer's rows and collision file. The HUD and "layer1" share z order 0, so
    // that value does not tell them apart.
    return {{
        {.name = hudName, .zOrder = 0.0f, .setScaleAndRotation = false, .partition = hud},
        {.name = "layer1", .zOrder = 0.0f, .setScaleAndRotation = true, .partition = layer1},
        {.name = "layer2", .zOrder = kLayer2ZOrder, .setScaleAndRotation = true, .partition = layer2},
    }};
}

} // namespace

// Constant-initialized, so code that runs before main may read it.
constinit const std::array<LevelSkeleton, kLevelCount> kLevelSkeletons = {{
    {.index = 0,
     .name = "Splash",
     .levelClass = LevelClass::Level,
     .jukeBox = std::nullopt,
     .layers = Layers("Splash_HUD",
                      {.origin = {-640.0f, -384.0f}, .width = 1280, .height = 768},
                      {.origin = {-705.0f, -400.0f}, .width = 1410, .height = 800},
                      {.origin = {-640.0f, -384.0f}, .width = 1280, .height = 768}),
     .drivers = {{
         {.tag = "", .rows = {}, .staticCollisionFile = "\\Resources\\Layers Collisions\\level0_layer0.txt"},
         {.tag = "Varrowind_MyLevelFactory_0_1",
          .rows = kMyLevelFactory_0_1,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level0_layer1.txt"},
         {.tag = "", .rows = {}, .staticCollisionFile = "\\Resources\\Layers Collisions\\level0_layer2.txt"},
     }},
     .mounts = {}},
    {.index = 1,
     .name = "Menu",
     .levelClass = LevelClass::Level,
     .jukeBox = JukeBoxSkeleton{.track = "\\Resources\\JukeBoxes\\MenuS\\MainMenu2.wav",
                                .fadeTime = 0.2f,
                                .volume = 0.8f,
                                .field = 0},
     .layers = Layers("Menu_HUD",
                      {.origin = {-938.0f, -400.0f}, .width = 3081, .height = 856},
                      {.origin = {-1096.0f, -396.0f}, .width = 2473, .height = 792},
                      {.origin = {-480.0f, -300.0f}, .width = 960, .height = 600}),
     .drivers = {{
         {.tag = "Varrowind_MyLevelFactory_1_0",
          .rows = kMyLevelFactory_1_0,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level1_layer0.txt"},
         {.tag = "Varrowind_MyLevelFactory_1_1",
          .rows = kMyLevelFactory_1_1,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level1_layer1.txt"},
         {.tag = "", .rows = {}, .staticCollisionFile = "\\Resources\\Layers Collisions\\level1_layer2.txt"},
     }},
     .mounts = kMenuMounts},
    {.index = 2,
     .name = "level1",
     .levelClass = LevelClass::Level1,
     .jukeBox = JukeBoxSkeleton{.track = "\\Resources\\JukeBoxes\\LevelA\\56-out-of-range.wav",
                                .fadeTime = 0.0f,
                                .volume = 1.0f,
                                .field = 1},
     .layers = Layers("level1_HUD",
                      {.origin = {-845.0f, -358.0f}, .width = 1690, .height = 658},
                      {.origin = {-1656.0f, -1306.0f}, .width = 4630, .height = 2363},
                      {.origin = {-400.0f, -300.0f}, .width = 800, .height = 600}),
     .drivers = {{
         {.tag = "Varrowind_MyLevelFactory_2_0",
          .rows = kMyLevelFactory_2_0,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level2_layer0.txt"},
         {.tag = "Varrowind_MyLevelFactory_2_1",
          .rows = kMyLevelFactory_2_1,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level2_layer1.txt"},
         {.tag = "", .rows = {}, .staticCollisionFile = "\\Resources\\Layers Collisions\\level2_layer2.txt"},
     }},
     .mounts = kLevel1Mounts},
    {.index = 3,
     .name = "level2",
     .levelClass = LevelClass::Level2,
     .jukeBox = JukeBoxSkeleton{.track = "\\Resources\\JukeBoxes\\LevelB\\62-cardiac-arrest.wav",
                                .fadeTime = 0.0f,
                                .volume = 1.0f,
                                .field = 2},
     .layers = Layers("level2_HUD",
                      {.origin = {-640.0f, -384.0f}, .width = 1280, .height = 768},
                      {.origin = {-1223.0f, -1254.0f}, .width = 3292, .height = 2556},
                      {.origin = {-640.0f, -384.0f}, .width = 1280, .height = 768}),
     .drivers = {{
         {.tag = "Varrowind_MyLevelFactory_3_0",
          .rows = kMyLevelFactory_3_0,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level3_layer0.txt"},
         {.tag = "Varrowind_MyLevelFactory_3_1",
          .rows = kMyLevelFactory_3_1,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level3_layer1.txt"},
         {.tag = "", .rows = {}, .staticCollisionFile = "\\Resources\\Layers Collisions\\level3_layer2.txt"},
     }},
     .mounts = kPlayableMounts},
    {.index = 4,
     .name = "level3",
     .levelClass = LevelClass::Level3,
     .jukeBox = JukeBoxSkeleton{.track = "\\Resources\\JukeBoxes\\LevelC\\MainMenu.wav",
                                .fadeTime = 0.0f,
                                .volume = 1.0f,
                                .field = 3},
     .layers = Layers("level3_HUD",
                      {.origin = {-640.0f, -384.0f}, .width = 1280, .height = 768},
                      {.origin = {-1223.0f, -1297.0f}, .width = 4197, .height = 2325},
                      {.origin = {-640.0f, -384.0f}, .width = 1280, .height = 768}),
     .drivers = {{
         {.tag = "Varrowind_MyLevelFactory_4_0",
          .rows = kMyLevelFactory_4_0,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level4_layer0.txt"},
         {.tag = "Varrowind_MyLevelFactory_4_1",
          .rows = kMyLevelFactory_4_1,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level4_layer1.txt"},
         {.tag = "", .rows = {}, .staticCollisionFile = "\\Resources\\Layers Collisions\\level4_layer2.txt"},
     }},
     .mounts = kPlayableMounts},
    // level4 plays level2's track, and its jukebox goes into level2's field.
    {.index = 5,
     .name = "level4",
     .levelClass = LevelClass::Level4,
     .jukeBox = JukeBoxSkeleton{.track = "\\Resources\\JukeBoxes\\LevelB\\62-cardiac-arrest.wav",
                                .fadeTime = 0.0f,
                                .volume = 1.0f,
                                .field = 2},
     .layers = Layers("level4_HUD",
                      {.origin = {-640.0f, -384.0f}, .width = 1280, .height = 768},
                      {.origin = {-1397.0f, -1365.0f}, .width = 4371, .height = 2393},
                      {.origin = {-640.0f, -384.0f}, .width = 1280, .height = 768}),
     .drivers = {{
         {.tag = "Varrowind_MyLevelFactory_5_0",
          .rows = kMyLevelFactory_5_0,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level5_layer0.txt"},
         {.tag = "Varrowind_MyLevelFactory_5_1",
          .rows = kMyLevelFactory_5_1,
          .staticCollisionFile = "\\Resources\\Layers Collisions\\level5_layer1.txt"},
         {.tag = "", .rows = {}, .staticCollisionFile = "\\Resources\\Layers Collisions\\level5_layer2.txt"},
     }},
     .mounts = kPlayableMounts},
}};

// Treats six tables as one list numbered from 0, with ten actors to a table: the tens of the index
// choose the table and the units the row, so 37 is row 7 of kCollisionActors3. A row inserted in
// the middle of a table shifts the numbers after it and breaks the rule of ten. Callers must
// expect null for an index outside the list.
const ActorRow* CollisionActor(int index)
{
    // The position in this array is the table's number, so the order must not change. Six tables
    // of ten cover indices 0 to 59, and kCollisionActorCount must not exceed 60: index 60 would
    // select entry 6, one past the end.
    static constexpr std::array<std::span<const ActorRow>, 6> files = {
        kCollisionActors0, kCollisionActors1, kCollisionActors2,
        kCollisionActors3, kCollisionActors4, kCollisionActors5,
    };
    // The sign has to be tested before the casts below. For -1 the division gives 0, a valid
    // table, but the remainder is -1, which as std::size_t becomes a huge row number.
    if (index < 0 || index >= kCollisionActorCount) {
        return nullptr;
    }
    // This copies only the view, not the rows.
    const std::span<const ActorRow> file = files[static_cast<std::size_t>(index / 10)];
    // The address is that of the row in its constant table, not of anything in the local span, so
    // it stays valid after the return and the caller has nothing to free. The span does not
    // promise to check the row number, so a table before the last one with fewer than ten rows
    // would be read past its end.
    return &file[static_cast<std::size_t>(index % 10)];
}

} // namespace LevelData
