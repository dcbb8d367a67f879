// Suites with known outcomes, for the machinery's check (Machinery_Verdicts_test.cpp). Never run
// as part of the project's own tests: their ctest entries live in a ctest file of their own.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Passing, First) { EXPECT_EQ(1 + 1, 2); }
TEST(Passing, Second) { EXPECT_TRUE(true); }

TEST(AllSkip, First) { GTEST_SKIP() << "nothing to run on"; }
TEST(AllSkip, Second) { GTEST_SKIP() << "nothing to run on"; }

TEST(PassesAndSkips, Passes) { EXPECT_TRUE(true); }
TEST(PassesAndSkips, Skips) { GTEST_SKIP() << "nothing to run on"; }

TEST(OneFailing, Fails) { EXPECT_EQ(1 + 1, 3); }

TEST(AllFailing, First) { EXPECT_EQ(1, 2); }
TEST(AllFailing, Second) { FAIL() << "planted"; }
TEST(AllFailing, Third) { ADD_FAILURE() << "planted"; }

TEST(OneFailureAmongPasses, First) { EXPECT_TRUE(true); }
TEST(OneFailureAmongPasses, Second) { EXPECT_EQ(2, 3); }
TEST(OneFailureAmongPasses, Third) { EXPECT_TRUE(true); }

// A failure, then a skip: the test has failed, whatever the skip prints.
TEST(SkipAfterAFailure, Fails) {
    ADD_FAILURE() << "planted";
    GTEST_SKIP() << "skipped after the failure";
}

TEST(Crashing, Aborts) { std::abort(); }
