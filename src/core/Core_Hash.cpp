/*
 * Each write continues from the stored hash, so a stream split across writes hashes as one.
 */
#include "core/Core_Hash.h"

namespace Core {

std::uint64_t Fnv1a64(const void* data, std::size_t size, std::uint64_t hash)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

void HashFile::Write(const void* data, int count)
{
    // A negative count would become a huge size in the cast below.
    if (count <= 0)
        return;
    m_hash = Fnv1a64(data, static_cast<std::size_t>(count), m_hash);
    CountWritten(count);
}

} // namespace Core
