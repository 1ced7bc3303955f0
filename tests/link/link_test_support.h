#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

#include "link/delivery_ticket.h"
#include "link/link_error_sink.h"
#include "link/link_owner.h"

namespace melvaro::test {

using namespace std::chrono_literals;

// Generous: the sanitizer builds are slow and the machine is shared.
inline constexpr std::chrono::seconds kIoTimeout{10};

// A pseudo-terminal. The test plays the device on the master side; the link
// opens the slave path. The test keeps a slave handle of its own so that the
// master never sees a hang-up while the link closes and re-opens.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }

    // The device sends these bytes (all of them, or fails the test).
    void Send(std::string_view bytes);
    // What the program wrote: reads until `count` bytes came or the timeout.
    std::string Receive(std::size_t count, std::chrono::milliseconds timeout = kIoTimeout);
    // Reads until the received text ends with `suffix` or the timeout.
    std::string ReceiveUntil(std::string_view suffix,
                             std::chrono::milliseconds timeout = kIoTimeout);
    // Bytes the slave side has received and nobody has read.
    int InputWaiting() const;
    // Waits until at least `count` bytes wait on the slave side.
    bool WaitForInput(int count, std::chrono::milliseconds timeout = kIoTimeout) const;
    termios SlaveSettings() const;
    // The device goes away.
    void CloseMaster();

private:
    // Reads while `wanted` (given what came so far) asks for more bytes, at most
    // that many at a time, or until the timeout.
    std::string ReceiveWhile(const std::function<std::size_t(const std::string&)>& wanted,
                             std::chrono::milliseconds timeout);

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

struct Notification {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// An owner that handles each notification on the worker thread at once.
class RecordingOwner : public LinkOwner {
public:
    void OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::stop_token cancel) override;
    bool WaitForChars(std::size_t count, std::chrono::milliseconds timeout = kIoTimeout);
    std::string Chars() const;
    std::vector<Notification> Messages() const;

private:
    mutable std::mutex mutex_; // guards messages_
    std::condition_variable changed_;
    std::vector<Notification> messages_;
};

// An owner whose first delivery never finishes on its own: it waits until the
// worker's stop token ends the wait, like a window thread that never comes.
class StuckOwner : public LinkOwner {
public:
    void OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::stop_token cancel) override;
    bool WaitUntilEntered(std::chrono::milliseconds timeout = kIoTimeout);
    bool Cancelled() const;

private:
    mutable std::mutex mutex_; // guards entered_, cancelled_
    std::condition_variable_any changed_;
    bool entered_ = false;
    bool cancelled_ = false;
};

// An owner built as the desktop program builds it: each notification is
// posted to the window thread (here: whichever test thread calls Pump) with a
// DeliveryTicket, and the worker waits for the ticket.
class WindowThreadOwner : public LinkOwner {
public:
    void OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::stop_token cancel) override;
    // Handles every posted notification now waiting; returns how many.
    std::size_t Pump();
    // Pumps until `count` characters were handled or the timeout.
    bool PumpUntilChars(std::size_t count, std::chrono::milliseconds timeout = kIoTimeout);
    // Waits until a notification has been posted and not yet handled.
    std::shared_ptr<DeliveryTicket> WaitForPosted(std::chrono::milliseconds timeout = kIoTimeout);
    std::string Chars() const;

private:
    struct Posted {
        Notification notification;
        std::shared_ptr<DeliveryTicket> ticket;
    };
    mutable std::mutex mutex_; // guards queue_ and chars_
    std::condition_variable posted_;
    std::deque<Posted> queue_;
    std::string chars_;
};

struct Box {
    std::string text;
    std::string title;
};

// Keeps each problem as reported, and words it as the desktop program does:
// an error box, or a line for the log.
class RecordingSink : public LinkErrorSink {
public:
    void Report(const LinkProblem& problem) override;
    // Waits until more than `count` boxes were shown; false on timeout.
    bool WaitForMoreBoxesThan(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<Box> Boxes() const;
    std::vector<std::string> LogLines() const;
    std::vector<LinkProblem> Problems() const;

private:
    mutable std::mutex mutex_; // guards boxes_, log_ and problems_
    std::condition_variable changed_;
    std::vector<Box> boxes_;
    std::vector<std::string> log_;
    std::vector<LinkProblem> problems_;
};

// Open descriptors of this process.
int CountOpenDescriptors();
// CPU time of the whole process so far, all threads.
std::chrono::nanoseconds ProcessCpuTime();

// Every byte value once, 0 to 255.
std::string AllByteValues();

} // namespace melvaro::test
