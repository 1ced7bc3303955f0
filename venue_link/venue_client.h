#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/parameter_block.h"
#include "venue_link/credentials.h"
#include "venue_link/room_snapshot.h"
#include "venue_link/venue_address.h"
#include "venue_link/venue_outcome.h"

namespace melvaro::venue_link {

// One program's HTTP(S) conversation with a venue's service, blocking, on the
// calling thread; the connection is kept between requests. Any thread, one
// at a time. TLS checks the certificate against the system's trust store and
// the host name, or accepts the one whose SHA-256 fingerprint is pinned in
// the credentials.
class VenueClient {
public:
    // `address` gives the service (its room is used by the room calls).
    VenueClient(VenueAddress address, Credentials credentials,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~VenueClient();
    VenueClient(const VenueClient&) = delete;
    VenueClient& operator=(const VenueClient&) = delete;

    const VenueAddress& Address() const { return address_; }

    // Any request; a token goes as "Authorization: Bearer", a session from
    // Login as its cookie.
    VenueOutcome Request(const std::string& method, const std::string& target,
                         const std::string& body = {},
                         const std::string& contentType = "application/json");

    // POST /api/login; the session's cookie is kept for the calls after it.
    VenueOutcome Login(const std::string& user, const std::string& password);
    // POST /api/tokens; the new token in `token`.
    VenueOutcome CreateToken(const std::string& name, std::string& token);

    // The room's calls. Read asks the service to read the device and gives
    // the room as read; Get gives the room as the service holds it.
    VenueOutcome Read(RoomSnapshot& room);
    VenueOutcome Get(RoomSnapshot& room);
    // The whole set written into the device (PUT .../set as text).
    VenueOutcome Write(const ParameterBlock& block);
    VenueOutcome Store();
    // Parameters changed live (PATCH .../parameters), each value a reading
    // as melvaro-ctl takes it ("-10 dB", "#50" for a raw byte).
    VenueOutcome Patch(const std::vector<std::pair<std::string, std::string>>& values);

private:
    class Connection;

    VenueAddress address_;
    Credentials credentials_;
    std::chrono::milliseconds timeout_;
    std::string cookie_;
    std::unique_ptr<Connection> connection_;
};

} // namespace melvaro::venue_link
