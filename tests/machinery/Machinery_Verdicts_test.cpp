// ctest's verdict on each suite of the sample program, registered the way every test program's
// suites are: a suite passes only when no test failed and one passed, is skipped only when every
// test skipped itself and none failed, and fails on any failing test or crash. The run as a whole
// then fails, as the project's test command does.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct CtestRun {
    std::string output;
    int status = -1;
};

CtestRun RunSampleTests()
{
    const std::string command = std::string("'") + VW_CTEST_COMMAND + "' --test-dir '" + VW_SAMPLE_TESTS + "' 2>&1";
    CtestRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// What ctest says of the entry: the rest of its result line after the dots, e.g. "Passed 0.01 sec"
// in "1/9 Test #1: test_machinery_sample.Passing ......   Passed    0.01 sec".
std::string ResultOf(const std::string& output, const std::string& suite)
{
    const std::string name = "test_machinery_sample." + suite + " ";
    const std::size_t at = output.find(name);
    if (at == std::string::npos)
        return "";
    const std::size_t end = output.find('\n', at);
    const std::size_t dots = output.find_first_not_of(". ", at + name.size());
    return dots < end ? output.substr(dots, end - dots) : "";
}

enum class Verdict { Passed, Skipped, Failed };

Verdict VerdictOf(const std::string& result)
{
    if (result.rfind("Passed", 0) == 0)
        return Verdict::Passed;
    if (result.rfind("***Skipped", 0) == 0 || result.rfind("Skipped", 0) == 0)
        return Verdict::Skipped;
    return Verdict::Failed;
}

const char* NameOf(Verdict verdict)
{
    return verdict == Verdict::Passed ? "passed" : verdict == Verdict::Skipped ? "skipped" : "failed";
}

} // namespace

TEST(CtestVerdictsTest, EachSuiteGetsItsVerdictAndAFailureFailsTheRun)
{
    const CtestRun run = RunSampleTests();
    ASSERT_NE(run.output.find("tests passed"), std::string::npos) << run.output;

    struct Case {
        const char* suite;
        Verdict verdict;
    };
    const Case cases[] = {
        {"Passing", Verdict::Passed},
        {"AllSkip", Verdict::Skipped},
        {"PassesAndSkips", Verdict::Passed},
        {"OneFailing", Verdict::Failed},
        {"AllFailing", Verdict::Failed},
        {"OneFailureAmongPasses", Verdict::Failed},
        {"SkipAfterAFailure", Verdict::Failed},
        {"Crashing", Verdict::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suite);
        const std::string result = ResultOf(run.output, c.suite);
        ASSERT_FALSE(result.empty()) << "no result for the suite in:\n" << run.output;
        EXPECT_STREQ(NameOf(VerdictOf(result)), NameOf(c.verdict)) << result;
    }
    EXPECT_NE(run.status, 0) << "ctest passed a run with failing suites:\n" << run.output;
}
