/*
 * Builds IPv4 socket addresses from a host text and a port, compares them and turns them back into
 * text. FillAddress does the work for the constructor that takes a host, trying the dotted form
 * first and a name lookup second.
 */
#include "network/Network_Address.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace Network {

NetAddress::NetAddress()
{
    address.sin_family = AF_INET;
}

NetAddress::NetAddress(const char* host, int port)
{
    FillAddress(host, port, *this);
}

bool NetAddress::SamePortAndHost(const NetAddress& other) const
{
    return address.sin_port == other.address.sin_port && address.sin_addr.s_addr == other.address.sin_addr.s_addr;
}

void NetAddress::SetHostTextFromAddress()
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    hostText = text;
}

void FillAddress(const char* host, int port, NetAddress& record)
{
    std::memset(&record.address, 0, sizeof(record.address));
    record.address.sin_family = AF_INET;
    // Port 8080 stays as it is; 40000 wraps to -25536 and so becomes port 0.
    const auto signedPort = static_cast<std::int16_t>(static_cast<std::uint16_t>(port));
    record.address.sin_port = signedPort > 0 ? htons(static_cast<std::uint16_t>(signedPort)) : 0;
    // Without a host the address stays 0 and hostText keeps its earlier value.
    if (!host)
        return;
    record.hostText = host;
    in_addr_t value = inet_addr(host);
    if (value == INADDR_NONE) {
        // getaddrinfo rather than gethostbyname: the session thread and the owner may resolve at once.
        addrinfo hints{};
        // Restricts the results to IPv4, which the cast to sockaddr_in below relies on.
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
            value = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
            freeaddrinfo(found);
        }
    }
    record.address.sin_addr.s_addr = value == INADDR_NONE ? 0 : value;
}

} // namespace Network
