// The 58 collision actors: order, files, frame geometry and the frames whose rectangle differs.
#include "game/levels/Varrowind_LevelTables.h"

#include <gtest/gtest.h>

namespace {

using namespace LevelData;

// Walks the six tables in file order with one running number, so a missing, doubled or swapped row
// shows up at the place where the count and the row's own index part.
TEST(CollisionActors, FiftyEightInIndexOrderSpreadOverSixFiles)
{
    const std::array<std::span<const ActorRow>, 6> files = {kCollisionActors0, kCollisionActors1,
                                                            kCollisionActors2, kCollisionActors3,
                                                            kCollisionActors4, kCollisionActors5};
    // Runs on across the files instead of starting again in each: the first row of the second
    // table has to carry index 10, the last row of the sixth index 57.
    int next = 0;
    for (std::size_t file = 0; file < files.size(); ++file) {
        // Five tables of ten and one of eight make the 58 actors, 5 * 10 + 8.
        EXPECT_EQ(files[file].size(), file < 5 ? 10u : 8u) << "file " << file;
        for (const ActorRow& actor : files[file]) {
            EXPECT_EQ(actor.index, next);
            EXPECT_EQ(actor.file, static_cast<int>(file)) << "actor " << actor.index;
            // Compares addresses, not contents: the lookup has to hand out the row in the table
            // itself, so a copy with equal values would fail here.
            EXPECT_EQ(CollisionActor(next), &actor);
            ++next;
        }
    }
    EXPECT_EQ(next, kCollisionActorCount);
    // The valid indices are 0 to 57. One step outside at either end has to give a null pointer.
    EXPECT_EQ(CollisionActor(-1), nullptr);
    EXPECT_EQ(CollisionActor(kCollisionActorCount), nullptr);
}

// Checks the rows against their own counts, with no literal per actor, so it also covers an actor
// that is added later.
TEST(CollisionActors, EveryActorHasOneImagePerAnimationAndAWellFormedShape)
{
    for (int i = 0; i < kCollisionActorCount; ++i) {
        // The result is dereferenced unchecked. That relies on the lookup finding a row for each
        // index below the count, which the test above establishes.
        const ActorRow& actor = *CollisionActor(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(actor.images.size(), static_cast<std::size_t>(actor.animations));
        EXPECT_GE(actor.frames, 1);
        EXPECT_FALSE(actor.objects.empty());
        for (const RectException& e : actor.exceptions) {
            EXPECT_LT(e.animation, actor.animations);
            for (int frame : e.frames) {
                // Frames count from 0: an actor with 5 frames may have exceptions for frames 0 to
                // 4, and 5 is already out.
                EXPECT_GE(frame, 0);
                EXPECT_LT(frame, actor.frames);
            }
        }
    }
}

// Rectangles (top, left, right, bottom) per frame, the exceptions included.
TEST(CollisionActors, FrameRectangles)
{
    // The rectangle's four numbers are given in the order top, left, right, bottom, so left comes
    // before right and bottom stands last.
    struct Case {
        int actor;
        int animation;
        int frame;
        Rect rect;
    };
    // Neighbouring frames are picked to show where an exception begins and ends. Actor 29 has 28,
    // -28, 28, -28 in frames 5 and 12, but 20, -22, 23, -25 in frame 6. The top is the larger
    // number, so y grows upwards.
    const Case cases[] = {
        {0, 0, 0, {384, -640, 640, -384}},
        {0, 0, 1, {384, -640, 640, -384}},
        {1, 0, 1, {5, -5, 5, -5}},
        {3, 0, 0, {20, -70, 70, -20}},   // "quitB", both frames
        {3, 0, 1, {20, -70, 70, -20}},
        {6, 0, 1, {18, -70, 70, -16}},
        {14, 0, 0, {12, -12, -2, 2}},    // the cursor's small box up-left of its centre
        {16, 0, 0, {291, -209, 210, -291}},
        {17, 0, 0, {291, -209, 209, -291}},
        {21, 0, 4, {-10, -8, 8, -24}},   // "E Bullet": below its centre
        {23, 0, 0, {73, -79, 79, -73}},
        {23, 1, 0, {73, -79, 80, -74}},
        {23, 6, 0, {73, -79, 80, -74}},
        {29, 0, 5, {28, -28, 28, -28}},
        {29, 0, 6, {20, -22, 23, -25}},
        {29, 0, 12, {28, -28, 28, -28}},
        {30, 0, 3, {82, -27, 28, -83}},
        {30, 0, 4, {82, -27, 27, -82}},
        {30, 0, 5, {82, -27, 28, -83}},
        {30, 0, 6, {82, -27, 28, -83}},
        {30, 0, 8, {82, -27, 27, -82}},
        {31, 0, 0, {82, -27, 27, -82}},
        {31, 0, 3, {82, -27, 27, -82}},
        {31, 0, 4, {82, -27, 28, -83}},
        {32, 0, 10, {28, -28, 28, -28}},
        {32, 0, 11, {28, -28, 29, -29}},
        {34, 2, 0, {284, -87, 87, -284}},
        {39, 0, 0, {25, -166, 166, -25}},
        {39, 0, 1, {25, -166, 167, -26}},
        {42, 0, 3, {82, -82, 83, -83}},
        {42, 0, 4, {82, -82, 82, -82}},
        {43, 4, 0, {9, -39, 39, -9}},
        {53, 0, 19, {61, -290, 290, -61}},
        {56, 0, 0, {28, -28, 28, -28}},
        {56, 0, 1, {28, -28, 28, -28}},
        {56, 0, 2, {28, -28, 29, -29}},
        {57, 0, 8, {25, -25, 25, -25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "actor " << c.actor << " animation " << c.animation << " frame "
                                        << c.frame);
        const ActorRow& actor = *CollisionActor(c.actor);
        // Stops before FrameRect is asked for an animation or frame the actor does not have. The
        // assertion leaves the whole test, so the cases after it are not run.
        ASSERT_LT(c.animation, actor.animations);
        ASSERT_LT(c.frame, actor.frames);
        const Rect rect = actor.FrameRect(c.animation, c.frame);
        EXPECT_EQ(rect.top, c.rect.top);
        EXPECT_EQ(rect.left, c.rect.left);
        EXPECT_EQ(rect.right, c.rect.right);
        EXPECT_EQ(rect.bottom, c.rect.bottom);
    }
}

// Holds the counts as literals apart from the tables, so a changed count in a row has to be
// changed here too.
TEST(CollisionActors, AnimationsAndFramesPerActor)
{
    // (animations, frames per animation) of every actor, in index order.
    const std::array<std::pair<int, int>, kCollisionActorCount> shapes = {{
        {1, 2},  {1, 2}, {1, 4},  {1, 2},  {1, 2}, {1, 4}, {1, 2}, {1, 2}, {1, 2}, {1, 2},   // 0-9
        {1, 2},  {1, 2}, {1, 2},  {1, 2},  {1, 1}, {1, 3}, {1, 1}, {1, 1}, {1, 1}, {1, 1},   // 10-19
        {1, 1},  {1, 5}, {1, 1},  {7, 1},  {1, 1}, {1, 1}, {1, 13}, {1, 1}, {1, 5}, {1, 13}, // 20-29
        {1, 9},  {1, 9}, {1, 13}, {1, 1},  {3, 1}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2},   // 30-39
        {1, 10}, {1, 4}, {1, 6},  {5, 1},  {1, 6}, {1, 7}, {1, 1}, {1, 1}, {1, 1}, {1, 1},   // 40-49
        {1, 2},  {1, 2}, {1, 2},  {1, 20}, {1, 1}, {1, 1}, {1, 5}, {1, 9},                   // 50-57
    }};
    // The array has exactly one pair per actor. A forgotten pair at the end would be filled with
    // {0, 0} and fail here, and a surplus one would not compile.
    for (int i = 0; i < kCollisionActorCount; ++i) {
        EXPECT_EQ(CollisionActor(i)->animations, shapes[static_cast<std::size_t>(i)].first) << "actor " << i;
        EXPECT_EQ(CollisionActor(i)->frames, shapes[static_cast<std::size_t>(i)].second) << "actor " << i;
    }
}

} // namespace
