// Collision ids and the one float-to-int conversion every coordinate goes through.
#pragma once

#include <cstdint>

namespace Collision2D {

// Collision ids: low 16 bits kind base + slot, bits 16 to 23 Z group, bits 24 to 31 layer index.

using CollisionId = std::int32_t;

inline constexpr int kStaticCircleBase = 535;
inline constexpr int kStaticLineSegmentBase = 3535;
inline constexpr int kReservedBase4 = 6535;
inline constexpr int kReservedBase5 = 7535;
inline constexpr int kTileMapBase = 8535;
inline constexpr int kDynamicObjectBase = 9535;
// Highest slot each kind can name in the 16-bit low part.
inline constexpr int kMaxStaticCircleSlot = kStaticLineSegmentBase - kStaticCircleBase - 1;
inline constexpr int kMaxStaticLineSegmentSlot = kReservedBase4 - kStaticLineSegmentBase - 1;
inline constexpr int kMaxTileMapSlot = kDynamicObjectBase - kTileMapBase - 1;
inline constexpr int kMaxDynamicObjectSlot = 65535 - kDynamicObjectBase;
inline constexpr int kMaxLayers = 256;

CollisionId PackCollisionId(int low, int layer, int z);

struct UnpackedCollisionId {
    int low = 0;
    int layer = 0;
    int zGroup = 0;
};
UnpackedCollisionId UnpackCollisionId(CollisionId id);

// Float to int truncation toward zero that is defined for every input: NaN gives 0, values
// beyond the int range give its ends. Every conversion of a coordinate goes through it.
int TruncateToInt(double value);

} // namespace Collision2D
