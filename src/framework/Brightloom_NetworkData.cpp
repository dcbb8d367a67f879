/*
 * Encodes and decodes length-prefixed strings; both functions return the file they were given, so
 * calls can be chained.
 */
#include "framework/Brightloom_NetworkData.h"

#include "core/Core_File.h"

namespace Brightloom {

Core::File& WriteNetworkString(Core::File& file, std::string_view text)
{
    file.WriteInt32(static_cast<std::int32_t>(text.size()));
    if (!text.empty())
        file.Write(text.data(), static_cast<int>(text.size()));
    return file;
}

Core::File& ReadNetworkString(Core::File& file, std::string& target, std::int32_t maximumLength)
{
    std::int32_t length = 0;
    if (!file.ReadCount(length, 1, maximumLength, "network string length") || length == 0)
        return file;
    // Reading into a local first means a failed read leaves target untouched.
    std::string text(static_cast<std::size_t>(length), '\0');
    if (file.Read(text.data(), length))
        target = std::move(text);
    return file;
}

} // namespace Brightloom
