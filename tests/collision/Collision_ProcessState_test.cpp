// One reset puts every process-wide collision value back as the process started with it.
#include <gtest/gtest.h>

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Layer.h"
#include "collision/Collision_TileMap.h"
#include "core/Core_ProcessState.h"

using namespace Collision2D;

TEST(CollisionProcessState, ResetPutsBackCountersAndTheInterpolationLimit)
{
    CollisionLayer::SetLayerCounter(40);
    TileMap::SetCounter(70);
    StaticCollisionCircle::SetCounter(12);
    StaticCollisionLineSegment::SetCounter(13);
    ASSERT_TRUE(SetMaximumInterpolationValue(5));

    Core::ResetProcessState();

    EXPECT_EQ(CollisionLayer::GetLayerCounter(), 0);
    EXPECT_EQ(TileMap::GetCounter(), 1);
    EXPECT_EQ(StaticCollisionCircle::GetCounter(), 1u);
    EXPECT_EQ(StaticCollisionLineSegment::GetCounter(), 1u);
    EXPECT_EQ(GetMaximumInterpolationValue(), kDefaultMaximumInterpolationValue);
    // The next objects are numbered from the start again.
    EXPECT_EQ(StaticCollisionCircle().GetId(), 1u);
    EXPECT_EQ(CollisionLayer().GetLayerIndex(), 0);
    Core::ResetProcessState();
}
