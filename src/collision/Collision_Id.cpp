/*
 * Packs slot, layer and Z group into one 32-bit id and takes them apart again.
 */
#include "collision/Collision_Id.h"

#include <cmath>
#include <limits>

namespace Collision2D {

// Low 536, layer 2 and Z 5 give 0x02050218; a low above 65535 would run into the Z bits.
CollisionId PackCollisionId(int low, int layer, int z)
{
    // Unsigned arithmetic: layers from 128 on set the sign bit.
    const std::uint32_t high = ((static_cast<std::uint32_t>(layer) << 8) | (static_cast<std::uint32_t>(z) & 255u)) << 16;
    return static_cast<CollisionId>(static_cast<std::uint32_t>(low) | high);
}

UnpackedCollisionId UnpackCollisionId(CollisionId id)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(id);
    UnpackedCollisionId result;
    result.low = static_cast<int>(bits & 65535u);
    result.zGroup = static_cast<int>((bits >> 16) & 255u);
    result.layer = static_cast<int>((bits >> 24) & 255u);
    return result;
}

// The ends are tested before the cast, which is undefined for values int cannot hold.
int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace Collision2D
