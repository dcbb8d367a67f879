// One interpreter per kind of level-table row: each turns a row into the framework calls that build
// its object, in the fixed order every level relies on, stores the object in its slot and hands it
// to its layer. Shared by all six levels.
#pragma once

#include "game/levels/Varrowind_LevelTables.h"

namespace Brightloom {
class GameObject;
class Layer;
}

class MyLevelFactory;

namespace Varrowind {

// Where a row's object goes and how it is built.
struct BuildSite {
    MyLevelFactory* factory = nullptr;
    Brightloom::Layer* layer = nullptr;
    const char* tag = "";        // the table's source name, for the tracked allocator
    // Build as a network client whatever the game's network says: no collision objects, no rigid
    // bodies. Otherwise each sprite asks the game's network itself, once for its collision object
    // and once more for its rigid body.
    bool forceNetworkClient = false;
};

// Whether a sprite built now would be a network client's: a network game runs and this machine
// does not host it (or the site forces it).
bool BuildsAsNetworkClient(const BuildSite& site);

// Builds the row's object, writing it into `slot` right after its construction.
void BuildObject(const LevelData::Entry& entry, const BuildSite& site, Brightloom::GameObject*& slot);

void BuildSprite(const LevelData::SpriteRow& row, int line, const BuildSite& site, Brightloom::GameObject*& slot);
void BuildText(const LevelData::TextRow& row, int line, const BuildSite& site, Brightloom::GameObject*& slot);
void BuildSound(const LevelData::SoundRow& row, int line, const BuildSite& site, Brightloom::GameObject*& slot);
void BuildParticleSystem(const LevelData::ParticleRow& row, int line, const BuildSite& site,
                         Brightloom::GameObject*& slot);

} // namespace Varrowind
