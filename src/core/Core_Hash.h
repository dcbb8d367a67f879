// A 64-bit FNV-1a hash of bytes, and a write-only File that hashes what is written to it: any
// object's Save run into it gives the hash of its saved form without the form ever being kept.
// Not for security: it tells equal streams from changed ones.
#pragma once

#include "core/Core_File.h"

#include <cstddef>
#include <cstdint>

namespace Core {

constexpr std::uint64_t kFnv1a64Start = 14695981039346656037ull;

// The hash of size bytes at data, continued from hash (kFnv1a64Start for the first bytes).
std::uint64_t Fnv1a64(const void* data, std::size_t size, std::uint64_t hash = kFnv1a64Start);

class HashFile : public WriteOnlyFile {
public:
    HashFile() = default;

    void Write(const void* data, int count) override;

    // The hash of every byte written so far, in order.
    std::uint64_t GetHash() const { return m_hash; }

private:
    std::uint64_t m_hash = kFnv1a64Start;
};

} // namespace Core
