#include "core/Core_Error.h"

#include <gtest/gtest.h>

#include <string>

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
