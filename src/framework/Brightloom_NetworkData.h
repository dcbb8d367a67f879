// What game objects carry over the network besides their fields: the network identity of a
// replicated object and the network string encoding (an int32 length and the bytes, no
// terminator).
#pragma once

#include "core/Core_Object.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Core {
class File;
}

namespace Brightloom {

// {object number, owner player id} of a replicated object; the server numbers objects from 1.
class NetObjectID : public Core::Object {
public:
    NetObjectID(std::int32_t ownerPlayerId, std::int32_t objectNumber)
        : m_objectNumber(objectNumber), m_ownerPlayerId(ownerPlayerId)
    {
    }

    const char* GetClassName() const override { return "Brightloom::NetObjectID"; }
    std::size_t GetSize() const override { return sizeof(NetObjectID); }

    std::int32_t GetObjectNumber() const { return m_objectNumber; }
    std::int32_t GetOwnerPlayerId() const { return m_ownerPlayerId; }

private:
    std::int32_t m_objectNumber;
    std::int32_t m_ownerPlayerId;
};

// The longest object or script name a replica carries: as long as the framework's other names
// (players, groups, sessions, levels), far more than any name a game gives its objects.
constexpr std::int32_t kMaxReplicaNameBytes = 255;
// The longest text a replicated text carries: 4 KiB, many times what the titles, labels and
// counters of a level show, and small enough that the texts of every replica a client holds are
// laid out in bounded memory and time. A host that creates one past it is left; an update past it
// is refused and the text kept.
constexpr std::int32_t kMaxReplicaTextBytes = 4096;
// The texts of all the replicas a client holds together: 64 KiB, sixteen texts at the bound or
// thousands of counters, so that the host's texts cost the client a few MiB of glyph cells at
// most, however many replicas it makes. A creation past it leaves the host; an update past it is
// refused and the text kept.
constexpr std::size_t kMaxReplicaTextBytesInAll = 64 * 1024;

Core::File& WriteNetworkString(Core::File& file, std::string_view text);
// A length of 0 leaves target as it was. The length goes through the file's bounded count reader,
// so a negative or oversized one fails the file before anything is allocated.
Core::File& ReadNetworkString(Core::File& file, std::string& target,
                              std::int32_t maximumLength = 16 * 1024 * 1024);

} // namespace Brightloom
