/*
 * Checks how an address is built from host text and a port, how two addresses compare, and how a
 * broadcast destination is derived. Input that can't be used raises no error: a port out of range
 * becomes 0 and an unknown host becomes the any address, so callers have to look at the stored
 * values.
 */
#include "network/Network_Address.h"
#include "network/Network_Session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace Network;

TEST(NetworkAddress, PortsAboveSignedShortRangeGiveZero)
{
    // 32767 is the largest signed 16-bit value. Anything above it is stored as 0, not wrapped to a
    // negative number, even where it would be a valid port.
    const std::vector<std::pair<int, int>> cases{{3000, 3000}, {32767, 32767}, {32768, 0}, {40000, 0}, {65535, 0}, {0, 0},
        {-5, 0}};
    for (const auto& [given, stored] : cases) {
        NetAddress address("127.0.0.1", given);
        EXPECT_EQ(address.GetPort(), stored) << given;
        EXPECT_EQ(address.address.sin_family, AF_INET);
    }
}

TEST(NetworkAddress, HostTextResolvesOrGivesAnyAddress)
{
    NetAddress dotted("127.0.0.2", 1);
    // inet_addr and s_addr are both in network byte order, so they compare without conversion.
    EXPECT_EQ(dotted.address.sin_addr.s_addr, inet_addr("127.0.0.2"));
    EXPECT_EQ(dotted.hostText, "127.0.0.2");

    NetAddress named("localhost", 1);
    EXPECT_EQ(named.address.sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(named.hostText, "localhost");

    // The .invalid top-level domain is reserved and never names a real host, so the lookup has to
    // fail.
    NetAddress unknown("no-such-host.invalid", 1);
    EXPECT_EQ(unknown.address.sin_addr.s_addr, 0u);

    NetAddress any;
    EXPECT_EQ(any.address.sin_addr.s_addr, 0u);
    EXPECT_EQ(any.GetPort(), 0);
    EXPECT_TRUE(any.hostText.empty());
}

TEST(NetworkAddress, SamePeerComparesPortAndAddressOnly)
{
    NetAddress a("127.0.0.1", 3000);
    // Same port and numeric address as a, but different host text, which the comparison must
    // ignore.
    NetAddress b("localhost", 3000);
    EXPECT_TRUE(a.SamePortAndHost(b));
    EXPECT_FALSE(a.SamePortAndHost(NetAddress("127.0.0.1", 3001)));
    EXPECT_FALSE(a.SamePortAndHost(NetAddress("127.0.0.2", 3000)));
    b.SetHostTextFromAddress();
    EXPECT_EQ(b.hostText, "127.0.0.1");
}

// Pure address arithmetic: nothing is sent here.
TEST(NetworkAddress, BroadcastDestinationByKind)
{
    const NetAddress host("192.168.1.20", 0);
    // Kinds 1 to 3 say how many trailing octets become 255; any other kind tried here gives the
    // all-ones broadcast address.
    const std::vector<std::pair<int, const char*>> cases{
        {1, "192.168.1.255"}, {2, "192.168.255.255"}, {3, "192.255.255.255"}, {0, "255.255.255.255"}, {7, "255.255.255.255"}};
    for (const auto& [kind, expected] : cases) {
        const NetAddress destination = MakeBroadcastDestination(host, kind, 3000);
        EXPECT_EQ(destination.hostText, expected) << kind;
        EXPECT_EQ(destination.GetPort(), 3000);
    }
}
