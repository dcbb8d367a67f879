// Peer addresses of the socket engine: an IPv4 socket address plus the text it was made from.
#pragma once

#include "core/Core_String.h"

#include <netinet/in.h>

namespace Network {

struct NetAddress {
    // Family 2 (AF_INET), port and address in network byte order, eight zero bytes.
    sockaddr_in address{};
    // The text the address was made from, or the dotted form of the address.
    Core::String hostText;

    // Any address, port 0.
    NetAddress();
    NetAddress(const char* host, int port);

    // Port and IPv4 address equal; family, padding and text are not compared.
    bool SamePortAndHost(const NetAddress& other) const;
    void SetHostTextFromAddress();

    std::uint16_t GetPort() const { return ntohs(address.sin_port); }
};

// Ports that are not positive as a signed 16-bit value (0, and 32768 to 65535) give port 0. A host
// text that is neither a dotted address nor a name that resolves gives address 0.
void FillAddress(const char* host, int port, NetAddress& address);

} // namespace Network
