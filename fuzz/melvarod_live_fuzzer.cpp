// Messages on the live socket, from a technician's socket or a staff
// member's (the first byte says which): each is taken or refused, and what
// comes back is JSON with a type.
#include <boost/json.hpp>

#include "device/outside_text.h"
#include "venue_fixture.h"

using namespace melvaro;

namespace {

// Keeps every message the venue sends to this socket for the checks below; Close does nothing, so
// the socket stays open across inputs.
struct Client final : venue::LiveClient {
    std::vector<std::string> got;
    void Send(std::shared_ptr<const std::string> text) override { got.push_back(*text); }
    void Close() override {}
};

// Opens one live socket for the technician's session and one for staff's, with a matching host and
// origin.
struct Sockets {
    Sockets() {
        for (auto [client, cookie] : {std::pair{&tech, fixture.tech}, {&staff, fixture.staff}}) {
            venue::HttpRequest upgrade;
            upgrade.method = "GET";
            upgrade.target = "/api/live";
            upgrade.cookie = cookie;
            upgrade.host = "venue:8080";
            upgrade.origin = "http://venue:8080";
            upgrade.peer = fuzz::VenueFixture::kPeer;
            venue::Venue::LiveSession session;
            // The upgrade must succeed (a false result), or the run aborts before any input.
            MELVARO_FUZZ_CHECK(!fixture.venue->AcceptLive(upgrade, false, session));
            fixture.venue->LiveOpened(*client, session);
        }
    }
    fuzz::VenueFixture fixture;
    Client tech, staff;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once, so state left behind by one input carries into the next.
    static Sockets sockets;
    if (size == 0) {
        return 0;
    }
    // An odd first byte sends the message as staff, and an even one sends it as the technician.
    Client& client = data[0] & 1 ? sockets.staff : sockets.tech;
    client.got.clear();
    sockets.fixture.venue->LiveMessage(client, fuzz::Text(data + 1, size - 1));
    // Posted work runs before the checks, so replies sent from it are checked too.
    sockets.fixture.loop.RunPosted();
    for (const std::string& message : client.got) {
        MELVARO_FUZZ_CHECK(!FirstInvalidUtf8(message));
        boost::system::error_code error;
        const boost::json::value value = boost::json::parse(message, error);
        MELVARO_FUZZ_CHECK(!error && value.is_object());
        MELVARO_FUZZ_CHECK(value.as_object().contains("type"));
    }
    return 0;
}
