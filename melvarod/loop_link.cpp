#include "melvarod/loop_link.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <poll.h>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <type_traits>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "link/link_error_text.h"
#include "link/link_messages.h"
#include "ports/descriptor_write.h"
#include "ports/network_port.h"
#include "ports/port_address.h"
#include "ports/port_channel.h"
#include "ports/port_line_settings.h"
#include "ports/port_resolver.h"
#include "ports/system_error_text.h"
#include "ports/telnet_codec.h"

namespace melvaro::venue {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;
using OpenDone = std::function<void(LinkOpenError)>;

// The line every front end speaks, and room for the longest text (the
// 103-byte bulk write), as the program's link has it.
const PortLineSettings kLine{9600, 'N', 8, 2};
constexpr std::size_t kBufferSize = 512;

// Reads taken from one port in one turn of the loop before the other rooms
// get theirs; a device talks at 9600 baud, so this is only ever reached by a
// peer that floods.
constexpr int kChunksPerTurn = 16;
// What a closing port may take to send its last text; then it is closed as it is.
constexpr std::chrono::milliseconds kCloseLimit{2000};
// A serial line sends about a byte a millisecond at 9600 baud (8N2 is 11
// bits); a tty closed with output queued makes close() wait for it, so the
// queue is given that long first.
constexpr std::chrono::microseconds kByteTime{1200};
constexpr std::chrono::milliseconds kDrainSlack{10};

SerialResult NotReached(int error, std::string message = {}) {
    SerialResult result = SerialResult::Fail(SerialStatus::NotFound, error);
    if (!message.empty()) {
        result.message = std::move(message);
    }
    return result;
}

ssize_t SendSome(int fd, const char* data, std::size_t size) {
    // MSG_NOSIGNAL: a peer that closed must give EPIPE, not end the service.
    return ::send(fd, data, size, MSG_NOSIGNAL);
}

bool IsSocketHangUp(int error) {
    return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

constexpr DescriptorWriter kSocketWriter{SendSome, IsSocketHangUp};

bool IsSerialHangUp(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE;
}

// One opening of one port and everything that follows until it is closed.
// Its handlers hold it, so it outlives the link that made it for as long as
// the loop still has work of its own for it (a last text, a clean end).
class Port final : public std::enable_shared_from_this<Port> {
public:
    Port(asio::io_context& io, std::string address, int portNumber)
        : io_(io), stream_(io), socket_(io), resolver_(io), timer_(io),
          address_(std::move(address)), portNumber_(portNumber) {}

    ~Port() {
        if (stream_.is_open()) {
            stream_.release(); // the channel closes it
        }
    }

    const std::string& Address() const { return address_; }
    bool IsUsable() const { return stage_ == Stage::Open; }
    // Open on the network: a new open of the same address goes over this
    // connection, since ser2net turns a new one away for a moment after one ends.
    bool Reusable(const std::string& address) const {
        return stage_ == Stage::Open && parsed_.IsNetwork() && address == address_;
    }

    void Open(LinkOwner& owner, LinkErrorSink& sink, OpenDone done) {
        Attach(owner, sink, std::move(done));
        asio::post(io_, [self = shared_from_this()] { self->Begin(); });
    }

    void Reopen(LinkOwner& owner, LinkErrorSink& sink, OpenDone done, int portNumber) {
        Attach(owner, sink, std::move(done));
        portNumber_ = portNumber;
        asio::post(io_, [self = shared_from_this()] { self->BeginAgain(); });
    }

    bool StartWatching() {
        if (stage_ != Stage::Open) {
            return false;
        }
        if (watching_) {
            return true;
        }
        // Whatever came while nobody watched is stale.
        PurgeInput(PurgeQueues::Both);
        watching_ = true;
        ArmRead();
        return true;
    }

    bool Write(std::string_view text) {
        if (stage_ != Stage::Open || text.size() > kBufferSize - 1) {
            return false;
        }
        pending_.assign(text.data(), text.size());
        hasPending_ = true;
        SendNext();
        return true;
    }

    // The link lets go of the port. `sendQueued`: a text still queued goes
    // out first (the farewell); otherwise only one already going out is finished.
    void Close(bool sendQueued) {
        owner_ = nullptr;
        sink_ = nullptr;
        done_ = nullptr;
        awaitUntil_ = nullptr;
        awaitThen_ = nullptr;
        stop_.request_stop();
        watching_ = false;
        if (!sendQueued) {
            hasPending_ = false;
        }
        // A network connection is always ended cleanly. A tty is let go of
        // at once when the link opens again: its lock would turn the next
        // open of the same device away.
        if (stage_ != Stage::Open || !(sendQueued || parsed_.IsNetwork())) {
            Shut();
            return;
        }
        if (io_.stopped()) {
            CloseWithoutLoop();
            return;
        }
        stage_ = Stage::Closing;
        ArmTimer(kCloseLimit, [this] { Shut(); });
        SendNext(); // ends the connection once nothing is left to send
    }

private:
    enum class Stage { Idle, Opening, Open, Lost, Closing, Closed };

    void Attach(LinkOwner& owner, LinkErrorSink& sink, OpenDone done) {
        owner_ = &owner;
        sink_ = &sink;
        done_ = std::move(done);
        stop_ = std::stop_source();
        watching_ = false;
        hasPending_ = false;
        stage_ = Stage::Opening;
        result_ = {};
        result_.path = address_;
    }

    // ---- opening ----------------------------------------------------------

    void Begin() {
        if (stage_ != Stage::Opening) {
            return;
        }
        if (address_.empty()) {
            FailOpen(SerialResult::Fail(SerialStatus::InvalidPort, EINVAL));
            return;
        }
        int error = 0;
        std::optional<PortAddress> parsed = ParsePortAddress(address_, error);
        if (!parsed) {
            FailOpen(SerialResult::Fail(SerialStatus::NotFound, error));
            return;
        }
        parsed_ = std::move(*parsed);
        if (parsed_.IsNetwork()) {
            BeginNetwork();
        } else {
            OpenDevice();
        }
    }

    void OpenDevice() {
        // Opening and setting up a local line is quick and never blocks.
        if (SerialResult opened = channel_.Open(address_); !opened) {
            if (opened.status == SerialStatus::PermissionDenied) {
                Report(LinkProblemKind::OpenDenied, opened.error, opened.message);
            }
            FailOpen(std::move(opened));
            return;
        }
        std::optional<LineSetupFailure> failure = channel_.SetLine(kLine);
        if (failure && failure->result.status == SerialStatus::HungUp) {
            FailOpen(NotReached(failure->result.error, failure->result.message));
            return;
        }
        ErrorCode code;
        stream_.assign(channel_.Fd(), code);
        if (code) {
            FailOpen(SerialResult::Fail(SerialStatus::Failed, code.value()));
            return;
        }
        if (failure) {
            OpenedButNotSetUp(LinkProblemKindOf(failure->step), std::move(failure->result));
        } else {
            Opened();
        }
    }

    void BeginNetwork() {
        telnet_ = parsed_.kind == PortAddress::Kind::Rfc2217;
        decoder_ = TelnetDecoder();
        control_.clear();
        StartDeadline();
        // An address given as numbers needs no look-up.
        ErrorCode code;
        const asio::ip::address numeric = asio::ip::make_address(parsed_.host, code);
        if (!code) {
            const auto port = static_cast<unsigned short>(std::stoi(parsed_.service));
            Connect(std::array{tcp::endpoint(numeric, port)});
            return;
        }
        phase_ = Phase::Resolving;
        resolver_.async_resolve(
            parsed_.host, parsed_.service, tcp::resolver::numeric_service,
            [self = shared_from_this()](const ErrorCode& error, tcp::resolver::results_type found) {
                if (self->stage_ != Stage::Opening || self->phase_ != Phase::Resolving) {
                    return;
                }
                if (error) {
                    if (error.category() == asio::error::get_system_category()) {
                        self->FailOpen(NotReached(error.value()));
                    } else {
                        // The resolver's own words ("Host not found").
                        self->FailOpen(NotReached(EHOSTUNREACH, error.message()));
                    }
                    return;
                }
                self->Connect(found);
            });
    }

    // Every address the name has, in the resolver's order ("localhost" may be
    // ::1 first while the server listens on 127.0.0.1 only).
    template <class Endpoints> void Connect(const Endpoints& endpoints) {
        phase_ = Phase::Connecting;
        asio::async_connect(socket_, endpoints,
                            [self = shared_from_this()](const ErrorCode& error, const auto&) {
                                self->Connected(error);
                            });
    }

    void Connected(const ErrorCode& error) {
        if (stage_ != Stage::Opening || phase_ != Phase::Connecting) {
            return;
        }
        if (error) {
            FailOpen(NotReached(error.value()));
            return;
        }
        TuneNetworkPortSocket(socket_.native_handle());
        if (!telnet_) {
            Opened();
            return;
        }
        phase_ = Phase::Greeting;
        control_ += TelnetClientGreeting();
        SendNext();
        // ser2net answers at once; a server that never does is no RFC 2217
        // port, which setting the line reports. One that closes now (its
        // device busy) is no port.
        Await([this] { return decoder_.ComPortAgreed() || decoder_.ComPortRefused(); },
              [this](SerialResult answered) {
                  if (answered.status == SerialStatus::HungUp) {
                      FailOpen(NotReached(answered.error));
                      return;
                  }
                  SetLine();
              });
    }

    // Over the connection that is open already: starts over as if it were new.
    void BeginAgain() {
        if (stage_ != Stage::Opening) {
            return;
        }
        if (!DiscardInput()) {
            // It ended meanwhile: a fresh connection.
            CloseNow();
            BeginNetwork();
            return;
        }
        StartDeadline();
        decoder_.ForgetLine();
        if (telnet_) {
            SetLine();
        } else {
            Opened();
        }
    }

    void SetLine() {
        phase_ = Phase::SettingLine;
        const std::optional<std::string> commands = ComPortLineCommands(kLine);
        if (!commands) {
            OpenedButNotSetUp(LinkProblemKind::BuildSettings,
                              SerialResult::Fail(SerialStatus::Failed, EINVAL));
            return;
        }
        if (!decoder_.ComPortAgreed()) {
            // Refused, or never answered within the open time.
            OpenedButNotSetUp(LinkProblemKind::ApplySettings,
                              SerialResult::Fail(SerialStatus::Failed, decoder_.ComPortRefused()
                                                                           ? EOPNOTSUPP
                                                                           : ETIMEDOUT));
            return;
        }
        control_ += *commands;
        SendNext();
        // The server answers each setting with the value it took; a value not
        // taken is a failure, as for a local line read back after setting.
        Await([this] { return ComPortLineTaken(decoder_.Line(), kLine).has_value(); },
              [this](SerialResult answered) {
                  constexpr LinkProblemKind kind = LinkProblemKind::ApplySettings;
                  if (answered.status == SerialStatus::HungUp) {
                      // Gone while being set up: no port, as if it had not opened.
                      FailOpen(NotReached(answered.error, answered.message));
                  } else if (!answered) {
                      OpenedButNotSetUp(kind, std::move(answered));
                  } else if (!*ComPortLineTaken(decoder_.Line(), kLine)) {
                      OpenedButNotSetUp(kind, SerialResult::Fail(SerialStatus::Failed, EINVAL));
                  } else {
                      Opened();
                  }
              });
    }

    void StartDeadline() {
        ArmTimer(kNetworkOpenTimeout, [this] { DeadlinePassed(); });
        deadline_ = Clock::now() + kNetworkOpenTimeout;
    }

    void DeadlinePassed() {
        if (stage_ != Stage::Opening) {
            return;
        }
        if (phase_ == Phase::Resolving || phase_ == Phase::Connecting) {
            FailOpen(NotReached(ETIMEDOUT));
        } else if (awaitThen_) {
            EndAwait(SerialResult::Fail(SerialStatus::TimedOut, ETIMEDOUT));
        }
    }

    void Opened() {
        stage_ = Stage::Open;
        phase_ = Phase::None;
        DisarmTimer();
        // Whatever the line held before it was ours is stale.
        PurgeInput(PurgeQueues::Both);
        Finish();
    }

    // The port is open but its line is not as asked: the problem is
    // reported, and the port stays open (as the program's link has it).
    void OpenedButNotSetUp(LinkProblemKind kind, SerialResult failure) {
        result_.status = failure.status;
        result_.error = failure.error;
        result_.message = failure.message;
        result_.operation = std::string(LinkOperationName(kind));
        stage_ = Stage::Open;
        phase_ = Phase::None;
        DisarmTimer();
        PurgeInput(PurgeQueues::Both);
        ReportError(kind, failure.error);
        if (stage_ == Stage::Open) {
            Finish();
        }
    }

    void FailOpen(SerialResult failure) {
        result_.status = failure.status;
        result_.error = failure.error;
        result_.message = std::move(failure.message);
        Shut();
        Finish();
    }

    void Finish() {
        OpenDone done = std::exchange(done_, nullptr);
        if (done) {
            done(result_);
        }
    }

    // Reads the server's negotiation until `until` holds, the connection
    // ends or the open's time is up; then `then` with how it went.
    void Await(std::function<bool()> until, std::function<void(SerialResult)> then) {
        awaitUntil_ = std::move(until);
        awaitThen_ = std::move(then);
        if (awaitUntil_()) {
            EndAwait(SerialResult::Success());
        } else if (Clock::now() >= deadline_) {
            EndAwait(SerialResult::Fail(SerialStatus::TimedOut, ETIMEDOUT));
        } else {
            ArmRead();
        }
    }

    void AwaitStep() {
        for (;;) {
            std::array<std::uint8_t, 256> data{};
            std::size_t received = 0;
            // Data that comes before the line is set is stale.
            SerialReadResult read = ReadSocket(data, received);
            if (!read.result) {
                EndAwait(std::move(read.result));
                return;
            }
            if (received == 0) {
                break;
            }
        }
        if (awaitUntil_()) {
            EndAwait(SerialResult::Success());
        } else {
            ArmRead(false);
        }
    }

    void EndAwait(SerialResult result) {
        awaitUntil_ = nullptr;
        std::function<void(SerialResult)> then = std::exchange(awaitThen_, nullptr);
        then(std::move(result));
    }

    // ---- reading ----------------------------------------------------------

    // One wait for input at a time. The reactor reports readiness as an
    // edge: one that came while nobody waited is not reported again, so
    // input that may be there already is looked at without waiting.
    // `lookFirst` false: the port was just read dry, and whatever comes
    // next is a new edge.
    void ArmRead(bool lookFirst = true) {
        if (readArmed_ || !PortIsOpen()) {
            return;
        }
        readArmed_ = true;
        pollfd now{PortFd(), POLLIN | POLLRDHUP, 0};
        if (lookFirst && ::poll(&now, 1, 0) > 0) {
            asio::post(io_, [self = shared_from_this()] {
                self->readArmed_ = false;
                self->Readable();
            });
            return;
        }
        WithStream([this](auto& stream) {
            using Stream = std::decay_t<decltype(stream)>;
            stream.async_wait(Stream::wait_read,
                              [self = shared_from_this()](const ErrorCode& error) {
                                  self->readArmed_ = false;
                                  if (!error) {
                                      self->Readable();
                                  }
                              });
        });
    }

    void Readable() {
        if (!PortIsOpen()) {
            return;
        }
        if (awaitThen_) {
            AwaitStep();
        } else if (stage_ == Stage::Open && watching_) {
            TakeInput();
        } else if (stage_ == Stage::Closing && draining_) {
            DrainStep();
        }
        // Otherwise nobody wants input now: it waits in the port.
    }

    void TakeInput() {
        std::array<std::uint8_t, 256> chunk{};
        for (int i = 0; i < kChunksPerTurn; ++i) {
            std::size_t received = 0;
            SerialReadResult read = ReadPort(chunk, received);
            if (!read.result) {
                // Hang-up or a port that cannot be read: either way it would
                // stay readable and fail again, so it is given up.
                Lost(LinkProblemKind::Read, read.result.error);
                return;
            }
            if (received == 0) {
                if (i == 0 && HungUpWithoutInput()) {
                    // A pseudo-terminal whose other end closed says so only
                    // as a hang-up event.
                    Lost(LinkProblemKind::Wait, EIO);
                    return;
                }
                ArmRead(false);
                return;
            }
            if (read.count > 0 && owner_ != nullptr) {
                owner_->OnLinkData(std::span<const std::uint8_t>(chunk.data(), read.count),
                                   portNumber_, stop_.get_token());
                if (stage_ != Stage::Open || !watching_) {
                    return; // the owner closed or re-opened the link meanwhile
                }
            }
        }
        ArmRead();
    }

    bool HungUpWithoutInput() {
        pollfd now{PortFd(), POLLIN | POLLRDHUP, 0};
        return ::poll(&now, 1, 0) > 0 && (now.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
    }

    // `received`: bytes that came off the port, telnet negotiation included.
    SerialReadResult ReadPort(std::span<std::uint8_t> buffer, std::size_t& received) {
        if (parsed_.IsNetwork()) {
            return ReadSocket(buffer, received);
        }
        SerialReadResult read = channel_.Read(buffer);
        received = read.count;
        return read;
    }

    SerialReadResult ReadSocket(std::span<std::uint8_t> buffer, std::size_t& received) {
        SerialReadResult read;
        std::uint8_t* into = buffer.data();
        if (telnet_) {
            raw_.resize(buffer.size());
            into = raw_.data();
        }
        const ssize_t got = ::recv(PortFd(), into, buffer.size(), MSG_DONTWAIT);
        if (got == 0) {
            read.result = SerialResult::Fail(SerialStatus::HungUp, ECONNRESET);
            return read;
        }
        if (got < 0) {
            const int error = errno;
            if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
                read.result = SerialResult::Fail(SerialStatus::HungUp, error);
            }
            return read;
        }
        received = static_cast<std::size_t>(got);
        if (!telnet_) {
            read.count = received;
            return read;
        }
        read.count = decoder_.Decode(std::span(raw_.data(), received), buffer.data());
        if (std::string replies = decoder_.TakeReplies(); !replies.empty()) {
            // Between texts, never inside one: an answer must not split a
            // doubled IAC.
            control_ += replies;
            SendNext();
        }
        return read;
    }

    // Throws away what has arrived; false when the connection has ended.
    bool DiscardInput() {
        // What is there now, not what keeps coming: a peer that never stops
        // talking must not hold the loop here.
        constexpr int kMostChunks = 128;
        std::array<std::uint8_t, 512> data{};
        for (int i = 0; i < kMostChunks; ++i) {
            std::size_t received = 0;
            SerialReadResult read = ReadSocket(data, received);
            if (!read.result) {
                return false;
            }
            if (received == 0) {
                break;
            }
        }
        return true;
    }

    void PurgeInput(PurgeQueues queues) {
        if (!PortIsOpen()) {
            return;
        }
        if (parsed_.IsNetwork()) {
            // A hang-up is left for the next read to find and report.
            DiscardInput();
        } else {
            channel_.Purge(queues);
        }
    }

    // The port went away: reported once, closed, no longer watched.
    void Lost(LinkProblemKind kind, int error) {
        if (stage_ != Stage::Open) {
            return;
        }
        stage_ = Stage::Lost;
        watching_ = false;
        hasPending_ = false;
        CloseNow();
        ReportError(kind, error);
        if (owner_ != nullptr) {
            owner_->OnLinkMessage(WM_LINK_LOST, 0, portNumber_, stop_.get_token());
        }
    }

    // ---- writing ----------------------------------------------------------

    // Negotiation answers first, then the queued text; one write at a time.
    void SendNext() {
        if (writing_ || !PortIsOpen()) {
            return;
        }
        if (!control_.empty()) {
            sending_.swap(control_);
            control_.clear();
        } else if (hasPending_) {
            // A reply still waiting from before this command is not an answer to it.
            PurgeInput(PurgeQueues::Input);
            sending_.clear();
            if (telnet_) {
                AppendTelnetData(pending_, sending_);
            } else {
                sending_.swap(pending_);
            }
            pending_.clear();
            hasPending_ = false;
            if (!control_.empty()) {
                // The purge brought negotiation to answer: it goes first.
                sending_.insert(0, control_);
                control_.clear();
            }
        } else {
            if (stage_ == Stage::Closing) {
                EndConnection();
            }
            return;
        }
        writing_ = true;
        WithStream([this](auto& stream) {
            asio::async_write(stream, asio::buffer(sending_),
                              [self = shared_from_this()](const ErrorCode& error, std::size_t) {
                                  self->Sent(error);
                              });
        });
    }

    void Sent(const ErrorCode& error) {
        writing_ = false;
        if (error == asio::error::operation_aborted || !PortIsOpen()) {
            return;
        }
        if (error) {
            if (stage_ == Stage::Closing) {
                Shut();
            } else if (stage_ == Stage::Open) {
                // Any failure of a connection means the other end is gone.
                if (parsed_.IsNetwork() || IsSerialHangUp(error.value())) {
                    Lost(LinkProblemKind::Write, error.value());
                } else {
                    ReportError(LinkProblemKind::Write, error.value());
                }
            }
            // While opening, the read that awaits the server finds the end.
            return;
        }
        SendNext();
    }

    // ---- closing ----------------------------------------------------------

    // Everything is sent: the port is closed without the loop waiting for it.
    void EndConnection() {
        if (!parsed_.IsNetwork()) {
            int queued = 0;
            if (::ioctl(PortFd(), TIOCOUTQ, &queued) != 0 || queued <= 0) {
                Shut();
                return;
            }
            const auto drain =
                std::chrono::duration_cast<std::chrono::milliseconds>(kByteTime * queued) +
                kDrainSlack;
            ArmTimer(std::min(drain, kCloseLimit), [this] { Shut(); });
            return;
        }
        // Closing with unread input makes the kernel reset the connection,
        // and a reset may drop what was written just before (the farewell).
        // So: say we are done sending, then read and drop until the server
        // closes its side too (it has then taken all we sent), for a short
        // while at most.
        DiscardInput();
        ::shutdown(PortFd(), SHUT_WR);
        draining_ = true;
        ArmTimer(kCloseWait, [this] { Shut(); });
        ArmRead();
    }

    // The loop has stopped (the service is ending) and would run no handler
    // that finishes the close: it is done here and now, each step within
    // the time a closing network port is given.
    void CloseWithoutLoop() {
        const int fd = PortFd();
        if (hasPending_) {
            if (!parsed_.IsNetwork()) {
                channel_.Write(pending_, -1, kCloseWait);
            } else {
                std::string encoded;
                if (telnet_) {
                    AppendTelnetData(pending_, encoded);
                } else {
                    encoded = pending_;
                }
                WriteWaitingForRoom(fd, encoded, -1, kCloseWait, kSocketWriter);
            }
            hasPending_ = false;
        }
        if (parsed_.IsNetwork()) {
            DiscardInput();
            ::shutdown(fd, SHUT_WR);
            const Clock::time_point until = Clock::now() + kCloseWait;
            std::array<std::uint8_t, 512> data{};
            for (;;) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
                pollfd wait{fd, POLLIN, 0};
                if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0 ||
                    ::recv(fd, data.data(), data.size(), MSG_DONTWAIT) <= 0) {
                    break;
                }
            }
        }
        Shut();
    }

    void DrainStep() {
        std::array<std::uint8_t, 512> data{};
        for (;;) {
            const ssize_t got = ::recv(PortFd(), data.data(), data.size(), MSG_DONTWAIT);
            if (got > 0) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                ArmRead(false);
                return;
            }
            Shut();
            return;
        }
    }

    // The port's descriptor as asio knows it, whichever kind it is.
    template <class F> void WithStream(F&& use) {
        if (parsed_.IsNetwork()) {
            use(socket_);
        } else {
            use(stream_);
        }
    }
    bool PortIsOpen() const { return parsed_.IsNetwork() ? socket_.is_open() : stream_.is_open(); }
    int PortFd() { return parsed_.IsNetwork() ? socket_.native_handle() : stream_.native_handle(); }

    void Shut() {
        CloseNow();
        stage_ = Stage::Closed;
    }

    // Ends every wait of this port and closes it; handlers still queued find
    // it closed.
    void CloseNow() {
        DisarmTimer();
        resolver_.cancel();
        ErrorCode ignored;
        socket_.close(ignored);
        if (stream_.is_open()) {
            // The channel owns the descriptor and its lock.
            stream_.release();
        }
        channel_.Close();
        draining_ = false;
        awaitUntil_ = nullptr;
        awaitThen_ = nullptr;
    }

    // ---- the one timer ----------------------------------------------------

    // Starting it again replaces the wait; a replaced or disarmed wait never
    // fires, even one whose expiry is already queued.
    void ArmTimer(std::chrono::milliseconds after, std::function<void()> fire) {
        const unsigned generation = ++timerGeneration_;
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this(), generation,
                           fire = std::move(fire)](const ErrorCode& error) {
            if (!error && generation == self->timerGeneration_) {
                fire();
            }
        });
    }

    void DisarmTimer() {
        ++timerGeneration_;
        timer_.cancel();
    }

    void ReportError(LinkProblemKind kind, int error) {
        Report(kind, error, SystemErrorText(error));
    }
    void Report(LinkProblemKind kind, int error, std::string systemText) {
        if (sink_ != nullptr) {
            sink_->Report({kind, error, std::move(systemText), address_, portNumber_});
        }
    }

    enum class Phase { None, Resolving, Connecting, Greeting, SettingLine };

    asio::io_context& io_;
    // The open port as the loop watches it: a tty's descriptor (owned by
    // channel_) or the connection (writes through the socket, which never
    // raises SIGPIPE at a peer gone).
    asio::posix::stream_descriptor stream_;
    tcp::socket socket_;
    tcp::resolver resolver_;
    asio::steady_timer timer_;
    unsigned timerGeneration_ = 0;

    const std::string address_;
    PortAddress parsed_;
    int portNumber_;
    PortChannel channel_; // a tty: opened, locked and set up by the ports library

    Stage stage_ = Stage::Idle;
    Phase phase_ = Phase::None;
    Clock::time_point deadline_{};
    LinkOpenError result_;

    // Who hears of the port; none once the link has let go of it.
    LinkOwner* owner_ = nullptr;
    LinkErrorSink* sink_ = nullptr;
    OpenDone done_;
    std::stop_source stop_;

    bool readArmed_ = false;
    bool watching_ = false;
    bool draining_ = false;
    std::function<bool()> awaitUntil_;
    std::function<void(SerialResult)> awaitThen_;

    bool telnet_ = false;
    TelnetDecoder decoder_;
    std::vector<std::uint8_t> raw_; // telnet: bytes as they came from the socket

    std::string pending_; // the text waiting to be sent
    bool hasPending_ = false;
    std::string control_; // telnet negotiation waiting to be sent
    std::string sending_; // what the write in flight sends
    bool writing_ = false;
};

class LoopLink final : public SessionLink {
public:
    explicit LoopLink(asio::io_context& io) : io_(io) {}
    ~LoopLink() override { Close(); }

    bool OpensSlowly(const std::string&) const override { return false; }

    LinkOpenError Open(const std::string& port, LinkOwner&, LinkErrorSink&) override {
        // Only ever opened from the loop, which must not wait for a port.
        LinkOpenError refused;
        refused.status = SerialStatus::Failed;
        refused.error = EOPNOTSUPP;
        refused.message = SystemErrorText(EOPNOTSUPP);
        refused.path = ResolvePort(port);
        return refused;
    }

    bool OpenAsync(const std::string& port, LinkOwner& owner, LinkErrorSink& sink,
                   std::function<void(LinkOpenError)> done) override {
        std::string address = ResolvePort(port);
        const int portNumber = PortNumberFromName(port).value_or(0);
        if (port_ && port_->Reusable(address)) {
            port_->Reopen(owner, sink, std::move(done), portNumber);
            return true;
        }
        if (port_) {
            port_->Close(false);
        }
        port_ = std::make_shared<Port>(io_, std::move(address), portNumber);
        port_->Open(owner, sink, std::move(done));
        return true;
    }

    bool DeliversOnLoop() const override { return true; }
    bool StartWorker() override { return port_ && port_->StartWatching(); }
    bool WriteText(std::string_view text) override { return port_ && port_->Write(text); }

    void Close() override {
        if (port_) {
            port_->Close(true);
            port_.reset();
        }
    }

    bool IsOpen() const override { return port_ && port_->IsUsable(); }

private:
    asio::io_context& io_;
    std::shared_ptr<Port> port_;
};

} // namespace

std::unique_ptr<SessionLink> MakeLoopLink(asio::io_context& io) {
    return std::make_unique<LoopLink>(io);
}

} // namespace melvaro::venue
