#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "line_setup.h"
#include "port_address.h"
#include "port_line_settings.h"
#include "serial_port.h"
#include "serial_result.h"
#include "telnet_codec.h"

namespace melvaro {

// Opening a network port, name resolution and RFC 2217 negotiation included,
// takes at most this long: the window thread waits for it.
inline constexpr std::chrono::milliseconds kNetworkOpenTimeout{2000};
// Closing waits this long at most for the server to end its side (ser2net
// does within milliseconds); the window thread may be the one waiting.
inline constexpr std::chrono::milliseconds kCloseWait{200};

// The socket settings of an established connection to a port server: no
// delay for small commands, keep-alive probes that find a silent board.
void TuneNetworkPortSocket(int fd);

// RFC 2217: the COM-PORT-OPTION commands that set `line` and raise RTS, or
// nothing for a line the option cannot express.
std::optional<std::string> ComPortLineCommands(const PortLineSettings& line);
// Whether the line the server reported back is `line`; nothing while an
// answer is still to come.
std::optional<bool> ComPortLineTaken(const ComPortLine& taken, const PortLineSettings& line);

// A device on the network behind ser2net, raw TCP or RFC 2217, with the same
// calls as SerialPort. Not thread-safe: the owner serialises calls. The
// socket is non-blocking; Fd() is what the owner polls for input.
class NetworkPort {
public:
    NetworkPort() = default;
    ~NetworkPort();
    NetworkPort(const NetworkPort&) = delete;
    NetworkPort& operator=(const NetworkPort&) = delete;

    // Resolves the host, connects and, for RFC 2217, offers the telnet options
    // and waits for the server's answer to the COM-PORT-OPTION, all within
    // `timeout`. A host that does not resolve, a refused or unreachable
    // address and a server that closes at once give NotFound with the
    // system's message.
    SerialResult Open(const PortAddress& address,
                      std::chrono::milliseconds timeout = kNetworkOpenTimeout);
    // Starts over on the open connection as if it were new (a fresh open
    // time, the line to be set again), after throwing away what has arrived.
    // False when the connection has ended meanwhile.
    bool Reopen(std::chrono::milliseconds timeout = kNetworkOpenTimeout);
    // Ends the connection, so the server sees a clean close rather than a
    // reset: data already written still reaches it.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // RFC 2217: sets the line and checks what the server reports back, within
    // what is left of the open time. Raw TCP: the line is ser2net's, nothing to do.
    std::optional<LineSetupFailure> SetLine(const PortLineSettings& line);

    // Input: throws away what has arrived and not been read. Output: nothing
    // can be called back from the network.
    SerialResult Purge(PurgeQueues queues);
    // Reads what is waiting, without blocking, as SerialPort::Read does. Over
    // RFC 2217 only data bytes come out; a read of nothing but negotiation
    // gives count 0. A closed or reset connection is HungUp.
    SerialReadResult Read(std::span<std::uint8_t> buffer);
    // Writes every byte (IACs doubled over RFC 2217), as SerialPort::Write does.
    SerialResult Write(std::string_view data, int cancelFd, std::chrono::milliseconds timeout);

private:
    // Read, also telling how many bytes came off the socket (negotiation included).
    SerialReadResult ReadSome(std::span<std::uint8_t> buffer, std::size_t& received);
    // Reads and drops what has arrived; a failure means the connection has ended.
    SerialResult DiscardInput();
    // After our half-close: drops what comes until the server ends its side
    // too, or `most` has passed.
    void AwaitServerClose(std::chrono::milliseconds most);
    SerialResult SendControl(std::string_view bytes);
    // Reads and decodes what the server sent until `done` holds, the
    // connection ends or the open deadline passes.
    template <class Done> SerialResult AwaitServer(Done done);
    std::chrono::milliseconds TimeLeft() const;

    int fd_ = -1;
    bool telnet_ = false;
    TelnetDecoder decoder_;
    std::chrono::steady_clock::time_point deadline_{};
    std::string encoded_;           // the text being written, IACs doubled
    std::vector<std::uint8_t> raw_; // telnet: bytes as they came from the socket
};

} // namespace melvaro
