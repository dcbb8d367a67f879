#include "core/Core_Error.h"

#include "core/Core_ProcessState.h"
#include "core/Core_System.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The program's log is stderr: a refusal is one line naming the data and the reader's reason.
TEST(CoreError, RefusalShowsOnTheLogAsOneLine)
{
    struct Case {
        std::string_view what;
        std::string_view why;
        const char* line;
    };
    const Case cases[] = {
        {"font \"Resources/Fonts/Big.fbf\"", "glyph count 70000 is larger than 256",
         "refused font \"Resources/Fonts/Big.fbf\": glyph count 70000 is larger than 256\n"},
        {"icon \"GameIcon.ico\"", "", "refused icon \"GameIcon.ico\": no reason given\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Core::ReportRefusal(c.what, c.why);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

// A resource the program goes without is named once on the log, however often it is asked for,
// and counted as a fallback every time; another file gets its own line.
TEST(CoreError, AResourceFallbackIsReportedOnceByFileNameAndCountedEveryTime)
{
    Core::ResetProcessState();
    testing::internal::CaptureStderr();
    Core::ReportResourceFallback("Resources/Sounds/Click.wav", "the sound cannot be opened");
    Core::ReportResourceFallback("Resources/Sounds/Click.wav", "the sound cannot be opened");
    Core::ReportResourceFallback("Resources/Animations/Ship.png", "not a picture");
    Core::ReportResourceFallback("Resources/Sounds/Click.wav", "another reason");
    // Named with the other separator: the same file, and the log names a new one with '/'.
    Core::ReportResourceFallback("Resources\\Sounds\\Click.wav", "the sound cannot be opened");
    Core::ReportResourceFallback("Resources\\GUI/Button.gui", "skin layout: no state count");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "refused Resources/Sounds/Click.wav: the sound cannot be opened\n"
              "refused Resources/Animations/Ship.png: not a picture\n"
              "refused Resources/GUI/Button.gui: skin layout: no state count\n");
    EXPECT_EQ(Core::GetFallbackLoadCount(), 6);

    // A fresh process state reports again and counts from 0.
    Core::ResetProcessState();
    EXPECT_EQ(Core::GetFallbackLoadCount(), 0);
    testing::internal::CaptureStderr();
    Core::ReportResourceFallback("Resources/Sounds/Click.wav", "the sound cannot be opened");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "refused Resources/Sounds/Click.wav: the sound cannot be opened\n");
    Core::ResetProcessState();
}

// Every report reaches the installed reporter as one line without its newline, and nothing of it
// reaches stderr; removing the reporter sends the lines to stderr again.
TEST(CoreError, AnInstalledReporterSeesEveryReportInsteadOfStderr)
{
    Core::ResetProcessState();
    std::vector<std::string> lines;
    Core::SetErrorReporter([&lines](std::string_view line) { lines.emplace_back(line); });
    testing::internal::CaptureStderr();
    Core::ReportRefusal("save \"Slot1.sav\"", "the record count 9 is above 4");
    Core::ReportWriteFailure("replay \"Last.rpl\"", "no space left on the device");
    Core::ReportResourceFallback("Resources/GUI/Button.gui", "skin layout: no state count");
    Core::ReportResourceFallback("Resources/GUI/Button.gui", "skin layout: no state count");
    Core::WriteLogLine("Error: no OpenGL context");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<std::string> expected = {
        "refused save \"Slot1.sav\": the record count 9 is above 4",
        "cannot write replay \"Last.rpl\": no space left on the device",
        "refused Resources/GUI/Button.gui: skin layout: no state count",
        "Error: no OpenGL context",
    };
    EXPECT_EQ(lines, expected);

    Core::SetErrorReporter(nullptr);
    testing::internal::CaptureStderr();
    Core::ReportRefusal("icon \"GameIcon.ico\"", "not an icon");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "refused icon \"GameIcon.ico\": not an icon\n");
    EXPECT_EQ(lines.size(), expected.size());
    Core::ResetProcessState();
}
