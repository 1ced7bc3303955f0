/*
 * Provides the test doubles the link tests drive CComPort against. PseudoTerminal plays the device
 * on the master side of a pseudo-terminal, while keeping the slave open so a test can read back
 * the line settings and the bytes queued for reading. Three owners take link notifications
 * differently: RecordingOwner stores each one at once, StuckOwner blocks until its stop token
 * fires, and WindowThreadOwner queues each one with a DeliveryTicket that only Pump completes.
 * RecordingSink turns each reported problem into either a box or a log line. Each recorder guards
 * its lists with its own mutex and signals a condition variable, so the test thread's waits wake
 * as soon as the worker thread delivers.
 */
#include "link_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "link/link_error_text.h"
#include "link/link_messages.h"
#include "link/link_open_error.h"

namespace melvaro::test {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so a deadline 0.3 ms away still gives poll 1 ms rather than 0, which would return at
// once. A deadline already past gives 0.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

PseudoTerminal::PseudoTerminal() {
    // The master is non-blocking, so Send and ReceiveWhile treat EAGAIN as "wait with poll" rather
    // than blocking past their deadline.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        throw std::runtime_error("no pseudo-terminal name");
    }
    slavePath_ = name;
    // The slave is held for the test's own use, in SlaveSettings and InputWaiting; the link opens
    // the same path separately.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        throw std::runtime_error("cannot open the pseudo-terminal's slave");
    }
    // Start raw, so nothing the test sends is echoed or translated, but at a
    // speed and stop bits unlike the link's, so that the link's settings show.
    // (A pseudo-terminal always keeps 8 data bits and no parity.)
    termios settings{};
    ::tcgetattr(slave_, &settings);
    // Raw mode first, then stop bits and speed changed from the link's 2 and 9600, so a test can
    // tell whether Open really set them.
    cfmakeraw(&settings);
    settings.c_cflag &= ~CSTOPB;
    cfsetspeed(&settings, B38400);
    ::tcsetattr(slave_, TCSANOW, &settings);
}

// The master is closed through CloseMaster, so a test that already hung up does not close it
// twice.
PseudoTerminal::~PseudoTerminal() {
    CloseMaster();
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

// Setting -1 makes repeated calls, and the destructor after a hang-up, do nothing.
void PseudoTerminal::CloseMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

// Loops over partial writes. Each write takes what the line has room for, and poll waits for room
// until the shared deadline runs out.
void PseudoTerminal::Send(std::string_view bytes) {
    const Clock::time_point deadline = Clock::now() + kIoTimeout;
    while (!bytes.empty()) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        // A fatal gtest assertion here returns only from Send. The calling test keeps running,
        // marked as failed.
        ASSERT_TRUE(written < 0 && (errno == EAGAIN || errno == EINTR)) << "master write failed";
        pollfd wait{master_, POLLOUT, 0};
        // A poll result of 0 means the deadline passed with the master still full.
        ASSERT_GT(::poll(&wait, 1, MillisecondsLeft(deadline)), 0) << "master write timed out";
    }
}

// wanted says how many more bytes to read, and 0 ends the loop. Reads are capped at that number,
// so bytes beyond it stay in the line for the next call.
std::string
PseudoTerminal::ReceiveWhile(const std::function<std::size_t(const std::string&)>& wanted,
                             std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string got;
    for (std::size_t more = wanted(got); more > 0; more = wanted(got)) {
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, more));
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // Any error other than EAGAIN or EINTR, such as one after a hang-up, ends the read and
        // returns what came so far.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        pollfd wait{master_, POLLIN, 0};
        // A timeout or poll failure also returns the partial result, and the caller's comparison
        // reports the shortfall.
        if (::poll(&wait, 1, MillisecondsLeft(deadline)) <= 0) {
            break;
        }
    }
    return got;
}

// The cap in ReceiveWhile keeps got.size() at or below count, so the subtraction cannot wrap. With
// count 6 and 4 bytes in hand, at most 2 more are read.
std::string PseudoTerminal::Receive(std::size_t count, std::chrono::milliseconds timeout) {
    // Never reads past `count`: what follows belongs to the next expectation.
    return ReceiveWhile([count](const std::string& got) { return count - got.size(); }, timeout);
}

std::string PseudoTerminal::ReceiveUntil(std::string_view suffix,
                                         std::chrono::milliseconds timeout) {
    return ReceiveWhile(
        [suffix](const std::string& got) -> std::size_t {
            // SIZE_MAX means "read whatever is there", limited only by the 4096-byte buffer, until
            // the text read so far ends with suffix.
            return std::string_view(got).ends_with(suffix) ? 0 : SIZE_MAX;
        },
        timeout);
}

// FIONREAD on the slave counts input that has reached the device but that nobody has read yet. It
// stays -1 if the ioctl fails.
int PseudoTerminal::InputWaiting() const {
    int waiting = -1;
    ::ioctl(slave_, FIONREAD, &waiting);
    return waiting;
}

// Returns true once at least count bytes wait on the slave, and false on timeout or poll failure.
bool PseudoTerminal::WaitForInput(int count, std::chrono::milliseconds timeout) const {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (InputWaiting() < count) {
        // Bytes reach the line discipline in steps; wake on readability,
        // then at short intervals while more are on their way.
        pollfd wait{slave_, POLLIN, 0};
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            return false;
        }
        if (::poll(&wait, 1, InputWaiting() > 0 ? std::min(left, 5) : left) < 0) {
            return false;
        }
    }
    return true;
}

termios PseudoTerminal::SlaveSettings() const {
    termios settings{};
    ::tcgetattr(slave_, &settings);
    return settings;
}

// Records under the lock and wakes any WaitForChars. The stop token is not used, because recording
// never blocks.
void RecordingOwner::OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                   std::stop_token) {
    std::lock_guard lock(mutex_);
    messages_.push_back({message, wParam, lParam});
    changed_.notify_all();
}

// The predicate recounts WM_LINK_CHAR notifications on every wake-up. CTS and loss notifications
// do not count.
bool RecordingOwner::WaitForChars(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t chars = 0;
        for (const Notification& n : messages_) {
            chars += n.message == WM_LINK_CHAR ? 1 : 0;
        }
        return chars >= count;
    });
}

// The received byte travels in wParam, one notification per byte.
std::string RecordingOwner::Chars() const {
    std::lock_guard lock(mutex_);
    std::string chars;
    for (const Notification& n : messages_) {
        if (n.message == WM_LINK_CHAR) {
            chars += static_cast<char>(n.wParam);
        }
    }
    return chars;
}

std::vector<Notification> RecordingOwner::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

// Signals entry before blocking, so WaitUntilEntered can tell the test that the worker is stuck
// inside a delivery.
void StuckOwner::OnLinkMessage(unsigned, std::uintptr_t, std::intptr_t, std::stop_token cancel) {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // Nothing ever completes the delivery; only the stop token ends the wait.
    changed_.wait(lock, cancel, [] { return false; });
    // cancelled_ is true only if the wait ended through the stop token.
    cancelled_ = cancel.stop_requested();
}

bool StuckOwner::WaitUntilEntered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entered_; });
}

bool StuckOwner::Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// Acts like a window thread's message queue. The worker's call posts the notification, then blocks
// until Pump completes the ticket or cancel fires.
void WindowThreadOwner::OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                      std::stop_token cancel) {
    auto ticket = std::make_shared<DeliveryTicket>();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({{message, wParam, lParam}, ticket});
        posted_.notify_all();
    }
    // Per the DeliveryTicket tests, a wait ended by the stop token returns false and leaves the
    // ticket abandoned.
    ticket->Wait(cancel);
}

// Swaps the queue out under the lock, so new posts can arrive while this batch is handled. Every
// ticket is completed, abandoned ones too, but only the characters of tickets that are not
// abandoned are kept. The count includes abandoned and non-character entries.
std::size_t WindowThreadOwner::Pump() {
    std::deque<Posted> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(queue_);
    }
    for (Posted& posted : taken) {
        if (!posted.ticket->Abandoned() && posted.notification.message == WM_LINK_CHAR) {
            std::lock_guard lock(mutex_);
            chars_ += static_cast<char>(posted.notification.wParam);
        }
        posted.ticket->Complete();
    }
    return taken.size();
}

// Alternates between pumping and waiting for the next post, until count characters are kept or the
// deadline passes.
bool WindowThreadOwner::PumpUntilChars(std::size_t count, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        Pump();
        std::unique_lock lock(mutex_);
        if (chars_.size() >= count) {
            return true;
        }
        if (!posted_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
            return false;
        }
    }
}

// Returns the oldest ticket but leaves it queued, so the test can stop the link while that
// delivery is still pending and a later Pump can still complete it.
std::shared_ptr<DeliveryTicket>
WindowThreadOwner::WaitForPosted(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!posted_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) {
        return nullptr;
    }
    return queue_.front().ticket;
}

std::string WindowThreadOwner::Chars() const {
    std::lock_guard lock(mutex_);
    return chars_;
}

// Problems marked LogOnly become a permission-denied log line, and all others become a box with
// the link's error title. Every problem is also kept whole, for tests that check its fields.
void RecordingSink::Report(const LinkProblem& problem) {
    std::lock_guard lock(mutex_);
    problems_.push_back(problem);
    if (problem.LogOnly()) {
        log_.push_back(
            PermissionDeniedLogLine(problem.portNumber, problem.path, problem.systemText));
    } else {
        boxes_.push_back({FormatLinkError(problem), std::string(kLinkErrorTitle)});
    }
    changed_.notify_all();
}

bool RecordingSink::WaitForMoreBoxesThan(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return boxes_.size() > count; });
}

std::vector<Box> RecordingSink::Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::vector<std::string> RecordingSink::LogLines() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<LinkProblem> RecordingSink::Problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

// The count includes the descriptor the directory iteration itself holds. That adds the same one
// to every call, so counts taken at different times still compare fairly.
int CountOpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// CLOCK_PROCESS_CPUTIME_ID sums CPU time across all of the process's threads, the link's worker
// included.
std::chrono::nanoseconds ProcessCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Index i holds byte value i, from 0 through 255, including the zero byte.
std::string AllByteValues() {
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    }
    return bytes;
}

} // namespace melvaro::test
