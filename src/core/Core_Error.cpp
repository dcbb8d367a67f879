#include "core/Core_Error.h"

#include "core/Core_Memory.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "core/Core_System.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <sys/uio.h>
#include <unistd.h>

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
    // One write per line, with its newline, and nothing allocated: a line may be written where no
    // memory may be asked for (a destructor).
    std::fflush(stderr);
    char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
    iovec* next = parts;
    int left = 2;
    while (left > 0) {
        const ssize_t written = ::writev(STDERR_FILENO, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        auto done = static_cast<std::size_t>(written);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

// A character of outside text as the log writes it: its bytes in the text, whether they are
// written as escapes, and whether they are the well-formed start of a character that the end of
// the text cuts off.
struct LogCharacter {
    std::size_t bytes = 0;
    bool escaped = false;
    bool unfinished = false;
};

// The character at text[at]. A well-formed UTF-8 character (no overlong form, no surrogate,
// nothing past U+10FFFF) is written as it is, but for those that some viewer takes for a line end
// or the start of a command: the control characters other than the tab, the C1 controls (U+0080
// to U+009F) and the line and paragraph separators (U+2028, U+2029). A byte that begins no
// well-formed character is one byte, escaped.
LogCharacter CharacterAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {1, (lead < 0x20 && lead != '\t') || lead == 0x7F, false};
    // The length the lead gives, and the range of the byte after it.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return {1, true, false};
    }
    std::uint32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i == text.size())
            return {1, true, true};
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF))
            return {1, true, false};
        code = (code << 6) | (byte & 0x3Fu);
    }
    return {length, code <= 0x9F || code == 0x2028 || code == 0x2029, false};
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

// Ends a report's line with its reason, quoted (`noReason` when it has none).
void AppendReason(std::string& line, std::string_view why, std::string_view noReason)
{
    if (why.empty())
        why = noReason;
    AppendLogText(line, why, why.size());
}

// The same, and writes it.
void WriteWithReason(std::string& line, std::string_view why, std::string_view noReason)
{
    AppendReason(line, why, noReason);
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

// What AppendLogText appends to: a std::string, or a FixedLogLine.
struct StringSink {
    std::string& line;
    void Add(const char* bytes, std::size_t size) { line.append(bytes, size); }
};

struct FixedSink {
    FixedLogLine& line;
    void Add(const char* bytes, std::size_t size) { line.Append(std::string_view(bytes, size)); }
};

// AppendLogText, into either. Nothing is allocated here but what the sink takes.
template <typename Sink>
void AppendLogTextTo(Sink& out, std::string_view text, std::size_t wholeSize)
{
    std::size_t room = kLogTextBytes;
    std::size_t shown = 0;
    while (shown < text.size()) {
        // The characters up to the next escape, as they are, as many as the room holds whole.
        std::size_t plain = shown;
        LogCharacter next;
        while (plain < text.size()) {
            next = CharacterAt(text, plain);
            if (next.escaped || plain - shown + next.bytes > room)
                break;
            plain += next.bytes;
        }
        out.Add(text.data() + shown, plain - shown);
        room -= plain - shown;
        shown = plain;
        if (shown == text.size() || !next.escaped)
            break;
        // A character the part of the text given ends inside goes with the rest.
        if (next.unfinished && wholeSize > text.size())
            break;
        // Each byte of the character escaped, all of them or none (at most four bytes of four).
        char escape[24] = {};
        std::size_t escaped = 0;
        for (std::size_t i = 0; i < next.bytes; ++i) {
            const auto byte = static_cast<unsigned char>(text[shown + i]);
            if (byte == '\n' || byte == '\r')
                std::snprintf(escape + escaped, sizeof(escape) - escaped, "\\%c", byte == '\n' ? 'n' : 'r');
            else
                std::snprintf(escape + escaped, sizeof(escape) - escaped, "\\%03u", static_cast<unsigned>(byte));
            escaped += std::strlen(escape + escaped);
        }
        if (escaped > room)
            break;
        out.Add(escape, escaped);
        room -= escaped;
        shown += next.bytes;
    }
    if (shown < wholeSize) {
        char cut[64];
        const int size = std::snprintf(cut, sizeof(cut), " ... (%zu more bytes)", wholeSize - shown);
        out.Add(cut, static_cast<std::size_t>(size));
    }
}

// "script error in <script>: <message>", into either.
template <typename Sink>
void AppendScriptErrorLine(Sink& out, std::string_view script, std::string_view message)
{
    if (script.empty())
        script = "an unnamed script";
    if (message.empty())
        message = "no reason given";
    out.Add("script error in ", 16);
    AppendLogTextTo(out, script, script.size());
    out.Add(": ", 2);
    AppendLogTextTo(out, message, message.size());
}

// "refused <what>: <why>", into either.
template <typename Sink>
void AppendRefusalLine(Sink& out, std::string_view what, std::size_t whatWholeSize, std::string_view why)
{
    if (why.empty())
        why = "no reason given";
    out.Add("refused ", 8);
    AppendLogTextTo(out, what, whatWholeSize);
    out.Add(": ", 2);
    AppendLogTextTo(out, why, why.size());
}

} // namespace

void AppendLogText(std::string& line, std::string_view text, std::size_t wholeSize)
{
    StringSink out{line};
    AppendLogTextTo(out, text, wholeSize);
}

FixedLogLine& FixedLogLine::Append(std::string_view words) noexcept
{
    const std::size_t taken = std::min(words.size(), kBytes - m_size);
    std::memcpy(m_bytes + m_size, words.data(), taken);
    m_size += taken;
    return *this;
}

FixedLogLine& FixedLogLine::AppendText(std::string_view text) noexcept
{
    FixedSink out{*this};
    AppendLogTextTo(out, text, text.size());
    return *this;
}

FixedLogLine& FixedLogLine::AppendNumber(unsigned long long number) noexcept
{
    char digits[24];
    const int size = std::snprintf(digits, sizeof(digits), "%llu", number);
    return Append(std::string_view(digits, static_cast<std::size_t>(size)));
}

void MakeScriptErrorLine(FixedLogLine& line, std::string_view script, std::string_view message) noexcept
{
    FixedSink out{line};
    AppendScriptErrorLine(out, script, message);
}

void MakeRefusalLine(FixedLogLine& line, std::string_view what, std::size_t whatWholeSize, std::string_view why) noexcept
{
    FixedSink out{line};
    AppendRefusalLine(out, what, std::max(whatWholeSize, what.size()), why);
}

void SetScriptLineGate(ScriptLineGate gate)
{
    g_scriptLineGate.store(gate, std::memory_order_release);
}

void WriteLogLine(std::string_view line)
{
    Log& log = TheLog();
    const std::lock_guard<std::mutex> guard(log.lock);
    if (log.reporter) {
        // What a reporter keeps of the line is the program's own, never a charge of a script's
        // call, which could refuse it wherever the line is written.
        const ChargeAllocations engineOwn(nullptr);
        log.reporter(line);
    } else {
        WriteToStderr(line);
    }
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
    // Both lines are made before the file is noted as reported: memory that is refused on the way
    // leaves it to be reported the next time.
    std::string line("refused ");
    line += shown;
    line += ": ";
    AppendReason(line, why, "no reason given");
    const std::string fullLine = "more than " + std::to_string(kMaxReportedResourceFiles) +
                                 " resource files refused: further ones are counted, not named";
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
    // The line that the table is full is the program's own, once a run, and quotes nothing of a
    // script: it is written past the gate, whatever the share of the script that asked.
    if (full)
        WriteLogLine(fullLine);
    else
        WriteReportLine(line);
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
    std::string line;
    StringSink out{line};
    AppendScriptErrorLine(out, script, message);
    return line;
}

} // namespace Core
