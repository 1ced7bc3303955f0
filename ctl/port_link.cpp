/*
 * Chooses how a port named by the user is reached. MakePortLink resolves the name, and when the
 * result parses as a venue room address it gives a VenueRoomLink. Any other port becomes a
 * CableLink, which forwards each PortLink call to a DeviceLink made from the name exactly as the
 * user gave it.
 */
#include "ctl/port_link.h"

#include "ctl/venue_room_link.h"
#include "ports/port_resolver.h"
#include "ports/venue_address.h"

namespace melvaro::ctl {

namespace {

// Keeps PortLink's default Current(), so on a cable that call does a full Read. Live sends only
// the change's key and live byte; the change's offset and stored byte are not used here.
class CableLink final : public PortLink {
public:
    CableLink(std::string port, std::chrono::milliseconds timeout)
        : link_(std::move(port), timeout) {}

    const std::string& Label() const override { return link_.Label(); }
    bool Open(std::string& error) override { return link_.Open(error); }
    ExchangeResult Read() override { return link_.Read(); }
    ExchangeResult Write(const ParameterBlock& block) override { return link_.Write(block); }
    ExchangeResult Store() override { return link_.Store(); }
    ExchangeResult Live(const ParameterChange& change) override {
        return link_.Live(change.key, change.live);
    }
    const ParameterBlock& Block() const override { return link_.Block(); }

private:
    DeviceLink link_;
};

} // namespace

std::unique_ptr<PortLink> MakePortLink(const std::string& port, std::chrono::milliseconds timeout) {
    if (const auto venue = ParseVenueRoom(ResolvePort(port))) {
        return std::make_unique<VenueRoomLink>(*venue, timeout);
    }
    return std::make_unique<CableLink>(port, timeout);
}

} // namespace melvaro::ctl
