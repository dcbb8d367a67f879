/*
 * Exercises the static circle and line segment shapes outside any layer: how they are numbered,
 * what a copy takes from its source, and how a saved record is read back or refused. The id
 * counters outlive a single test, so tests that compare ids call Reset on an engine first.
 */
#include <gtest/gtest.h>

#include <memory>

#include "collision/Collision_Engine.h"
#include "core/Core_File.h"

using namespace Collision2D;

TEST(StaticShapes, AreNumberedFromTheirCounterAndCopiesOwnTheirShape)
{
    CollisionEngine engine;
    engine.Reset();
    auto first = std::make_unique<StaticCollisionCircle>();
    auto second = std::make_unique<StaticCollisionCircle>();
    auto third = std::make_unique<StaticCollisionCircle>();
    EXPECT_EQ(first->GetId(), 1u);
    EXPECT_EQ(second->GetId(), 2u);
    EXPECT_EQ(third->GetId(), 3u);
    EXPECT_EQ(second->GetType(), CollisionTypeStaticCircle);

    second->AttachCircle(new Math::Circle2D(Math::Vector2D(1, 2), 3));
    second->SetUserId(17);
    SetStaticZCollision(*second, 9);
    auto copy = std::make_unique<StaticCollisionCircle>(*second);
    // The copy draws the next number, 4, instead of repeating 2, while the user id and Z group are
    // carried over.
    EXPECT_EQ(copy->GetId(), 4u);
    EXPECT_EQ(copy->GetUserId(), 17u);
    EXPECT_EQ(copy->GetZCollision(), 9);
    ASSERT_NE(copy->GetCircle(), nullptr);
    EXPECT_NE(copy->GetCircle(), second->GetCircle());
    // With the source gone, the radius can only be read if the copy holds a circle of its own.
    second.reset();
    EXPECT_EQ(copy->GetCircle()->radius, 3.0f);

    // The segment counter is separate.
    StaticCollisionLineSegment segment;
    EXPECT_EQ(segment.GetId(), 1u);
}

TEST(StaticShapes, LoadingRestoresTheCounterFromTheFile)
{
    CollisionEngine engine;
    engine.Reset();
    // The saved circle takes id 7. Reset and the construction of loaded then leave the counter at
    // 2, so the 8 read after Load must come from the file.
    StaticCollisionCircle::SetCounter(7);
    StaticCollisionCircle circle;
    circle.AttachCircle(new Math::Circle2D(Math::Vector2D(4, 5), 6));
    circle.SetVisited(true);
    Core::MemoryFile file;
    circle.Save(file);
    // type, circle, counter, id, user id, Z group, visited.
    EXPECT_EQ(file.GetBuffer().GetSize(), 4 + 12 + 4 + 4 + 4 + 1 + 1);

    engine.Reset();
    StaticCollisionCircle loaded;
    ASSERT_TRUE(loaded.Load(file)) << file.GetError();
    EXPECT_EQ(StaticCollisionCircle::GetCounter(), 8u);
    EXPECT_EQ(loaded.GetId(), 7u);
    EXPECT_TRUE(loaded.IsVisited());
    EXPECT_EQ(loaded.GetCircle()->centre, Math::Vector2D(4, 5));
}

TEST(StaticShapes, LoadRefusesARecordOfAnotherKind)
{
    StaticCollisionLineSegment segment;
    segment.AttachLineSegment(new Math::LineSegment2D());
    Core::MemoryFile file;
    segment.Save(file);
    StaticCollisionCircle circle;
    EXPECT_FALSE(circle.Load(file));
    EXPECT_NE(file.GetError().find("type 3"), std::string::npos) << file.GetError();
    // A refused load must leave the target without a shape.
    EXPECT_EQ(circle.GetCircle(), nullptr);
}
