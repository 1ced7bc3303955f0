/*
 * Implements PortLink over a venue's service. Open finds credentials for the address's origin and
 * creates a VenueClient, and each exchange then forwards to that client. Every VenueOutcome
 * becomes an ExchangeResult whose message starts with the label. Read and Current also copy the
 * room's parameters into block_, which Block returns. Open must succeed first, since every
 * exchange dereferences client_ without a check.
 */
#include "ctl/venue_room_link.h"

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"
#include "venue_link/token_file.h"

namespace melvaro::ctl {

using venue_link::Credentials;
using venue_link::RoomSnapshot;
using venue_link::TokenFile;
using venue_link::VenueClient;
using venue_link::VenueOutcome;

// label_ is built from address_ after the move; this works because address_ is declared first and
// so is initialised first.
VenueRoomLink::VenueRoomLink(venue_link::VenueAddress address, std::chrono::milliseconds timeout)
    : address_(std::move(address)), label_(address_.Text()), timeout_(timeout) {}

bool VenueRoomLink::Open(std::string& error) {
    TokenFile file(TokenFile::DefaultPath());
    const std::optional<Credentials> credentials =
        venue_link::CredentialsFor(file, address_.Origin());
    if (!credentials) {
        error = label_ + ": no token for " + address_.Origin() +
                ": log in with 'melvaro-ctl login " + address_.Origin() + "' or set MELVARO_TOKEN";
        if (!file.Problem().empty()) {
            error += " (" + file.Problem() + ")";
        }
        return false;
    }
    // The service answers once the device did; its own time-outs bound that,
    // the reply time-out given here is the device's, per frame.
    client_ = std::make_unique<VenueClient>(address_, *credentials,
                                            std::chrono::seconds(30) + timeout_ * 4);
    return true;
}

ExchangeResult VenueRoomLink::Outcome(const VenueOutcome& outcome) {
    ExchangeResult result;
    result.ok = outcome.Ok();
    if (!result.ok) {
        result.message = label_ + ": " + outcome.error;
        // An untrusted certificate fingerprint gets the login command that accepts it; failing
        // that, a 401 advises logging in again, and any other error stands alone.
        if (!outcome.untrustedFingerprint.empty()) {
            result.message += "; if it is the venue's own, accept it with 'melvaro-ctl login " +
                              address_.Origin() + " --accept-fingerprint " +
                              outcome.untrustedFingerprint + "'";
        } else if (outcome.status == 401) {
            result.message += " (log in again: 'melvaro-ctl login " + address_.Origin() + "')";
        }
    }
    return result;
}

ExchangeResult VenueRoomLink::WithRoom(const VenueOutcome& outcome, const RoomSnapshot& room) {
    ExchangeResult result = Outcome(outcome);
    if (!result.ok) {
        return result;
    }
    // A successful reply without a block counts as a failure, and block_ keeps its earlier
    // contents.
    if (!room.block) {
        result.ok = false;
        result.message = label_ + ": the service sent the room without its parameters";
        return result;
    }
    block_ = *room.block;
    return result;
}

ExchangeResult VenueRoomLink::Read() {
    RoomSnapshot room;
    const VenueOutcome outcome = client_->Read(room);
    return WithRoom(outcome, room);
}

ExchangeResult VenueRoomLink::Current() {
    RoomSnapshot room;
    const VenueOutcome outcome = client_->Get(room);
    // A successful request for a room that is not "online" yields only the state message, and
    // block_ is not updated.
    if (outcome.Ok() && room.state != "online") {
        ExchangeResult result;
        result.message = label_ + ": the room is " + room.state +
                         (room.error.empty() ? "" : " (" + room.error + ")");
        return result;
    }
    return WithRoom(outcome, room);
}

ExchangeResult VenueRoomLink::Write(const ParameterBlock& block) {
    return Outcome(client_->Write(block));
}

ExchangeResult VenueRoomLink::Store() {
    return Outcome(client_->Store());
}

ExchangeResult VenueRoomLink::Live(const ParameterChange& change) {
    const Field field = FieldAtOffset(change.offset).field;
    // The change is sent as one pair of name and reading text, the same text a reading shows,
    // rather than the raw byte.
    return Outcome(client_->Patch(
        {{ParameterName(change.offset), ReadingText(ReadingOf(field, change.byte))}}));
}

} // namespace melvaro::ctl
