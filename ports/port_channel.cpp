#include "port_channel.h"

#include "port_address.h"

#include <cerrno>

namespace melvaro {

SerialResult PortChannel::Open(const std::string& address) {
    // ser2net takes a moment to let go of its device after a connection ends
    // and turns a new one away meanwhile; so the same address, still
    // connected, is re-opened over the connection it has.
    if (onNetwork_ && address == address_ && network_.Reopen()) {
        return SerialResult::Success();
    }
    Close();
    int error = 0;
    const std::optional<PortAddress> parsed = ParsePortAddress(address, error);
    if (!parsed) {
        return SerialResult::Fail(SerialStatus::NotFound, error);
    }
    // The venue's service holds that room's port; only its client reaches it.
    if (parsed->IsVenueRoom()) {
        return SerialResult::Fail(SerialStatus::NotFound, EPROTONOSUPPORT);
    }
    onNetwork_ = parsed->IsNetwork();
    address_ = address;
    return onNetwork_ ? network_.Open(*parsed) : serial_.Open(parsed->path);
}

void PortChannel::Close() {
    serial_.Close();
    network_.Close();
    onNetwork_ = false;
    address_.clear();
}

bool PortChannel::IsOpen() const {
    return onNetwork_ ? network_.IsOpen() : serial_.IsOpen();
}

int PortChannel::Fd() const {
    return onNetwork_ ? network_.Fd() : serial_.Fd();
}

std::optional<LineSetupFailure> PortChannel::SetLine(const PortLineSettings& line) {
    if (onNetwork_) {
        return network_.SetLine(line);
    }
    termios settings{};
    if (SerialResult got = serial_.GetSettings(settings); !got) {
        return LineSetupFailure{LineSetupStep::ReadSettings, std::move(got)};
    }
    if (SerialResult built = line.ApplyTo(settings); !built) {
        return LineSetupFailure{LineSetupStep::BuildSettings, std::move(built)};
    }
    if (SerialResult set = serial_.SetSettings(settings); !set) {
        return LineSetupFailure{LineSetupStep::ApplySettings, std::move(set)};
    }
    // The device expects RTS up for as long as the port is open.
    if (SerialResult rts = serial_.RaiseRts(); !rts) {
        return LineSetupFailure{LineSetupStep::ApplySettings, std::move(rts)};
    }
    return std::nullopt;
}

SerialResult PortChannel::Purge(PurgeQueues queues) {
    return onNetwork_ ? network_.Purge(queues) : serial_.Purge(queues);
}

SerialReadResult PortChannel::Read(std::span<std::uint8_t> buffer) {
    return onNetwork_ ? network_.Read(buffer) : serial_.Read(buffer);
}

SerialResult PortChannel::Write(std::string_view data, int cancelFd,
                                std::chrono::milliseconds timeout) {
    return onNetwork_ ? network_.Write(data, cancelFd, timeout)
                      : serial_.Write(data, cancelFd, timeout);
}

} // namespace melvaro
