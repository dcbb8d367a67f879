/*
 * Checks the process-wide generator and the by-value RandomSequence against known numbers and
 * against each other. Seeding fixes everything that follows, so each test seeds first and then
 * depends on the exact number and order of draws.
 */
#include "core/Core_Random.h"

#include <gtest/gtest.h>

TEST(CoreRandom, SeedOneGivesTheReferenceSequence)
{
    Core::SeedRandom(1);
    // From state 1: 1 * 214013 + 2531011 = 2745024, and >> 16 gives 41.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(Core::DrawRandom(), value);
}

TEST(CoreRandom, StateWrapsModulo2To32AndValuesStayInRange)
{
    Core::SeedRandom(0xFFFFFFFFu);
    // (2^32 - 1) * 214013 + 2531011 mod 2^32 = 2316998; >> 16 = 35.
    EXPECT_EQ(Core::DrawRandom(), 35);
    for (int i = 0; i < 100000; ++i) {
        const int value = Core::DrawRandom();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, Core::kRandomMax);
    }
}

TEST(CoreRandom, UnitDrawIsTheValueOver32767RoundedToFloat)
{
    Core::SeedRandom(1);
    EXPECT_EQ(Core::DrawRandomUnit(), static_cast<float>(41 / 32767.0));
    EXPECT_EQ(Core::DrawRandomUnit(), static_cast<float>(18467 / 32767.0));
}

TEST(CoreRandom, ASequenceHeldByValueDrawsWhatTheProcessDrawsAndLeavesItAlone)
{
    for (std::uint32_t seed : {0u, 1u, 0xFFFFFFFFu, 123456789u}) {
        Core::RandomSequence sequence(seed);
        Core::SeedRandom(seed);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(sequence.DrawUnit(), Core::DrawRandomUnit()) << seed;
            // A draw shows only part of the 32-bit state, so equal values alone would not prove
            // that the two stay in step.
            ASSERT_EQ(sequence.GetState(), Core::GetRandomState()) << seed;
        }
        // Drawing from the copy moves the process's generator no further.
        const std::uint32_t state = Core::GetRandomState();
        sequence.Draw();
        EXPECT_EQ(Core::GetRandomState(), state);
    }
    EXPECT_EQ(Core::RandomSequence().Draw(), 41) << "a default sequence starts at seed 1";
}
