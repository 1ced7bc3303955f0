#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/protocol_state.h"
#include "link/com_port.h"
#include "link/link_error_sink.h"
#include "link/link_owner.h"

namespace melvaro::ctl {

// How a reply is judged, by the device protocol's rules.
enum class Judge {
    Read, // at least 103 characters with the head "{read"
    Head, // the head of the command (bulk write, store, live command)
};

struct ExchangeResult {
    bool ok = false;
    std::string reply;   // the good reply, or the last complete one
    std::string message; // why it failed, naming the port; empty on success
};

// One conversation with one device through the program's serial link: the
// port is opened and set up exactly as the desktop program opens it, replies
// are assembled with the program's rules, and each reply is judged the moment
// its "}" arrives, not on a timer tick. A command that gets no good reply
// within the time-out is sent once more before giving up.
//
// Threads: the link's worker feeds bytes through OnLinkMessage and link errors
// through the sink; the calling thread waits in Exchange. mutex_ guards
// state_, completions_, linkError_.
class DeviceLink final : public LinkOwner, private LinkErrorSink {
public:
    explicit DeviceLink(std::string port);
    ~DeviceLink() override;
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // "COM1 (/dev/ttyS0)" or the path itself: how messages name the port.
    const std::string& Label() const { return label_; }

    // Opens and sets up the port and starts the worker. On failure the text
    // says why, with a message of its own for a port that is missing, busy,
    // or not ours to open.
    bool Open(std::string& error);

    // Sends `command`, waits for a good reply; once more after `timeout`.
    ExchangeResult Exchange(std::string_view command, Judge judge,
                            std::chrono::milliseconds timeout);

    void OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::stop_token cancel) override;

private:
    void ShowError(const std::string& text, const std::string& title) override;
    void Log(const std::string& line) override;
    bool IsGood(std::string_view command, Judge judge) const;

    std::string port_;
    std::string label_;
    CComPort link_;

    std::mutex mutex_;
    std::condition_variable changed_;
    ProtocolState state_;
    unsigned long completions_ = 0; // replies completed by a "}" so far
    std::string linkError_;         // the first error the link reported
};

// The message for a port that would not open, by its reason.
std::string OpenFailureText(const std::string& label, const LinkOpenError& error);

// A reply as it may be printed: printable bytes as they are, others as \xNN,
// at most `limit` bytes of it.
std::string PrintableReply(std::string_view reply, std::size_t limit = 24);

} // namespace melvaro::ctl
