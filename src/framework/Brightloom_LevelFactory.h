// What the framework knows of a game's levels: a factory that builds them by index. The game holds
// its factory counted and asks it for a level at the start of the first frame and on every level
// change; level names reach indices only through the factory.
#pragma once

#include "core/Core_Object.h"

#include <string>

namespace Brightloom {

class Level;

class LevelFactory : public Core::Object {
public:
    // Valid indices are 0 to count - 1.
    virtual unsigned int GetLevelsCount() = 0;
    // A new, uncounted level for every valid index; the game refuses a null answer as fatal.
    virtual Level* CreateLevel(unsigned int index) = 0;
    // The factory's own level builders call it; the framework never does.
    virtual void OnCreateLevel(unsigned int index) { (void)index; }
    // Called on every level change after the old level is gone and before the new one is built:
    // drop whatever was kept of the previous level.
    virtual void Reset() {}
    // False when the name is unknown.
    virtual bool GetLevelIndex(const std::string& levelName, unsigned int& index) = 0;
};

} // namespace Brightloom
