// The main of every GoogleTest program here. Its exit status is the verdict ctest reads:
// - 0: every test that ran passed, and at least one ran to a pass;
// - 77 (kSkippedStatus, the SKIP_RETURN_CODE of every test entry): the tests ran, none failed and
//   none passed, because each skipped itself (no X display, say);
// - anything else is a failure: a failing test, a crash, a sanitizer's report, or a filter that
//   picked no test at all (a renamed test would otherwise leave its entry passing on nothing).
// A skip is read from the status alone, never from the output, so a failing test can never be
// counted as skipped.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kSkippedStatus = 77;

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result != 0 || GTEST_FLAG_GET(list_tests))
        return result;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (unit.test_to_run_count() == 0) {
        std::fprintf(stderr, "No test matched the filter \"%s\": nothing ran.\n", GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    if (unit.successful_test_count() == 0 && unit.skipped_test_count() > 0)
        return kSkippedStatus;
    return 0;
}
