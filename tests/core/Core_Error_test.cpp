#include "core/Core_Error.h"

#include "TestRefusingLedger.h"
#include "core/Core_Memory.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "core/Core_System.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <thread>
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

namespace {

// The lines reported on the program's log while it lives: all of them, or only their count and
// bytes (for floods).
class LogLines {
public:
    explicit LogLines(bool keep = true)
    {
        Core::SetErrorReporter([this, keep](std::string_view line) {
            ++count;
            bytes += line.size() + 1;
            longest = std::max(longest, line.size());
            if (keep)
                lines.emplace_back(line);
        });
    }
    ~LogLines() { Core::SetErrorReporter(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines;
    std::size_t count = 0;
    std::size_t bytes = 0;
    std::size_t longest = 0;
};

std::string Repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

// Text from outside is quoted on the log cut after its first kilobyte, never inside a UTF-8
// character, with its control characters but the tab (the C1 controls too), the line and paragraph
// separators and every byte that is no UTF-8 character escaped; given the start of a text only, the
// cut at its end keeps characters whole too.
TEST(CoreError, QuotedTextIsCutWithoutSplittingACharacterAndEscaped)
{
    static_assert(Core::kLogTextBytes == 1024);
    const std::string e = "\xC3\xA9";           // 2 bytes
    const std::string euro = "\xE2\x82\xAC";   // 3 bytes
    const std::string face = "\xF0\x9F\x98\x80"; // 4 bytes
    struct Case {
        const char* name;
        std::string text;
        std::size_t given; // how much of the text is handed over (the rest only counted)
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "Resources/Maps/level1.txt", 25, "Resources/Maps/level1.txt"},
        {"control characters", std::string("a\nb\rc\0d\x1B[2K\x7F\te", 14), 14, "a\\nb\\rc\\000d\\027[2K\\127\te"},
        {"long", std::string(3000, 'y'), 3000, std::string(1024, 'y') + " ... (1976 more bytes)"},
        {"two-byte characters", "x" + Repeat(e, 600), 1201, "x" + Repeat(e, 511) + " ... (178 more bytes)"},
        {"three-byte characters", Repeat(euro, 400), 1200, Repeat(euro, 341) + " ... (177 more bytes)"},
        {"four-byte characters", "x" + Repeat(face, 300), 1201, "x" + Repeat(face, 255) + " ... (180 more bytes)"},
        {"whole characters up to the cut", Repeat(face, 300), 1200, Repeat(face, 256) + " ... (176 more bytes)"},
        {"an escape past the room", std::string(1023, 'a') + "\nb", 1025,
         std::string(1023, 'a') + " ... (2 more bytes)"},
        {"bytes that are no character", std::string(2000, '\xFF'), 2000,
         Repeat("\\255", 256) + " ... (1744 more bytes)"},
        {"the start of a text", "x" + Repeat(e, 600), 1024, "x" + Repeat(e, 511) + " ... (178 more bytes)"},
        // Line ends and controls beyond ASCII, which some viewers honour, each byte escaped.
        {"next line (U+0085)", "x\xC2\x85script error in Game.lua: forged", 35,
         "x\\194\\133script error in Game.lua: forged"},
        {"another C1 control (U+009B)", "\xC2\x9B" "2Kx", 5, "\\194\\155" "2Kx"},
        {"line separator (U+2028)", "a\xE2\x80\xA8" "b", 5, "a\\226\\128\\168b"},
        {"paragraph separator (U+2029)", "a\xE2\x80\xA9" "b", 5, "a\\226\\128\\169b"},
        {"a lone C1 byte", "a\x9B" "2Kb", 5, "a\\155" "2Kb"},
        {"other bytes that are no character", "a\xC3" "b\xE2\x80", 5, "a\\195b\\226\\128"},
        {"an overlong next line", "x\xE0\x82\x85" "y", 5, "x\\224\\130\\133y"},
        {"the characters beside them (U+00A0, U+2027, U+202A)", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA", 8,
         "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA"},
        {"an escaped character past the room", std::string(1020, 'a') + "\xC2\x85", 1022,
         std::string(1020, 'a') + " ... (2 more bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = "lead: ";
        Core::AppendLogText(line, std::string_view(c.text).substr(0, c.given), c.text.size());
        EXPECT_EQ(line, "lead: " + c.shown);
    }
}

// Every report quotes what it is given as the log quotes text from outside: a name holding a line
// end forges no line of its own, and a 100 KB name and reason leave a line of about 2 KiB.
TEST(CoreError, ReportsQuoteTheirTextCutAndEscaped)
{
    Core::ResetProcessState();
    const std::string forged = "x.txt\nscript error in Game.lua: forged\r";
    const std::string huge(100000, 'n');
    struct Case {
        const char* name;
        std::function<void()> report;
        std::string line;
    };
    const Case cases[] = {
        {"refusal", [&] { Core::ReportRefusal(forged, "cannot open " + forged); },
         "refused x.txt\\nscript error in Game.lua: forged\\r: cannot open x.txt\\nscript error in Game.lua: forged\\r"},
        {"fallback", [&] { Core::ReportResourceFallback(forged, "missing"); },
         "refused x.txt\\nscript error in Game.lua: forged\\r: missing"},
        {"failed write", [&] { Core::ReportWriteFailure(forged, "no room"); },
         "cannot write x.txt\\nscript error in Game.lua: forged\\r: no room"},
        {"warning", [&] { Core::ReportWriteWarning(forged, "\n"); },
         "warning: x.txt\\nscript error in Game.lua: forged\\r was written, but \\n"},
        {"script error", [&] { Core::ReportScriptError(forged, "x\ny"); },
         "script error in x.txt\\nscript error in Game.lua: forged\\r: x\\ny"},
        {"huge", [&] { Core::ReportRefusal(huge, huge); },
         "refused " + std::string(1024, 'n') + " ... (98976 more bytes): " + std::string(1024, 'n') +
             " ... (98976 more bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        c.report();
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], c.line);
    }
    Core::ResetProcessState();
}

// The names of the resources reported once are a bounded table: three rounds that each report
// 1,100 distinct 100 KB names name the first 1,024 files, then say once that the further ones are
// counted only, and the table holds no more after the third round than after the first, each name
// kept as the log shows it. (Each round held 110 MB more before, and wrote as much to the log.)
TEST(CoreError, TheFilesReportedOnceAreABoundedTable)
{
    Core::ResetProcessState();
    std::string name(100000, 'n');
    std::size_t heldAfterFirst = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        LogLines log(false);
        for (int i = 0; i < 1100; ++i) {
            const std::string number = std::to_string(round * 1100 + i) + "/";
            name.replace(0, number.size(), number);
            Core::ReportResourceFallback(name, "missing");
        }
        const std::size_t held = Core::GetReportedResourceNameBytes();
        EXPECT_LE(held, Core::kMaxReportedResourceFiles * (Core::kLogTextBytes + 32));
        if (round == 0) {
            heldAfterFirst = held;
            EXPECT_EQ(log.count, Core::kMaxReportedResourceFiles + 1);
            EXPECT_LE(log.longest, Core::kLogTextBytes + 64);
        } else {
            EXPECT_EQ(held, heldAfterFirst);
            EXPECT_EQ(log.count, 0u);
        }
    }
    EXPECT_EQ(Core::GetFallbackLoadCount(), 3300);

    // The line past the table, and a file named before, still not named again.
    LogLines log;
    Core::ResetProcessState();
    for (int i = 0; i <= static_cast<int>(Core::kMaxReportedResourceFiles); ++i)
        Core::ReportResourceFallback("Resources/missing" + std::to_string(i) + ".png", "missing");
    Core::ReportResourceFallback("Resources/missing0.png", "missing");
    ASSERT_EQ(log.lines.size(), Core::kMaxReportedResourceFiles + 1);
    EXPECT_EQ(log.lines.front(), "refused Resources/missing0.png: missing");
    EXPECT_EQ(log.lines.back(), "more than 1024 resource files refused: further ones are counted, not named");
    Core::ResetProcessState();
}

namespace {

std::vector<std::string> g_gateLines;
bool g_gatePasses = true;

bool RecordingGate(std::string_view line)
{
    g_gateLines.emplace_back(line);
    return g_gatePasses;
}

// Reports a refusal here and from another thread, while the call is in progress.
int ReportFromTwoThreads(lua_State*)
{
    Core::ReportRefusal("on the script's thread", "a");
    std::thread other([] { Core::ReportRefusal("on another thread", "b"); });
    other.join();
    return 0;
}

} // namespace

// A report made on the thread of a script call passes the installed gate, which may drop it;
// another thread's report at the same time, and reports between calls, are written as they come.
TEST(CoreError, ReportsOfAScriptCallPassTheGate)
{
    // Two threads report: Core is started, as in the program, so both allocate under the memory lock.
    const Core::System core;
    Core::ResetProcessState();
    g_gateLines.clear();
    Core::SetScriptLineGate(&RecordingGate);
    lua_State* state = luaL_newstate();
    for (const bool passes : {true, false}) {
        SCOPED_TRACE(passes);
        g_gatePasses = passes;
        g_gateLines.clear();
        LogLines log;
        lua_pushcfunction(state, &ReportFromTwoThreads);
        ASSERT_EQ(Core::CallScript(state, 0, 0), 0);
        Core::ReportRefusal("between calls", "c");
        EXPECT_EQ(g_gateLines, std::vector<std::string>{"refused on the script's thread: a"});
        std::vector<std::string> expected = {"refused on another thread: b", "refused between calls: c"};
        if (passes)
            expected.insert(expected.begin(), "refused on the script's thread: a");
        EXPECT_EQ(log.lines, expected);
    }
    lua_close(state);
    Core::SetScriptLineGate(nullptr);
    Core::ResetProcessState();
}

namespace {

// It outlives every block charged to it: the process's.
TestSupport::RefusingLedger g_refusingLedger;

} // namespace

// A fallback's report whose memory runs out on the way (each block refused in turn) is made the next
// time the file is asked for: the file is noted as reported only with its line.
TEST(CoreError, AFallbackReportRefusedForMemoryIsMadeTheNextTime)
{
    int lines = 0;
    for (std::size_t k = 0;; ++k) {
        SCOPED_TRACE(k);
        Core::ResetProcessState();
        lines = 0;
        Core::SetErrorReporter([&lines](std::string_view) { ++lines; });
        g_refusingLedger.Arm(k);
        try {
            const Core::ChargeAllocations charged(&g_refusingLedger);
            Core::ReportResourceFallback("Resources/Sounds/Click.wav", "the sound cannot be opened");
        } catch (const std::bad_alloc&) {
        }
        const bool refused = g_refusingLedger.GetAsked() > k;
        Core::ReportResourceFallback("Resources/Sounds/Click.wav", "the sound cannot be opened");
        EXPECT_EQ(lines, 1);
        Core::SetErrorReporter(nullptr);
        if (!refused)
            break;
    }
    Core::ResetProcessState();
}
