#include "core/Core_Error.h"

#include "core/Core_ProcessState.h"
#include "core/Core_System.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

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

void WriteLogLine(std::string_view lead, std::string_view what, std::string_view why)
{
    // One write per line, so that lines of two threads do not interleave.
    std::string line(lead);
    line.append(what);
    line.append(": ");
    line.append(why.empty() ? std::string_view("no reason given") : why);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void ReportRefusal(std::string_view what, std::string_view why)
{
    WriteLogLine("refused ", what, why);
}

void ReportResourceFallback(std::string_view file, std::string_view why)
{
    CountFallbackLoad();
    {
        ReportedResources& reported = Reported();
        const std::lock_guard<std::mutex> guard(reported.lock);
        if (!reported.files.emplace(file).second)
            return;
    }
    ReportRefusal(file, why);
}

void ReportWriteFailure(std::string_view what, std::string_view why)
{
    WriteLogLine("cannot write ", what, why);
}

} // namespace Core
