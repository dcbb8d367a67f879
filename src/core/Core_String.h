// The system's string: the standard string with its storage in the size-class pools, plus the
// helpers every subsystem uses (concatenation, "%i" integers, file names of backslash paths)
// and the string form inside files: an int32 length, then the bytes without a terminator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Core_Memory.h"

namespace Core {

class File;

// 16-bit text, one unit per byte of the narrow string (see String::ToWideString).
using WideString = std::basic_string<char16_t, std::char_traits<char16_t>, PoolStlAllocator<char16_t>>;

class String : public std::basic_string<char, std::char_traits<char>, PoolStlAllocator<char>> {
public:
    using Base = std::basic_string<char, std::char_traits<char>, PoolStlAllocator<char>>;
    using Base::Base;

    String() = default;
    String(const Base& other) : Base(other) {}
    String(Base&& other) noexcept : Base(std::move(other)) {}
    explicit String(std::string_view text) : Base(text.data(), text.size()) {}

    // Case-sensitive; an empty suffix always matches, a longer one never does.
    bool EndsWith(std::string_view suffix) const;
    // Removes count characters at position when the string is not empty, count > 0 and the range
    // lies inside the string; otherwise changes nothing.
    String& Erase(int position, int count);
    // From position to the end; empty when position is past the last character.
    String GetSubstringFrom(int position) const;
    // Each byte taken as a signed value and sign-extended, so only ASCII survives.
    WideString ToWideString() const;
};

String ConcatenateStrings(std::string_view a, std::string_view b);
String& AppendString(String& target, std::string_view other);
// Decimal text, as "%i" formats it.
String IntToString(int value);
// The part after the last backslash, or the whole path when it has none.
String GetFileName(std::string_view path);

// An int32 length, then the bytes (nothing more when empty).
File& WriteString(File& file, std::string_view text);
// Reads an int32 length and that many bytes, assigned to target up to the first zero byte.
// A length of 0 leaves target as it was. A negative length, or one longer than the bytes left or
// than File::kMaxStringLength, fails the file before anything is allocated; target is then left as
// it was too.
File& ReadString(File& file, String& target);
// The same with a bound of its own: past `maxLength` the file fails, `what` naming the length.
File& ReadString(File& file, String& target, std::int32_t maxLength, const char* what);

} // namespace Core
