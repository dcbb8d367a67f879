// Numbers from and to raw bytes: the one place multi-byte values are put together and taken apart.
// Saves, sound files, fonts and icons store them little-endian; PNG chunk lengths are big-endian.
// The callers check that the bytes are there before asking; the Append forms grow the buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace Core {

// count bytes (at most 8), least significant first.
inline std::uint64_t LoadLittleEndian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

inline void StoreLittleEndian(std::uint64_t value, std::uint8_t* bytes, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// count bytes (at most 8) added at the end of bytes, least significant first.
inline void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void AppendLittleEndian32(std::vector<std::uint8_t>& bytes, std::int32_t value)
{
    AppendLittleEndian(bytes, static_cast<std::uint32_t>(value), 4);
}

inline void StoreLittleEndian32(std::int32_t value, std::uint8_t* bytes)
{
    StoreLittleEndian(static_cast<std::uint32_t>(value), bytes, 4);
}

inline std::uint16_t LoadLittleEndian16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(LoadLittleEndian(bytes, 2));
}

inline std::uint32_t LoadLittleEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(LoadLittleEndian(bytes, 4));
}

// The two's-complement 32-bit value, as the saves and the wire carry signed numbers.
inline std::int32_t LoadLittleEndianInt32(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>(LoadLittleEndian32(bytes));
}

// Most significant first.
inline std::uint32_t LoadBigEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

} // namespace Core
