#include "core/Core_Error.h"

#include <cstdio>
#include <string>

namespace Core {

namespace {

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

void ReportWriteFailure(std::string_view what, std::string_view why)
{
    WriteLogLine("cannot write ", what, why);
}

} // namespace Core
