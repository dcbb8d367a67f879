// The level factory: builds each of the six levels by index, from the level data in game/levels/.
//
// Building a level has two halves. The first is the same for every level: the 58 collision actors
// are made and handed to the game. The second follows each level's skeleton: the level object, its
// music, three layers with their collision grids, the camera, the viewport, every object of every
// layer (one interpreter per kind of table row), the static collision files, the mounts.
//
// The factory's pointers and object slots describe the level most recently built and own nothing:
// the game owns the level and the actors, the level its layers, viewport and jukebox, a layer its
// objects. Reset forgets them all before the next level is built.
#pragma once

#include "framework/Brightloom_LevelFactory.h"
#include "game/levels/Varrowind_LevelTables.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Brightloom {
class Camera;
class GameObject;
class JukeBox;
class Layer;
class Level;
class Viewport;
}

namespace Collision2D {
class CollisionActor;
}

class MyLevelFactory : public Brightloom::LevelFactory {
public:
    static constexpr int kLayerCount = 3;
    static constexpr int kJukeBoxCount = 4;

    MyLevelFactory() = default;

    unsigned int GetLevelsCount() override { return LevelData::kLevelCount; }
    // Registers the 58 collision actors, then builds the level; null (actors registered all the
    // same) for an index past the last level.
    Brightloom::Level* CreateLevel(unsigned int index) override;
    // The per-level hook; nothing to do.
    void OnCreateLevel(unsigned int index) override { (void)index; }
    void Reset() override;
    // Exact, case-sensitive: "Splash", "Menu", "level1" ... "level4".
    bool GetLevelIndex(const std::string& levelName, unsigned int& index) override;

    // The six level builders: each runs the skeleton of its index and returns the level.
    Brightloom::Level* BuildSplash() { return BuildLevel(0); }
    Brightloom::Level* BuildMenu() { return BuildLevel(1); }
    Brightloom::Level* BuildLevel1() { return BuildLevel(2); }
    Brightloom::Level* BuildLevel2() { return BuildLevel(3); }
    Brightloom::Level* BuildLevel3() { return BuildLevel(4); }
    Brightloom::Level* BuildLevel4() { return BuildLevel(5); }
    // The jukebox builders; each stores its jukebox in its field.
    void BuildMenuJukeBox() { BuildJukeBox(1); }
    void BuildLevel1JukeBox() { BuildJukeBox(2); }
    void BuildLevel2JukeBox() { BuildJukeBox(3); }
    void BuildLevel3JukeBox() { BuildJukeBox(4); }
    void BuildLevel4JukeBox() { BuildJukeBox(5); }
    void MountMenuObjects() { MountObjects(1); }
    // Makes the 58 actors in index order, hands each to the game and keeps actor k in field k.
    void BuildCollisionActors();
    // Builds the objects of one layer of the level being built, in table order, then reads the
    // layer's static collision file.
    void RunLayerDriver(int levelIndex, int layer);

    // The object slots of one driver table (empty for a layer without objects), in row order.
    std::span<Brightloom::GameObject*> GetSlots(int levelIndex, int layer);
    // The slot of the first row named `name` among the level's tables, layer 0 first; null when
    // none is named so or it is empty.
    Brightloom::GameObject* GetSlot(int levelIndex, std::string_view name);
    // Every slot of every level.
    std::size_t CountFilledSlots() const;

    // Network client: no collision objects and no rigid bodies. Asked of the game's network facade
    // by every sprite builder, once for its collision object and once for its rigid body; a test
    // may force it.
    bool IsNetworkClient() const;
    bool forceNetworkClient = false;

    // The static collision files the drivers of the most recent build read, in reading order, with
    // what the reader answered. The build itself ignores the answer; tests and diagnostics read it.
    struct StaticCollisionRead {
        std::string_view file;  // as the skeleton names it, under the game directory
        bool read = false;
    };
    std::vector<StaticCollisionRead> staticCollisionReads;

    // What the most recent build made (non-owning).
    std::array<Collision2D::CollisionActor*, LevelData::kCollisionActorCount> collisionActors{};
    std::array<Brightloom::Camera*, LevelData::kLevelCount> cameras{};
    Brightloom::Viewport* viewport = nullptr;
    std::array<Brightloom::Layer*, kLayerCount> layers{};
    std::array<Brightloom::JukeBox*, kJukeBoxCount> jukeBoxes{};
    std::array<Brightloom::Level*, LevelData::kLevelCount> levels{};

private:
    Brightloom::Level* BuildLevel(int index);
    void BuildJukeBox(int levelIndex);
    void MountObjects(int levelIndex);

    // Object slots, one array per driver table.
    template <std::size_t N>
    using Slots = std::array<Brightloom::GameObject*, N>;
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_0_1)>> m_slots_0_1{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_1_0)>> m_slots_1_0{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_1_1)>> m_slots_1_1{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_2_0)>> m_slots_2_0{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_2_1)>> m_slots_2_1{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_3_0)>> m_slots_3_0{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_3_1)>> m_slots_3_1{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_4_0)>> m_slots_4_0{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_4_1)>> m_slots_4_1{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_5_0)>> m_slots_5_0{};
    Slots<std::tuple_size_v<decltype(LevelData::kMyLevelFactory_5_1)>> m_slots_5_1{};
};
