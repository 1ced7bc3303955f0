#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ctl/device_link.h"
#include "device/parameter_block.h"

namespace melvaro::ctl {

// One parameter changed live: its byte in the block and what goes on the
// line for it.
struct ParameterChange {
    std::size_t offset = 0;
    std::uint8_t byte = 0; // the stored value
    std::string key;       // the live command's key
    std::uint8_t live = 0; // the live command's value byte
};

// What the commands do with a device, whichever way it is reached: on a
// cable (or ser2net) through a DeviceLink, or a venue's room through the
// venue's service. The same messages name the port first.
class PortLink {
public:
    virtual ~PortLink() = default;

    virtual const std::string& Label() const = 0;
    virtual bool Open(std::string& error) = 0;
    // Read leaves the device's set in Block().
    virtual ExchangeResult Read() = 0;
    // What the device is known to hold without reading it all again: a venue
    // room's set as its service holds it; on a cable, a read.
    virtual ExchangeResult Current() { return Read(); }
    virtual ExchangeResult Write(const ParameterBlock& block) = 0;
    virtual ExchangeResult Store() = 0;
    virtual ExchangeResult Live(const ParameterChange& change) = 0;
    virtual const ParameterBlock& Block() const = 0;
};

// The link for a port as the user names it (COMn, a device path, a network
// port or a venue room's address).
std::unique_ptr<PortLink> MakePortLink(const std::string& port, std::chrono::milliseconds timeout);

} // namespace melvaro::ctl
