// The round trip the object fuzz targets hold every accepted object to: read by class name, saved,
// read again and saved again to the same bytes. A copy that cannot be read back, or that saves to
// other bytes, aborts the run.
#pragma once

#include "core/Core_File.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace FuzzTest {

inline std::vector<std::uint8_t> SavedBytes(Core::Object* object)
{
    Core::MemoryFile file;
    file.WriteObject(object);
    return std::vector<std::uint8_t>(file.GetBuffer().GetData(), file.GetBuffer().GetData() + file.GetBuffer().GetSize());
}

// Runs then(object, copy) on what the bytes gave and its reloaded copy, while the files that made
// them (and hold what they made) still exist; refused bytes run nothing.
template <typename T, typename Then>
void RoundTrip(const std::uint8_t* data, std::size_t size, Then then)
{
    Core::MemoryFile file(data, static_cast<int>(size));
    Core::Ptr<T> object(file.ReadObject<T>());
    if (file.HasFailed() || !object)
        return;
    const std::vector<std::uint8_t> first = SavedBytes(object.Get());
    Core::MemoryFile again(first.data(), static_cast<int>(first.size()));
    Core::Ptr<T> copy(again.ReadObject<T>());
    if (again.HasFailed() || !copy)
        std::abort();
    if (SavedBytes(copy.Get()) != first)
        std::abort();
    then(*object, *copy);
}

} // namespace FuzzTest
