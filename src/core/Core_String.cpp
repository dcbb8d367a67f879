/*
 * Gives the engine's string its helpers: bounds-checked edits, widening, joining, integer
 * formatting, file-name extraction and the length-prefixed form inside files. The short ReadString
 * only supplies a default limit and goes on to the bounded one. That one builds the text in a
 * local string and assigns it to the target after the whole read has succeeded.
 */
#include "core/Core_String.h"

#include <cstdio>
#include <cstring>

#include "core/Core_File.h"

namespace Core {

bool String::EndsWith(std::string_view suffix) const
{
    if (suffix.size() > size())
        return false;
    return std::string_view(*this).substr(size() - suffix.size()) == suffix;
}

String& String::Erase(int position, int count)
{
    if (empty() || count <= 0 || position < 0)
        return *this;
    // Summed in 64 bits because position + count can pass the int range. A range that runs over
    // the end is refused whole, not clipped: in "abcd", position 2 with count 3 gives end 5, past
    // size 4.
    const std::int64_t end = static_cast<std::int64_t>(position) + count;
    if (static_cast<std::size_t>(position) >= size() || end > static_cast<std::int64_t>(size()))
        return *this;
    erase(static_cast<std::size_t>(position), static_cast<std::size_t>(count));
    return *this;
}

String String::GetSubstringFrom(int position) const
{
    if (empty() || position < 0 || static_cast<std::size_t>(position) >= size())
        return String();
    return String(substr(static_cast<std::size_t>(position)));
}

WideString String::ToWideString() const
{
    WideString wide;
    wide.reserve(size());
    // Byte 0xE9 is -23 as a signed char, so it becomes the unit 0xFFE9 and not 0x00E9.
    for (char c : *this)
        wide.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(c))));
    return wide;
}

String ConcatenateStrings(std::string_view a, std::string_view b)
{
    String result;
    result.reserve(a.size() + b.size());
    result.append(a);
    result.append(b);
    return result;
}

String& AppendString(String& target, std::string_view other)
{
    target.append(other);
    return target;
}

String IntToString(int value)
{
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%i", value);
    return String(text, static_cast<std::size_t>(length));
}

String GetFileName(std::string_view path)
{
    // For a path that ends in a backslash, slash + 1 equals the size, which substr accepts, and
    // the name is empty.
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos)
        return String(path);
    return String(path.substr(slash + 1));
}

File& WriteString(File& file, std::string_view text)
{
    file.WriteInt32(static_cast<std::int32_t>(text.size()));
    if (!text.empty())
        file.Write(text.data(), static_cast<int>(text.size()));
    return file;
}

File& ReadString(File& file, String& target)
{
    return ReadString(file, target, File::kMaxStringLength, "string length");
}

File& ReadString(File& file, String& target, std::int32_t maxLength, const char* what)
{
    std::int32_t length = 0;
    if (!file.ReadCount(length, 1, maxLength, what) || length == 0)
        return file;
    String text(static_cast<std::size_t>(length), '\0');
    if (!file.Read(text.data(), length))
        return file;
    // The file has already moved past all the bytes: "ab", a zero and "cd" consume five bytes and
    // give "ab".
    const std::size_t zero = text.find('\0');
    if (zero != String::npos)
        text.resize(zero);
    target = std::move(text);
    return file;
}

} // namespace Core
