#include "com_port.h"

#include <array>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <system_error>

#include "link/link_error_text.h"
#include "ports/line_setup.h"
#include "ports/port_line_settings.h"
#include "ports/port_resolver.h"
#include "ports/system_error_text.h"

namespace melvaro {

namespace {

struct ConfigureFailure {
    LinkProblemKind kind;
    SerialResult result;
};

// Sets up an opened port; a failure is named by the step that failed.
std::optional<ConfigureFailure> Configure(PortChannel& port, const PortLineSettings& line) {
    std::optional<LineSetupFailure> failure = port.SetLine(line);
    if (!failure) {
        return std::nullopt;
    }
    return ConfigureFailure{LinkProblemKindOf(failure->step), std::move(failure->result)};
}

} // namespace

CComPort::CComPort() = default;

CComPort::~CComPort() {
    Close();
}

LinkErrorSink& CComPort::Sink() const {
    LinkErrorSink* sink = sink_.load();
    return sink != nullptr ? *sink : StderrLinkErrorSink();
}

void CComPort::SetErrorSink(LinkErrorSink* sink) {
    sink_.store(sink);
}

bool CComPort::IsOpen() const {
    std::lock_guard lock(writeMutex_);
    return portUsable_;
}

void CComPort::ReportError(LinkProblemKind kind, int error) {
    Sink().Report({kind, error, SystemErrorText(error), path_, portNumber_});
}

void CComPort::StopWorker() {
    if (!worker_.joinable()) {
        return;
    }
    worker_.request_stop();  // gives up a delivery in flight
    shutdownEvent_.Signal(); // wakes poll() and a write waiting for room
    worker_.join();
    shutdownEvent_.Reset();
}

bool CComPort::Open(LinkOwner* owner, int portNumber, int baud, char parity, int dataBits,
                    int stopBits, unsigned eventMask, std::size_t bufferSize) {
    return OpenResolved(owner, portNumber, ResolvePortPath(portNumber), baud, parity, dataBits,
                        stopBits, eventMask, bufferSize);
}

bool CComPort::Open(LinkOwner* owner, std::string_view port, int baud, char parity, int dataBits,
                    int stopBits, unsigned eventMask, std::size_t bufferSize) {
    return OpenResolved(owner, PortNumberFromName(port).value_or(0), ResolvePort(port), baud,
                        parity, dataBits, stopBits, eventMask, bufferSize);
}

bool CComPort::OpenResolved(LinkOwner* owner, int portNumber, const std::string& path, int baud,
                            char parity, int dataBits, int stopBits, unsigned eventMask,
                            std::size_t bufferSize) {
    lastOpenError_ = {};
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) {
        // From inside a delivery: the worker cannot wait for itself to stop.
        lastOpenError_.status = SerialStatus::Failed;
        lastOpenError_.error = EDEADLK;
        lastOpenError_.message = SystemErrorText(EDEADLK);
        return false;
    }
    StopWorker();

    for (WakeEvent* event : {&shutdownEvent_, &writeEvent_}) {
        if (SerialResult made = event->Create(); !made) {
            lastOpenError_.status = made.status;
            lastOpenError_.error = made.error;
            lastOpenError_.message = made.message;
            Close();
            return false;
        }
        event->Reset();
    }

    owner_ = owner;
    portNumber_ = portNumber;
    path_ = path;
    eventMask_ = eventMask;
    {
        std::lock_guard lock(writeMutex_);
        bufferSize_ = bufferSize;
        pending_.clear();
        pending_.reserve(bufferSize);
        writePending_ = false;
        portUsable_ = false;
    }
    sending_.clear();
    sending_.reserve(bufferSize);

    std::optional<ConfigureFailure> failure;
    {
        std::lock_guard lock(portMutex_);
        // Not closed first: re-opening the same device on the network keeps
        // its connection (PortChannel::Open).
        lastOpenError_.path = path;
        if (path.empty()) {
            port_.Close();
            lastOpenError_.status = SerialStatus::InvalidPort;
            lastOpenError_.error = EINVAL;
            lastOpenError_.message = SystemErrorText(EINVAL);
            return false;
        }
        SerialResult opened = port_.Open(path);
        if (!opened) {
            lastOpenError_.status = opened.status;
            lastOpenError_.error = opened.error;
            lastOpenError_.message = opened.message;
            if (opened.status == SerialStatus::PermissionDenied) {
                Sink().Report(
                    {LinkProblemKind::OpenDenied, opened.error, opened.message, path, portNumber});
            }
            return false;
        }
        failure = Configure(port_, PortLineSettings{baud, parity, dataBits, stopBits});
        if (failure && failure->result.status == SerialStatus::HungUp) {
            // Gone while being set up (a port server that closes at once
            // because its device is busy): no port, as if it had not opened.
            port_.Close();
            lastOpenError_.status = SerialStatus::NotFound;
            lastOpenError_.error = failure->result.error;
            lastOpenError_.message = failure->result.message;
            return false;
        }
        // Whatever the line held before it was ours is stale.
        port_.Purge(PurgeQueues::Both);
    }
    {
        std::lock_guard lock(writeMutex_);
        portUsable_ = true;
    }
    if (failure) {
        lastOpenError_.status = failure->result.status;
        lastOpenError_.error = failure->result.error;
        lastOpenError_.message = failure->result.message;
        lastOpenError_.operation = std::string(LinkOperationName(failure->kind));
        ReportError(failure->kind, failure->result.error);
    }
    return true;
}

bool CComPort::StartWorker() {
    if (worker_.joinable()) {
        if (workerAlive_.load()) {
            return true;
        }
        worker_.join(); // ended on its own after a failed wait
    }
    {
        std::lock_guard lock(writeMutex_);
        if (!portUsable_) {
            return false;
        }
    }
    // Whatever came while nobody watched is stale. Thrown away here rather
    // than in the new thread, so nothing that arrives after StartWorker
    // returns can be lost to it.
    {
        std::lock_guard lock(portMutex_);
        port_.Purge(PurgeQueues::Both);
    }
    // Set here rather than in the thread, so a second StartWorker right after
    // the first sees a live worker instead of joining one that never ends.
    workerAlive_.store(true);
    try {
        worker_ = std::jthread([this](std::stop_token stop) { WorkerLoop(std::move(stop)); });
    } catch (const std::system_error&) {
        workerAlive_.store(false);
        return false;
    }
    return true;
}

bool CComPort::WriteText(std::string_view text) {
    {
        std::lock_guard lock(writeMutex_);
        if (!portUsable_ || bufferSize_ == 0 || text.size() > bufferSize_ - 1) {
            return false;
        }
        pending_.assign(text.data(), text.size());
        writePending_ = true;
    }
    writeEvent_.Signal();
    return true;
}

void CComPort::Close() {
    StopWorker();
    std::string last;
    {
        std::lock_guard lock(writeMutex_);
        if (writePending_ && portUsable_) {
            last.swap(pending_);
        }
        portUsable_ = false;
        writePending_ = false;
        pending_.clear();
    }
    std::lock_guard lock(portMutex_);
    // A text queued just before closing (the program's farewell "{exit}") still
    // goes out: the worker that would have sent it is gone.
    if (!last.empty() && port_.IsOpen()) {
        const auto timeout =
            writeTimeoutConstant_ + writeTimeoutPerByte_ * static_cast<long>(last.size());
        port_.Write(last, shutdownEvent_.Fd(), timeout);
    }
    port_.Close();
}

void CComPort::WorkerLoop(std::stop_token stop) {
    // Without received-character events the input is never read, so it must
    // not be polled for either: it would stay readable and wake us forever.
    const short inputEvents = (eventMask_ & kLinkEventRxChar) != 0 ? POLLIN : 0;
    while (!stop.stop_requested()) {
        int portFd = -1;
        {
            std::lock_guard lock(portMutex_);
            portFd = port_.IsOpen() ? port_.Fd() : -1;
        }
        // A negative descriptor is skipped by poll(): a lost port is not watched.
        // POLLRDHUP: a network peer that closes says so only this way while
        // input is not watched.
        std::array<pollfd, 3> waits{{
            {shutdownEvent_.Fd(), POLLIN, 0},
            {portFd, static_cast<short>(inputEvents | POLLRDHUP), 0},
            {writeEvent_.Fd(), POLLIN, 0},
        }};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            // poll() fails only for want of kernel memory or on bad
            // arguments; trying again would spin on the same failure.
            ReportError(LinkProblemKind::Wait, error);
            break;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            break;
        }
        // Port before write, as the events are ordered; both in one round, so
        // a chattering device cannot hold a write back for good.
        if (waits[1].revents != 0) {
            PortEvent(waits[1].revents, stop);
        }
        if ((waits[2].revents & POLLIN) != 0 && !stop.stop_requested()) {
            WritePending(stop);
        }
    }
    workerAlive_.store(false);
}

void CComPort::PortEvent(short events, const std::stop_token& stop) {
    if ((events & POLLIN) != 0) {
        struct Kind {
            unsigned event;
            unsigned message;
        };
        static constexpr Kind kOrder[] = {
            {kLinkEventCts, WM_LINK_CTS},     {kLinkEventRxFlag, WM_LINK_RXFLAG},
            {kLinkEventBreak, WM_LINK_BREAK}, {kLinkEventError, WM_LINK_ERROR},
            {kLinkEventRing, WM_LINK_RING},
        };
        for (const Kind& kind : kOrder) {
            if ((eventMask_ & kind.event) != 0 && !Deliver(kind.message, 0, stop)) {
                return;
            }
        }
        ReadPending(stop);
    }
    if ((events & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0 && !stop.stop_requested()) {
        // A pseudo-terminal whose other end closed says so only here; a
        // pulled adapter or a closed connection usually fails the read above first.
        PortLost(LinkProblemKind::Wait, EIO, stop);
    }
}

void CComPort::ReadPending(const std::stop_token& stop) {
    std::array<std::uint8_t, 256> chunk{};
    while (!stop.stop_requested()) {
        SerialReadResult read;
        {
            std::lock_guard lock(portMutex_);
            if (!port_.IsOpen()) {
                return;
            }
            read = port_.Read(chunk);
        }
        if (!read.result) {
            // Hang-up or a port that cannot be read: either way it would stay
            // readable and fail again, so it is given up.
            PortLost(LinkProblemKind::Read, read.result.error, stop);
            return;
        }
        if (read.count == 0) {
            return;
        }
        // What one read() returned goes over in one hand-over: a reply of 103
        // bytes costs a trip or two to the owner's thread, not 103.
        if (!DeliverData(std::span<const std::uint8_t>(chunk.data(), read.count), stop)) {
            return;
        }
    }
}

void CComPort::WritePending(const std::stop_token& stop) {
    writeEvent_.Reset();
    {
        std::lock_guard lock(writeMutex_);
        if (!writePending_) {
            return;
        }
        sending_.swap(pending_);
        pending_.clear();
        writePending_ = false;
    }
    SerialResult written;
    {
        std::lock_guard lock(portMutex_);
        if (!port_.IsOpen()) {
            return;
        }
        // A reply still waiting from before this command is not an answer to it.
        port_.Purge(PurgeQueues::Input);
        const auto timeout =
            writeTimeoutConstant_ + writeTimeoutPerByte_ * static_cast<long>(sending_.size());
        written = port_.Write(sending_, shutdownEvent_.Fd(), timeout);
    }
    switch (written.status) {
    case SerialStatus::Ok:
    case SerialStatus::Cancelled:
        return;
    case SerialStatus::HungUp:
        PortLost(LinkProblemKind::Write, written.error, stop);
        return;
    case SerialStatus::TimedOut:
    case SerialStatus::WaitFailed:
        ReportError(LinkProblemKind::WriteWait, written.error);
        return;
    default:
        ReportError(LinkProblemKind::Write, written.error);
        return;
    }
}

bool CComPort::Deliver(unsigned message, std::uintptr_t wParam, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return false;
    }
    if (owner_ != nullptr) {
        owner_->OnLinkMessage(message, wParam, portNumber_, stop);
    }
    return !stop.stop_requested();
}

bool CComPort::DeliverData(std::span<const std::uint8_t> bytes, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return false;
    }
    if (owner_ != nullptr) {
        owner_->OnLinkData(bytes, portNumber_, stop);
    }
    return !stop.stop_requested();
}

void CComPort::PortLost(LinkProblemKind kind, int error, const std::stop_token& stop) {
    {
        std::lock_guard lock(portMutex_);
        if (!port_.IsOpen()) {
            return; // already reported
        }
        port_.Close();
    }
    {
        std::lock_guard lock(writeMutex_);
        portUsable_ = false;
        writePending_ = false;
        pending_.clear();
    }
    ReportError(kind, error);
    Deliver(WM_LINK_LOST, 0, stop);
}

} // namespace melvaro
