#include <gtest/gtest.h>

#include <cerrno>

#include "ports/port_address.h"
#include "venue_link/venue_address.h"

namespace melvaro::venue_link {
namespace {

// A venue room goes wherever a port address goes, so the ports' parser is
// the one that must know it.
TEST(VenueAddressTest, RoomsAmongPortAddresses) {
    struct Case {
        const char* text;
        int error; // 0: a venue room
        const char* origin;
        const char* room;
    };
    const Case cases[] = {
        {"https://venue.lan:8443/rooms/a", 0, "https://venue.lan:8443", "a"},
        {"HTTPS://Venue.LAN:8443/rooms/A/", 0, "https://venue.lan:8443", "A"},
        {"http://127.0.0.1:8080/rooms/k%C3%A4se", 0, "http://127.0.0.1:8080", "k\xC3\xA4se"},
        {"https://[::1]:8443/rooms/a", 0, "https://[::1]:8443", "a"},
        {"https://venue.lan/rooms/a", 0, "https://venue.lan:443", "a"},
        // A web address without a room is no port of any kind.
        {"http://board:80", EPROTONOSUPPORT, nullptr, nullptr},
        {"https://venue.lan:8443/rooms/", EINVAL, nullptr, nullptr},
        {"https://venue.lan:8443/rooms/a/b", EINVAL, nullptr, nullptr},
        {"https://venue.lan:0/rooms/a", EINVAL, nullptr, nullptr},
        {"https://::1:8443/rooms/a", EINVAL, nullptr, nullptr},
        {"https://ana@venue.lan:8443/rooms/a", EINVAL, nullptr, nullptr},
        {"https://venue.lan:8443/rooms/%zz", EINVAL, nullptr, nullptr},
        {"https://venue.lan:8443/rooms/a%00b", EINVAL, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int error = -1;
        const auto address = ParsePortAddress(c.text, error);
        EXPECT_EQ(error, c.error);
        if (c.error != 0) {
            EXPECT_FALSE(address);
            EXPECT_FALSE(PortAddressProblem(c.text).empty());
            continue;
        }
        ASSERT_TRUE(address);
        EXPECT_TRUE(address->IsVenueRoom());
        // Nothing below the service may take it for a device on the network.
        EXPECT_FALSE(address->IsNetwork());
        EXPECT_EQ(address->room, c.room);
        const auto venue = ParseVenueRoom(c.text);
        ASSERT_TRUE(venue);
        EXPECT_EQ(venue->Origin(), c.origin);
        // What the address names back parses to the same room.
        const auto again = ParseVenueRoom(venue->Text());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->room, venue->room);
        EXPECT_EQ(again->Origin(), venue->Origin());
    }
}

TEST(VenueAddressTest, RoomPathEscapesTheName) {
    const auto venue = ParseVenueRoom("http://127.0.0.1:1/rooms/big%20hall%2F2");
    ASSERT_TRUE(venue);
    EXPECT_EQ(venue->room, "big hall/2");
    EXPECT_EQ(venue->RoomPath(), "/api/rooms/big%20hall%2F2");
}

TEST(VenueAddressTest, OriginForLogin) {
    const auto origin = ParseVenueOrigin("https://Venue.lan:8443/");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->Origin(), "https://venue.lan:8443");
    EXPECT_TRUE(origin->room.empty());
    std::string problem;
    EXPECT_FALSE(ParseVenueOrigin("tcp://venue.lan:8443", &problem));
    EXPECT_FALSE(problem.empty());
}

} // namespace
} // namespace melvaro::venue_link
