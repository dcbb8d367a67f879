// Whole frames as a peer puts them on the wire, for the network tests.
#pragma once

#include "network/Network_Frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NetworkTest {

// A frame of `kind` carrying `payload`: its header, then the payload's bytes.
inline std::vector<std::uint8_t> Frame(std::int32_t kind, const std::string& payload)
{
    std::vector<std::uint8_t> bytes(payload.size() + Network::kHeaderLength);
    Network::WriteMessage(bytes.data(), kind, payload.data(), static_cast<int>(payload.size()));
    return bytes;
}

} // namespace NetworkTest
