/*
 * Checks the framework's random helpers against the core generator beneath them, mostly by working
 * out from a known seed what a helper has to return. The usual path is to seed, look at the raw
 * draw, seed again with the same number and call the helper, because all of them advance one
 * process-wide state. Where a test needs a particular first draw, a search finds a seed that gives
 * it. The last test runs a separate sequence beside the process generator and compares both values
 * and final state.
 */
#include "framework/Brightloom_Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/Core_Random.h"

namespace {

// Seeds the generator and returns the first draw's unit value, so that a test can work out what
// a helper must return from the same seed.
float FirstUnitAfter(unsigned int seed)
{
    Core::SeedRandom(seed);
    const float r = Core::DrawRandomUnit();
    // Reading the value spent the first draw, so the generator is seeded again and the helper
    // called next meets the same r. Some tests ignore the result and use only this effect.
    Brightloom::RandomSeed(seed);
    return r;
}

} // namespace

TEST(BrightloomRandom, RandomIntRoundsHalfDown)
{
    // Seed 1 draws 41, 18467, 6334, 26500, 19169: r = 41/32767 = 0.0012513, 18467/32767 = 0.56358...
    struct Case {
        int n;
        int expected; // from the first draw of seed 1 (r = 0.0012513)
    };
    // 399 * 0.0012513 is 0.4993 and gives 0, while 400 * 0.0012513 is 0.5005 and gives 1. Negative
    // n mirrors the positive result.
    const Case firstDraw[] = {
        {0, 0}, {10, 0}, {399, 0}, {400, 1}, {-400, -1}, {1000, 1}, {-1000, -1},
    };
    for (const Case& c : firstDraw) {
        Brightloom::RandomSeed(1);
        EXPECT_EQ(Brightloom::RandomInt(c.n), c.expected) << c.n;
    }

    // 18467 / 32767 * 2 = 1.12717: rounds to 1. With n = 8: 4.5087 rounds up to 5.
    Brightloom::RandomSeed(1);
    // Spends the draw of 41, so that the next call works with 18467.
    Brightloom::RandomInt(1);
    EXPECT_EQ(Brightloom::RandomInt(2), 1);
    Brightloom::RandomSeed(1);
    Brightloom::RandomInt(1);
    EXPECT_EQ(Brightloom::RandomInt(8), 5);
    Brightloom::RandomSeed(1);
    Brightloom::RandomInt(1);
    EXPECT_EQ(Brightloom::RandomInt(-8), -5);
}

namespace {
// A seed whose first draw is `value`.
unsigned int SeedDrawingFirst(int value)
{
    // There is no upper limit, so value has to be one the generator can give, from 0 to
    // Core::kRandomMax.
    for (unsigned int seed = 0;; ++seed) {
        Core::SeedRandom(seed);
        if (Core::DrawRandom() == value)
            return seed;
    }
}
} // namespace

TEST(BrightloomRandom, ExactHalfRoundsDownAndMoreRoundsUp)
{
    // A draw of 97 gives r = 97/32767; r * 89687 is 265.5 exactly in float.
    const unsigned int seed = SeedDrawingFirst(97);
    Brightloom::RandomSeed(seed);
    EXPECT_EQ(Brightloom::RandomInt(89687), 265);
    Brightloom::RandomSeed(seed);
    EXPECT_EQ(Brightloom::RandomInt(-89687), -265);
    Brightloom::RandomSeed(seed);
    EXPECT_EQ(Brightloom::RandomInt(89688), 266); // 265.503
    Brightloom::RandomSeed(seed);
    // The offset from the low end is rounded, not the sum: 10 + 265 = 275.
    EXPECT_EQ(Brightloom::RandomIntRange(10, 10 + 89687), 275);

    // With n = 32767 every draw maps onto itself.
    for (unsigned int s = 1; s < 50; ++s) {
        Core::SeedRandom(s);
        const int drawn = Core::DrawRandom();
        Brightloom::RandomSeed(s);
        EXPECT_EQ(Brightloom::RandomInt(32767), drawn) << s;
    }
}

TEST(BrightloomRandom, RangesIncludeBothEnds)
{
    Brightloom::RandomSeed(7);
    bool sawLow = false;
    bool sawHigh = false;
    for (int i = 0; i < 2000; ++i) {
        // The ends may come in either order. Rounding over a width of 3 gives each end about a
        // sixth of the draws and each inner value a third, so 2000 draws are ample to see both
        // ends.
        const int value = Brightloom::RandomIntRange(5, 2);
        ASSERT_GE(value, 2);
        ASSERT_LE(value, 5);
        sawLow = sawLow || value == 2;
        sawHigh = sawHigh || value == 5;
        const int negative = Brightloom::RandomInt(-3);
        ASSERT_GE(negative, -3);
        ASSERT_LE(negative, 0);
        ASSERT_EQ(Brightloom::RandomInt(0), 0);
        ASSERT_EQ(Brightloom::RandomIntRange(5, 5), 5);
    }
    EXPECT_TRUE(sawLow);
    EXPECT_TRUE(sawHigh);
}

TEST(BrightloomRandom, ExtremeIntegersStayInRange)
{
    Brightloom::RandomSeed(3);
    for (int i = 0; i < 200; ++i) {
        EXPECT_LE(Brightloom::RandomInt(INT_MIN), 0);
        EXPECT_GE(Brightloom::RandomInt(INT_MAX), 0);
        const int top = Brightloom::RandomIntRange(INT_MAX - 1, INT_MAX);
        // No upper check is needed, as an int cannot exceed INT_MAX.
        EXPECT_GE(top, INT_MAX - 1);
    }
    // The largest draw with the largest magnitude gives the magnitude itself, not past it.
    const unsigned int seed = SeedDrawingFirst(Core::kRandomMax);
    Brightloom::RandomSeed(seed);
    EXPECT_EQ(Brightloom::RandomInt(INT_MAX), INT_MAX);
    Brightloom::RandomSeed(seed);
    // The magnitude of INT_MIN is one more than INT_MAX, and the full range below is 2^32 - 1
    // wide, so neither can be worked out in int.
    EXPECT_EQ(Brightloom::RandomInt(INT_MIN), INT_MIN);
    Brightloom::RandomSeed(seed);
    EXPECT_EQ(Brightloom::RandomIntRange(INT_MIN, INT_MAX), INT_MAX);
}

TEST(BrightloomRandom, FloatsPointsAndColoursUseOneDrawEach)
{
    const float r = FirstUnitAfter(11);
    EXPECT_EQ(Brightloom::RandomFloat(2.0f, 6.0f), 2.0f + r * 4.0f);

    FirstUnitAfter(11);
    const Math::Point2D point = Brightloom::RandomPoint(Math::Point2D(0, 0), Math::Point2D(2, 4));
    EXPECT_EQ(point.x, 2.0f * r);
    EXPECT_EQ(point.y, 4.0f * r);
    // Holds only if x and y share one draw, which puts the point on the diagonal of the rectangle.
    EXPECT_EQ(point.y, 2.0f * point.x);

    FirstUnitAfter(11);
    const Math::Color colour = Brightloom::RandomColor(Math::Color(0, 1, 0, 1), Math::Color(1, 0, 0.5f, 1));
    EXPECT_EQ(colour.r, r);
    EXPECT_EQ(colour.g, 1.0f - r);
    EXPECT_EQ(colour.b, 0.5f * r);
    EXPECT_EQ(colour.a, 1.0f);

    // One draw each: the next value after a colour is the second draw of the seed.
    Core::SeedRandom(11);
    Core::DrawRandom();
    const float second = Core::DrawRandomUnit();
    FirstUnitAfter(11);
    Brightloom::RandomColor(Math::Color(), Math::Color(1, 1, 1, 1));
    EXPECT_EQ(Brightloom::RandomFloat(0.0f, 1.0f), second);
}

TEST(BrightloomRandom, SameSeedSameSequence)
{
    auto run = [] {
        Brightloom::RandomSeed(12345);
        std::vector<float> values;
        for (int i = 0; i < 50; ++i) {
            values.push_back(static_cast<float>(Brightloom::RandomIntRange(-100, 100)));
            values.push_back(Brightloom::RandomFloat(0, 1000));
        }
        return values;
    };
    EXPECT_EQ(run(), run());
}

TEST(BrightloomRandom, ARangeFromASequenceIsTheRangeTheProcessGeneratorGives)
{
    // Covers reversed ends, the full int range and an empty width, where both overloads must agree
    // on whether a draw is spent.
    const int ranges[][2] = {{1, 5}, {5, 1}, {40, 80}, {INT_MIN, INT_MAX}, {7, 7}};
    Core::RandomSequence sequence(2024);
    Brightloom::RandomSeed(2024);
    for (int i = 0; i < 2000; ++i) {
        const int* range = ranges[i % 5];
        ASSERT_EQ(Brightloom::RandomIntRange(sequence, range[0], range[1]), Brightloom::RandomIntRange(range[0], range[1]))
            << i;
    }
    // Equal states show that both made the same number of draws, even where the values alone could
    // not tell.
    EXPECT_EQ(sequence.GetState(), Core::GetRandomState());
}
