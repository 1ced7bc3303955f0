#include "network_port.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "descriptor_write.h"

namespace melvaro {

namespace {

using Clock = std::chrono::steady_clock;

// Any failure of an established connection means the other end is gone.
bool IsSocketHangUp(int error) {
    return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

ssize_t SendSome(int fd, const char* data, std::size_t size) {
    // MSG_NOSIGNAL: a peer that closed must give EPIPE, not kill the program.
    return ::send(fd, data, size, MSG_NOSIGNAL);
}

constexpr DescriptorWriter kSocketWriter{SendSome, IsSocketHangUp};

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

SerialResult NotReached(int error, std::string message = {}) {
    SerialResult result = SerialResult::Fail(SerialStatus::NotFound, error);
    if (!message.empty()) {
        result.message = std::move(message);
    }
    return result;
}

// getaddrinfo() has no time limit of its own, so it runs on a helper thread
// that is left to finish alone when the deadline passes; the state it writes
// is shared, so whoever finishes last frees it.
struct Lookup {
    std::mutex mutex; // guards everything below
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int status = 0;
    int systemError = 0;
    addrinfo* result = nullptr;
};

struct AddressList {
    addrinfo* list = nullptr;
    ~AddressList() {
        if (list != nullptr) {
            ::freeaddrinfo(list);
        }
    }
};

SerialResult Resolve(const PortAddress& address, Clock::time_point deadline, AddressList& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;

    // An address given as numbers needs no lookup and no thread.
    addrinfo numericHints = hints;
    numericHints.ai_flags |= AI_NUMERICHOST;
    if (::getaddrinfo(address.host.c_str(), address.service.c_str(), &numericHints, &out.list) ==
        0) {
        return SerialResult::Success();
    }
    out.list = nullptr;

    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host = address.host, service = address.service, hints] {
            addrinfo* result = nullptr;
            const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
            const int systemError = errno;
            std::lock_guard lock(lookup->mutex);
            if (lookup->abandoned) {
                if (result != nullptr) {
                    ::freeaddrinfo(result);
                }
                return;
            }
            lookup->status = status;
            lookup->systemError = systemError;
            lookup->result = result;
            lookup->finished = true;
            lookup->done.notify_one();
        }).detach();
    } catch (const std::system_error& failure) {
        return NotReached(failure.code().value());
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) {
        lookup->abandoned = true;
        return NotReached(ETIMEDOUT);
    }
    if (lookup->status != 0) {
        if (lookup->status == EAI_SYSTEM) {
            return NotReached(lookup->systemError != 0 ? lookup->systemError : EHOSTUNREACH);
        }
        // The resolver's own words ("Name or service not known").
        return NotReached(EHOSTUNREACH, ::gai_strerror(lookup->status));
    }
    out.list = lookup->result;
    return SerialResult::Success();
}

// Connects to one address before the deadline; the socket or the errno.
int ConnectOne(const addrinfo& entry, Clock::time_point deadline, int& error) {
    const int fd = ::socket(entry.ai_family, entry.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            entry.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, entry.ai_addr, entry.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            ::close(fd);
            return -1;
        }
        pollfd wait{fd, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&wait, 1, MillisecondsUntil(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            error = ready == 0 ? ETIMEDOUT : errno;
            ::close(fd);
            return -1;
        }
        int result = 0;
        socklen_t size = sizeof result;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0 || result != 0) {
            error = result != 0 ? result : errno;
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// RFC 2217 values for a line.
std::optional<std::uint8_t> ParityCode(char parity) {
    switch (parity) {
    case 'N':
    case 'n':
        return telnet::kParityNone;
    case 'O':
    case 'o':
        return telnet::kParityOdd;
    case 'E':
    case 'e':
        return telnet::kParityEven;
    case 'M':
    case 'm':
        return telnet::kParityMark;
    case 'S':
    case 's':
        return telnet::kParitySpace;
    default:
        return std::nullopt;
    }
}

} // namespace

void TuneNetworkPortSocket(int fd) {
    // Commands are a few bytes each and wait for their answer: send at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A board that loses power or network sends nothing, not even a reset;
    // keep-alive probes find it within about half a minute of silence, and
    // the link then reports it like a pulled adapter.
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const int idle = 10, interval = 5, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

std::optional<std::string> ComPortLineCommands(const PortLineSettings& line) {
    termios check{};
    const std::optional<std::uint8_t> parity = ParityCode(line.parity);
    if (!line.ApplyTo(check) || !parity) {
        return std::nullopt;
    }
    const auto baud = static_cast<std::uint32_t>(line.baud);
    const std::uint8_t baudBytes[] = {
        static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
        static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    const std::uint8_t dataSize[] = {static_cast<std::uint8_t>(line.dataBits)};
    const std::uint8_t parityCode[] = {*parity};
    const std::uint8_t stopSize[] = {static_cast<std::uint8_t>(line.stopBits)};
    // The device expects RTS up for as long as the port is open.
    const std::uint8_t rtsOn[] = {telnet::kControlRtsOn};
    std::string commands;
    AppendComPortCommand(telnet::kSetBaudRate, baudBytes, commands);
    AppendComPortCommand(telnet::kSetDataSize, dataSize, commands);
    AppendComPortCommand(telnet::kSetParity, parityCode, commands);
    AppendComPortCommand(telnet::kSetStopSize, stopSize, commands);
    AppendComPortCommand(telnet::kSetControl, rtsOn, commands);
    return commands;
}

std::optional<bool> ComPortLineTaken(const ComPortLine& taken, const PortLineSettings& line) {
    // (The RTS answer is not waited for: ser2net gives none for a line
    // without modem lines.)
    if (!taken.baud || !taken.dataSize || !taken.parity || !taken.stopSize) {
        return std::nullopt;
    }
    return *taken.baud == static_cast<std::uint32_t>(line.baud) &&
           *taken.dataSize == line.dataBits && ParityCode(line.parity) == *taken.parity &&
           *taken.stopSize == line.stopBits;
}

NetworkPort::~NetworkPort() {
    Close();
}

std::chrono::milliseconds NetworkPort::TimeLeft() const {
    return std::chrono::milliseconds(MillisecondsUntil(deadline_));
}

SerialResult NetworkPort::Open(const PortAddress& address, std::chrono::milliseconds timeout) {
    Close();
    deadline_ = Clock::now() + timeout;
    telnet_ = address.kind == PortAddress::Kind::Rfc2217;
    decoder_ = TelnetDecoder();

    AddressList addresses;
    if (SerialResult resolved = Resolve(address, deadline_, addresses); !resolved) {
        return resolved;
    }
    // Every address the name has, in the resolver's order ("localhost" may be
    // ::1 first while the server listens on 127.0.0.1 only).
    int error = EHOSTUNREACH;
    for (const addrinfo* entry = addresses.list; entry != nullptr && fd_ < 0;
         entry = entry->ai_next) {
        fd_ = ConnectOne(*entry, deadline_, error);
    }
    if (fd_ < 0) {
        return NotReached(error);
    }
    TuneNetworkPortSocket(fd_);
    if (!telnet_) {
        return SerialResult::Success();
    }
    if (SerialResult sent = SendControl(TelnetClientGreeting()); !sent) {
        Close();
        return NotReached(sent.error);
    }
    // ser2net answers at once; a server that never does is no RFC 2217 port,
    // which SetLine reports. One that closes now (its device busy) is no port.
    SerialResult answered =
        AwaitServer([this] { return decoder_.ComPortAgreed() || decoder_.ComPortRefused(); });
    if (answered.status == SerialStatus::HungUp) {
        Close();
        return NotReached(answered.error);
    }
    return SerialResult::Success();
}

bool NetworkPort::Reopen(std::chrono::milliseconds timeout) {
    if (fd_ < 0) {
        return false;
    }
    if (!DiscardInput()) {
        Close();
        return false;
    }
    deadline_ = Clock::now() + timeout;
    decoder_.ForgetLine();
    return true;
}

void NetworkPort::Close() {
    if (fd_ < 0) {
        return;
    }
    // Closing with unread input makes the kernel reset the connection, and a
    // reset may drop what was written just before (the farewell text). Input
    // still on its way (the device talking as we close) can arrive after any
    // one look at the socket, so: say we are done sending, then read and drop
    // until the server closes its side too (it has then taken all we sent),
    // for a short while at most.
    DiscardInput();
    ::shutdown(fd_, SHUT_WR);
    AwaitServerClose(kCloseWait);
    ::close(fd_);
    fd_ = -1;
    encoded_.clear();
}

SerialResult NetworkPort::SendControl(std::string_view bytes) {
    return WriteWaitingForRoom(fd_, bytes, -1, std::max(TimeLeft(), std::chrono::milliseconds(1)),
                               kSocketWriter);
}

template <class Done> SerialResult NetworkPort::AwaitServer(Done done) {
    std::uint8_t data[256];
    while (!done()) {
        pollfd wait{fd_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, MillisecondsUntil(deadline_));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SerialResult::Fail(SerialStatus::WaitFailed, errno);
        }
        if (ready == 0) {
            return SerialResult::Fail(SerialStatus::TimedOut, ETIMEDOUT);
        }
        // Data that comes before the line is set is stale: the link purges it anyway.
        SerialReadResult read = Read(data);
        if (!read.result) {
            return read.result;
        }
    }
    return SerialResult::Success();
}

std::optional<LineSetupFailure> NetworkPort::SetLine(const PortLineSettings& line) {
    if (!telnet_) {
        return std::nullopt;
    }
    const std::optional<std::string> commands = ComPortLineCommands(line);
    if (!commands) {
        return LineSetupFailure{LineSetupStep::BuildSettings,
                                SerialResult::Fail(SerialStatus::Failed, EINVAL)};
    }
    if (!decoder_.ComPortAgreed()) {
        // Refused, or never answered within the open time.
        return LineSetupFailure{LineSetupStep::ApplySettings,
                                SerialResult::Fail(SerialStatus::Failed, decoder_.ComPortRefused()
                                                                             ? EOPNOTSUPP
                                                                             : ETIMEDOUT)};
    }
    if (SerialResult sent = SendControl(*commands); !sent) {
        return LineSetupFailure{LineSetupStep::ApplySettings, std::move(sent)};
    }
    // The server answers each setting with the value it took; as with a local
    // line read back after setting, a value not taken is a failure.
    SerialResult answered =
        AwaitServer([&] { return ComPortLineTaken(decoder_.Line(), line).has_value(); });
    if (!answered) {
        return LineSetupFailure{LineSetupStep::ApplySettings, std::move(answered)};
    }
    if (!*ComPortLineTaken(decoder_.Line(), line)) {
        return LineSetupFailure{LineSetupStep::ApplySettings,
                                SerialResult::Fail(SerialStatus::Failed, EINVAL)};
    }
    return std::nullopt;
}

SerialResult NetworkPort::Purge(PurgeQueues queues) {
    if (queues != PurgeQueues::Output) {
        // A hang-up is left for the next read to find and report.
        DiscardInput();
    }
    return SerialResult::Success();
}

void NetworkPort::AwaitServerClose(std::chrono::milliseconds most) {
    const Clock::time_point until = Clock::now() + most;
    std::uint8_t data[512];
    for (;;) {
        pollfd wait{fd_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, MillisecondsUntil(until));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;
        }
        const ssize_t got = ::recv(fd_, data, sizeof data, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return;
        }
    }
}

SerialResult NetworkPort::DiscardInput() {
    // What is there now, not what keeps coming: a peer that never stops
    // talking must not hold the caller here.
    constexpr int kMostChunks = 128;
    std::uint8_t data[512];
    for (int i = 0; i < kMostChunks; ++i) {
        std::size_t received = 0;
        SerialReadResult read = ReadSome(data, received);
        if (!read.result || received == 0) {
            return read.result;
        }
    }
    return SerialResult::Success();
}

SerialReadResult NetworkPort::Read(std::span<std::uint8_t> buffer) {
    std::size_t received = 0;
    return ReadSome(buffer, received);
}

SerialReadResult NetworkPort::ReadSome(std::span<std::uint8_t> buffer, std::size_t& received) {
    SerialReadResult read;
    // Over telnet the bytes go through the decoder, which never gives more
    // data than it takes, into the caller's buffer.
    std::uint8_t* into = buffer.data();
    if (telnet_) {
        raw_.resize(buffer.size());
        into = raw_.data();
    }
    const ssize_t got = ::recv(fd_, into, buffer.size(), MSG_DONTWAIT);
    if (got == 0) {
        read.result = SerialResult::Fail(SerialStatus::HungUp, ECONNRESET);
        return read;
    }
    if (got < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
            return read;
        }
        read.result = SerialResult::Fail(SerialStatus::HungUp, error);
        return read;
    }
    received = static_cast<std::size_t>(got);
    if (!telnet_) {
        read.count = received;
        return read;
    }
    read.count = decoder_.Decode(std::span(raw_.data(), received), buffer.data());
    if (std::string replies = decoder_.TakeReplies(); !replies.empty()) {
        // A few bytes into an idle socket: they fit, and if not the server
        // only misses an answer it can live without.
        [[maybe_unused]] ssize_t sent = SendSome(fd_, replies.data(), replies.size());
    }
    return read;
}

SerialResult NetworkPort::Write(std::string_view data, int cancelFd,
                                std::chrono::milliseconds timeout) {
    if (!telnet_) {
        return WriteWaitingForRoom(fd_, data, cancelFd, timeout, kSocketWriter);
    }
    encoded_.clear();
    AppendTelnetData(data, encoded_);
    return WriteWaitingForRoom(fd_, encoded_, cancelFd, timeout, kSocketWriter);
}

} // namespace melvaro
