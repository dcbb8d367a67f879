#include "core/Core_Error.h"

#include "core/Core_ProcessState.h"
#include "core/Core_System.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace Core {

namespace {

// The resource files reported so far: a missing picture asked for by every sprite of a level is
// one line on the log, not one per sprite.
struct ReportedResources {
    std::mutex lock;
    std::set<std::string, std::less<>> files;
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

void WriteToStderr(std::string_view line)
{
    // One write per line, with its newline.
    std::string whole(line);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

void WriteReport(std::string_view lead, std::string_view what, std::string_view why)
{
    std::string line(lead);
    line.append(what);
    line.append(": ");
    line.append(why.empty() ? std::string_view("no reason given") : why);
    WriteLogLine(line);
}

} // namespace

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
    // does, with '/', and a file asked for both ways is one file.
    std::string name(file);
    std::replace(name.begin(), name.end(), '\\', '/');
    {
        ReportedResources& reported = Reported();
        const std::lock_guard<std::mutex> guard(reported.lock);
        if (!reported.files.emplace(name).second)
            return;
    }
    ReportRefusal(name, why);
}

void ReportWriteFailure(std::string_view what, std::string_view why)
{
    WriteReport("cannot write ", what, why);
}

void ReportWriteWarning(std::string_view what, std::string_view why)
{
    std::string line("warning: ");
    line.append(what);
    line.append(" was written, but ");
    line.append(why.empty() ? std::string_view("a later step failed") : why);
    WriteLogLine(line);
}

void ReportScriptError(std::string_view script, std::string_view message)
{
    WriteReport("script error in ", script.empty() ? std::string_view("an unnamed script") : script, message);
}

} // namespace Core
