#pragma once

#include <memory>
#include <optional>

#include "ctl/port_link.h"
#include "venue_link/venue_client.h"

namespace melvaro::ctl {

// A venue's room through the venue's service, with the token kept for its
// origin (MELVARO_TOKEN first). Each exchange is one request; the service
// paces the device and answers once the device did, or with its reason for
// a refusal (staff limits, quiet hours), which becomes the message.
class VenueRoomLink final : public PortLink {
public:
    VenueRoomLink(venue_link::VenueAddress address, std::chrono::milliseconds timeout);

    const std::string& Label() const override { return label_; }
    bool Open(std::string& error) override;
    ExchangeResult Read() override;
    ExchangeResult Current() override;
    ExchangeResult Write(const ParameterBlock& block) override;
    ExchangeResult Store() override;
    ExchangeResult Live(const ParameterChange& change) override;
    const ParameterBlock& Block() const override { return block_; }

private:
    ExchangeResult Outcome(const venue_link::VenueOutcome& outcome);
    ExchangeResult WithRoom(const venue_link::VenueOutcome& outcome,
                            const venue_link::RoomSnapshot& room);

    venue_link::VenueAddress address_;
    std::string label_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<venue_link::VenueClient> client_;
    ParameterBlock block_{};
};

} // namespace melvaro::ctl
