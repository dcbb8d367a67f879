#include "core/Core_Error.h"

#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "core/Core_System.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace Core {

namespace {

// The resource files reported so far, by their names as the log shows them: a missing picture
// asked for by every sprite of a level is one line on the log, not one per sprite.
struct ReportedResources {
    std::mutex lock;
    std::set<std::string, std::less<>> files;
    std::size_t nameBytes = 0;
    // Whether the line saying that the table is full has been written.
    bool fullReported = false;
};

ReportedResources& Reported()
{
    static ReportedResources reported;
    return reported;
}

void ForgetReportedResources()
{
    ReportedResources& reported = Reported();
    const std::lock_guard<std::mutex> guard(reported.lock);
    reported.files.clear();
    reported.nameBytes = 0;
    reported.fullReported = false;
}

[[maybe_unused]] const bool g_reportedReset = RegisterStateReset(&ForgetReportedResources);

struct Log {
    std::mutex lock;
    ErrorReporter reporter;
};

Log& TheLog()
{
    static Log log;
    return log;
}

std::atomic<ScriptLineGate> g_scriptLineGate{nullptr};

void WriteToStderr(std::string_view line)
{
    // One write per line, with its newline.
    std::string whole(line);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

// Whether a byte of outside text is written as an escape on the log: the control characters but
// the tab.
bool IsEscapedOnTheLog(char character)
{
    const auto byte = static_cast<unsigned char>(character);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

bool IsUtf8Continuation(char character)
{
    return (static_cast<unsigned char>(character) & 0xC0) == 0x80;
}

// The bytes at the end of text[0, end) that begin a UTF-8 character not whole there (its lead and
// the continuations after it), which a cut at `end` leaves out: 0 when the last character is whole
// or the bytes are no well-formed start of one.
std::size_t SplitCharacterBytes(std::string_view text, std::size_t end)
{
    for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
        const auto byte = static_cast<unsigned char>(text[end - back]);
        if (IsUtf8Continuation(static_cast<char>(byte)))
            continue;
        const std::size_t length = byte >= 0xF8 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return back < length ? back : 0;
    }
    return 0;
}

// A report's line once it has been made: on the thread of a script call it passes the script
// engine's gate first (see SetScriptLineGate).
void WriteReportLine(std::string_view line)
{
    if (IsScriptCallInProgress()) {
        const ScriptLineGate gate = g_scriptLineGate.load(std::memory_order_acquire);
        if (gate && !gate(line))
            return;
    }
    WriteLogLine(line);
}

// Ends a report's line with its reason, quoted (`noReason` when it has none), and writes it.
void WriteWithReason(std::string& line, std::string_view why, std::string_view noReason)
{
    if (why.empty())
        why = noReason;
    AppendLogText(line, why, why.size());
    WriteReportLine(line);
}

// "<lead><what>: <why>", both quoted.
void WriteReport(std::string_view lead, std::string_view what, std::string_view why)
{
    std::string line(lead);
    AppendLogText(line, what, what.size());
    line.append(": ");
    WriteWithReason(line, why, "no reason given");
}

} // namespace

void AppendLogText(std::string& line, std::string_view text, std::size_t wholeSize)
{
    std::size_t room = kLogTextBytes;
    std::size_t shown = 0;
    while (shown < text.size() && room > 0) {
        // The bytes up to the next escape, as they are.
        std::size_t plain = shown;
        while (plain < text.size() && plain - shown < room && !IsEscapedOnTheLog(text[plain]))
            ++plain;
        // A cut (by the room, or at the end of the part of the text given) keeps a character
        // whole: it goes with the rest.
        const bool cut = plain < text.size() ? plain - shown == room : wholeSize > text.size();
        if (cut)
            plain -= std::min(SplitCharacterBytes(text, plain), plain - shown);
        line.append(text.data() + shown, plain - shown);
        room -= plain - shown;
        shown = plain;
        if (shown == text.size() || room == 0 || !IsEscapedOnTheLog(text[shown]))
            break;
        const auto byte = static_cast<unsigned char>(text[shown]);
        char escape[8] = {};
        if (byte == '\n' || byte == '\r')
            std::snprintf(escape, sizeof(escape), "\\%c", byte == '\n' ? 'n' : 'r');
        else
            std::snprintf(escape, sizeof(escape), "\\%03u", static_cast<unsigned>(byte));
        const std::size_t length = std::strlen(escape);
        if (length > room)
            break;
        line.append(escape, length);
        room -= length;
        ++shown;
    }
    if (shown < wholeSize)
        line += " ... (" + std::to_string(wholeSize - shown) + " more bytes)";
}

void SetScriptLineGate(ScriptLineGate gate)
{
    g_scriptLineGate.store(gate, std::memory_order_release);
}

void WriteLogLine(std::string_view line)
{
    Log& log = TheLog();
    const std::lock_guard<std::mutex> guard(log.lock);
    if (log.reporter)
        log.reporter(line);
    else
        WriteToStderr(line);
}

void SetErrorReporter(ErrorReporter reporter)
{
    Log& log = TheLog();
    const std::lock_guard<std::mutex> guard(log.lock);
    log.reporter = std::move(reporter);
}

void ReportRefusal(std::string_view what, std::string_view why)
{
    WriteReport("refused ", what, why);
}

void ReportResourceFallback(std::string_view file, std::string_view why)
{
    CountFallbackLoad();
    // Resource names may be written with either separator; the log names the file as this system
    // does, with '/', and a file asked for both ways is one file. Only the part of the name the
    // log shows is looked at or kept.
    std::string name(file.substr(0, std::min(file.size(), kLogTextBytes)));
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string shown;
    AppendLogText(shown, name, file.size());
    bool full = false;
    {
        ReportedResources& reported = Reported();
        const std::lock_guard<std::mutex> guard(reported.lock);
        if (reported.files.count(shown) != 0)
            return;
        if (reported.files.size() >= kMaxReportedResourceFiles) {
            if (reported.fullReported)
                return;
            reported.fullReported = true;
            full = true;
        } else {
            reported.files.insert(shown);
            reported.nameBytes += shown.size();
        }
    }
    if (full) {
        WriteReportLine("more than " + std::to_string(kMaxReportedResourceFiles) +
                        " resource files refused: further ones are counted, not named");
        return;
    }
    std::string line("refused ");
    line += shown;
    line += ": ";
    WriteWithReason(line, why, "no reason given");
}

std::size_t GetReportedResourceNameBytes()
{
    ReportedResources& reported = Reported();
    const std::lock_guard<std::mutex> guard(reported.lock);
    return reported.nameBytes;
}

void ReportWriteFailure(std::string_view what, std::string_view why)
{
    WriteReport("cannot write ", what, why);
}

void ReportWriteWarning(std::string_view what, std::string_view why)
{
    std::string line("warning: ");
    AppendLogText(line, what, what.size());
    line.append(" was written, but ");
    WriteWithReason(line, why, "a later step failed");
}

void ReportScriptError(std::string_view script, std::string_view message)
{
    WriteReportLine(ScriptErrorLine(script, message));
}

std::string ScriptErrorLine(std::string_view script, std::string_view message)
{
    if (script.empty())
        script = "an unnamed script";
    if (message.empty())
        message = "no reason given";
    std::string line("script error in ");
    AppendLogText(line, script, script.size());
    line.append(": ");
    AppendLogText(line, message, message.size());
    return line;
}

} // namespace Core
