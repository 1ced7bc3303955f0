#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "line_setup.h"
#include "network_port.h"
#include "port_line_settings.h"
#include "serial_port.h"

namespace melvaro {

// The port under the link, whatever a resolved COM name stands for: a serial
// line (a device path) or a device behind ser2net (tcp:// or rfc2217://,
// port_address.h). This is the one place that tells them apart; the link, the
// desktop program and the command line only pass the resolved text here. Not
// thread-safe: the owner serialises calls, as for SerialPort.
class PortChannel {
public:
    // Opens what `address` names, closing what was open before; a device on
    // the network that is open already under that address keeps its
    // connection. A malformed network address is NotFound, like a path that
    // does not exist.
    SerialResult Open(const std::string& address);
    void Close();
    bool IsOpen() const;
    // What to poll for input and hang-up.
    int Fd() const;

    // Sets the line format and raises RTS (for a raw TCP port the line is
    // ser2net's and this does nothing).
    std::optional<LineSetupFailure> SetLine(const PortLineSettings& line);
    SerialResult Purge(PurgeQueues queues);
    SerialReadResult Read(std::span<std::uint8_t> buffer);
    SerialResult Write(std::string_view data, int cancelFd, std::chrono::milliseconds timeout);

private:
    SerialPort serial_;
    NetworkPort network_;
    bool onNetwork_ = false;
    std::string address_; // what is open, as given to Open
};

} // namespace melvaro
