#include "ctl/device_link.h"

#include <cstdio>

#include "device/protocol.h"
#include "link/link_messages.h"
#include "platform/serial/port_resolver.h"

namespace melvaro::ctl {
namespace {

// The link's write buffer: the longest text is the 103-byte bulk write.
constexpr std::size_t kBufferSize = 512;

std::string LabelOf(const std::string& port) {
    if (PortNumberFromName(port)) {
        return port + " (" + ResolvePort(port) + ")";
    }
    return port;
}

} // namespace

std::string OpenFailureText(const std::string& label, const LinkOpenError& error) {
    const std::string because = error.message.empty() ? "" : " (" + error.message + ")";
    switch (error.status) {
    case SerialStatus::NotFound:
    case SerialStatus::InvalidPort:
        // A network address (ser2net) is not missing but out of reach.
        if (label.find("://") != std::string::npos) {
            return label + ": cannot reach the device" + because;
        }
        return label + ": no such port" + because;
    case SerialStatus::Busy:
        return label + ": the port is in use by another program" + because;
    case SerialStatus::PermissionDenied:
        return label + ": no permission to open the port" + because +
               ". Serial ports belong to the group dialout: add yourself with "
               "'sudo usermod -aG dialout $USER' and log in again";
    case SerialStatus::NotATerminal:
        return label + ": not a serial port" + because;
    default:
        return label + ": cannot open the port" + because;
    }
}

std::string PrintableReply(std::string_view reply, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < reply.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(reply[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (reply.size() > limit) {
        out += "...";
    }
    return out;
}

DeviceLink::DeviceLink(std::string port) : port_(std::move(port)), label_(LabelOf(port_)) {
    link_.SetErrorSink(this);
}

DeviceLink::~DeviceLink() {
    link_.Close(); // the worker ends before the owner and sink (this) go
}

bool DeviceLink::Open(std::string& error) {
    if (!link_.Open(this, std::string_view(port_), 9600, 'N', 8, 2, kProgramEventMask,
                    kBufferSize)) {
        error = OpenFailureText(label_, link_.LastOpenError());
        return false;
    }
    // Open reports a port it could not set up and still succeeds; a command
    // line tool has no one to carry on for.
    {
        std::lock_guard lock(mutex_);
        if (!linkError_.empty()) {
            error = label_ + ": " + linkError_;
            return false;
        }
    }
    if (!link_.StartWorker()) {
        error = label_ + ": cannot start the link";
        return false;
    }
    return true;
}

bool DeviceLink::IsGood(std::string_view command, Judge judge) const {
    return judge == Judge::Read ? IsGoodReadReply(state_.replyText)
                                : HeadsMatch(command, state_.replyText);
}

ExchangeResult DeviceLink::Exchange(std::string_view command, Judge judge,
                                    std::chrono::milliseconds timeout) {
    ExchangeResult result;
    std::string lastComplete;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Taken before the command goes out: a device can answer before this
        // thread runs again, and that reply must count as new.
        unsigned long judged = 0;
        {
            std::lock_guard lock(mutex_);
            state_.replyText.clear();
            state_.replyComplete = false;
            state_.lastCommand.assign(command);
            judged = completions_;
        }
        if (!link_.WriteText(command)) {
            std::lock_guard lock(mutex_);
            result.message =
                label_ + ": " + (linkError_.empty() ? std::string("the port is gone") : linkError_);
            return result;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!linkError_.empty()) {
                result.message = label_ + ": " + linkError_;
                return result;
            }
            if (completions_ != judged) {
                // A "}" completed a reply: judge it now. One that is not good
                // may be noise or a "}" inside a read reply's body; the good
                // reply can still follow, so the wait goes on.
                judged = completions_;
                if (IsGood(command, judge)) {
                    result.ok = true;
                    result.reply = state_.replyText;
                    return result;
                }
                lastComplete = state_.replyText;
            }
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
                completions_ == judged && linkError_.empty()) {
                break;
            }
        }
    }
    result.reply = lastComplete;
    const std::string waited = std::to_string(timeout.count()) + " ms";
    if (lastComplete.empty()) {
        result.message = label_ + ": no reply from the device (waited " + waited +
                         ", sent twice). Is it switched on and connected to this port?";
    } else {
        result.message = label_ + ": the device's reply was not understood: \"" +
                         PrintableReply(lastComplete) + "\" (waited " + waited + ", sent twice)";
    }
    return result;
}

void DeviceLink::OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t,
                               std::stop_token) {
    if (message != WM_LINK_CHAR) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        const auto byte = static_cast<std::uint8_t>(wParam);
        OnReplyChar(byte, state_);
        if (byte != '}') {
            return;
        }
        ++completions_;
    }
    changed_.notify_all();
}

void DeviceLink::ShowError(const std::string& text, const std::string&) {
    {
        std::lock_guard lock(mutex_);
        if (linkError_.empty()) {
            // The box text spans lines; one line reads better in a report.
            std::string line;
            for (char c : text) {
                line += c == '\n' ? ' ' : c;
            }
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            linkError_ = line;
        }
    }
    changed_.notify_all();
}

void DeviceLink::Log(const std::string&) {
    // The link's log line for a denied port says what OpenFailureText says.
}

} // namespace melvaro::ctl
