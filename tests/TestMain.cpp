// The main of every GoogleTest program here. Its exit status is the verdict ctest reads:
// - 0: every test that ran passed, and at least one ran to a pass;
// - 77 (kSkippedStatus, the SKIP_RETURN_CODE of every test entry): the tests ran, none failed and
//   none passed, because each skipped itself (no X display, say);
// - anything else is a failure: a failing test, a crash, a sanitizer's report, or a filter that
//   picked no test at all (a renamed test would otherwise leave its entry passing on nothing).
// A skip is read from the status alone, never from the output, so a failing test can never be
// counted as skipped.
//
// Built with VW_TEST_HOLDS_CORE (vw_test_main_threads, for the programs whose tests start threads of
// their own), the main holds Core start-up around the whole run, as the game's main does: the memory
// lock is engaged from the first test to the last, so threads that allocate at once never work the
// same pool unlocked.
#include <gtest/gtest.h>

#ifdef VW_TEST_HOLDS_CORE
#include "core/Core_System.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace {

constexpr int kSkippedStatus = 77;

// Mesa's GLX loads its driver when a program opens a display for OpenGL and unloads it when the
// last such display closes. The software driver makes blocks once per load (in a pthread_once)
// and holds them only in its own globals, so after the unload they count as leaked, from a module
// the leak checker can no longer name nor a suppression match. Loaded here once and never
// unloaded, the driver keeps them reachable for the life of the program. Only the sanitizer
// builds check for leaks.
void KeepTheSoftwareDriverLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    // The first folder of the list that overrides Mesa's own.
    const char* list = std::getenv("LIBGL_DRIVERS_PATH");
    std::string directory = list && *list ? list : VW_DRI_DRIVER_DIR;
    directory = directory.substr(0, directory.find(':'));
    const std::string path = directory + "/swrast_dri.so";
    // A missing driver is no error: the tests that need OpenGL say so themselves.
    dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    KeepTheSoftwareDriverLoaded();
    testing::InitGoogleTest(&argc, argv);
#ifdef VW_TEST_HOLDS_CORE
    const Core::System core;
#endif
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
