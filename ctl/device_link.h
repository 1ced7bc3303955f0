#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/parameter_block.h"
#include "link/link_open_error.h"
#include "session/blocking_session_loop.h"
#include "session/device_session.h"

namespace melvaro::ctl {

struct ExchangeResult {
    bool ok = false;
    std::string reply;   // the last complete reply that was not good, if any
    std::string message; // why it failed, naming the port; empty on success
};

// melvaro-ctl's front end of a DeviceSession: the session runs on a blocking
// loop on the calling thread until the exchange's outcome, with the command
// line's policy: each reply judged the moment its "}" arrives, a command that
// gets no good reply within the time-out sent once more before giving up.
// The port is opened and set up as the desktop program opens it. Any error
// the link reports ends the exchange: a command line tool has no one to carry
// on for.
class DeviceLink final : private SessionObserver {
public:
    DeviceLink(std::string port, std::chrono::milliseconds timeout);
    // Waits for replies the device still owes (see DeviceSession::OwesReplies)
    // before the port is let go.
    ~DeviceLink() override;
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // "COM1 (/dev/ttyS0)" or the path itself: how messages name the port.
    const std::string& Label() const { return label_; }

    // Opens and sets up the port and starts the worker. On failure the text
    // says why, with a message of its own for a port that is missing, busy,
    // or not ours to open.
    bool Open(std::string& error);

    // The exchanges. Read leaves the device's set in Block().
    ExchangeResult Read();
    ExchangeResult Write(const ParameterBlock& block);
    ExchangeResult Store();
    ExchangeResult Live(std::string_view key, std::uint8_t value);

    const ParameterBlock& Block() const { return session_.Block(); }

    // Any thread (the one that took SIGINT or SIGTERM): the program is asked
    // to stop. On every link, now and made later, the exchange under way ends
    // with the wait for its frame's reply (the frame is not sent again), and
    // no reply still owed is waited for afterwards. Front ends start no new
    // exchange once InterruptRequested().
    static void InterruptAll();
    static bool InterruptRequested();

private:
    void OnExchangeDone(const ExchangeDone& done) override;
    void OnExchangeFailed(const ExchangeFailed& failed) override;
    void OnLiveReply(const LiveReply& reply) override;
    void OnLinkLost() override;
    void OnLinkProblem(const LinkProblem& problem) override;

    // Runs the loop until the outcome of what was started.
    ExchangeResult Await();

    std::string port_;
    std::string label_;
    std::chrono::milliseconds timeout_;
    BlockingSessionLoop loop_;
    DeviceSession session_;

    bool finished_ = false;
    ExchangeResult result_;
    std::string linkError_; // the first error the link reported
    bool answered_ = false; // the device gave a good reply to something
    bool interrupted_ = false;
    void Interrupt(); // any thread; the links' registry lock held
    void Drain();     // waits for replies still owed (see the destructor)
};

} // namespace melvaro::ctl
