// The lines the program reports on its log while a LogLines lives; the default reporter is back
// after it.
#pragma once

#include "core/Core_Error.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

class LogLines {
public:
    LogLines()
    {
        Core::SetErrorReporter([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogLines() { Core::SetErrorReporter(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // The lines that hold `part`.
    std::size_t Count(std::string_view part) const
    {
        std::size_t count = 0;
        for (const std::string& line : lines)
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    std::vector<std::string> lines;
};

} // namespace TestSupport
