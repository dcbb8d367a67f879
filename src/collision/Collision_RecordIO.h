// What collision records share when they are stored: the Math values they hold are written by
// Math::Write and read by Math::Read (math/Math_Serialization.h, included here for them), and their
// loaders draw on the load's memory allowance through LoadAllowance.
#pragma once

#include <cstdint>

#include "math/Math_Serialization.h"

namespace Core {
class File;
} // namespace Core

namespace Collision2D {

// The collision loaders' handle on the load's memory allowance, which the file keeps
// (Core::File::TakeAllowance): every collision load from one file draws on the same allowance.
class LoadAllowance {
public:
    // Takes count elements of elementBytes each; fails the file and returns false when that is
    // more than remains.
    bool Take(Core::File& file, std::int64_t count, std::int64_t elementBytes, const char* what);
};

} // namespace Collision2D
