#include <cstdio>
#include <mutex>
#include <thread>

#include "ctl/device_link.h"
#include "link/com_port.h"
#include "link/link_messages.h"
#include "melvarod/device_channel.h"
#include "melvarod/event_loop.h"

namespace melvaro::venue {
namespace {

constexpr std::size_t kBufferSize = 512; // the longest text is the 103-byte bulk write

// The link's box text is several lines ("... Failed with the following
// error:", the system's text, the port): a log line and an API answer want
// only the system's reason.
std::string SystemReason(const std::string& box) {
    const std::size_t first = box.find('\n');
    if (first == std::string::npos) {
        return box;
    }
    const std::size_t second = box.find('\n', first + 1);
    std::string why = box.substr(first + 1, second - first - 1);
    while (!why.empty() && (why.back() == ' ' || why.back() == '\r')) {
        why.pop_back();
    }
    return why;
}

// One opening of the port. It outlives the channel's interest in it while a
// helper thread is still opening, so it is shared with that thread.
class Link final : public LinkOwner,
                   private LinkErrorSink,
                   public std::enable_shared_from_this<Link> {
public:
    Link(EventLoop& loop, std::string port, DeviceChannel::Listener listener)
        : loop_(loop), port_(std::move(port)), listener_(std::move(listener)) {
        com_.SetErrorSink(this);
    }
    ~Link() override { com_.Close(); }

    // On a helper thread: a network port may take seconds to answer.
    void OpenBlocking() {
        std::string error;
        bool ok = com_.Open(this, std::string_view(port_), 9600, 'N', 8, 2, kProgramEventMask,
                            kBufferSize);
        if (!ok) {
            error = ctl::OpenFailureText(port_, com_.LastOpenError());
        } else if (!com_.StartWorker()) {
            ok = false;
            error = port_ + ": cannot start the link";
        } else {
            std::lock_guard lock(mutex_);
            if (!lastError_.empty()) {
                ok = false;
                error = port_ + ": cannot set the port up (" + SystemReason(lastError_) + ")";
            }
        }
        {
            std::lock_guard lock(openMutex_);
            opened_ = true;
            if (!ok || closed_) {
                com_.Close();
            }
            if (closed_) {
                return;
            }
        }
        std::weak_ptr<Link> self = weak_from_this();
        loop_.Post([self, ok, error] {
            if (auto link = self.lock(); link && !link->Closed()) {
                link->listener_.opened(ok, error);
            }
        });
    }

    bool Write(std::string_view text) { return com_.WriteText(text); }
    // Never waits for an open in progress: the helper closes what it opened.
    void Close() {
        std::lock_guard lock(openMutex_);
        closed_ = true;
        if (opened_) {
            com_.Close();
        }
    }

    void OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t,
                       std::stop_token) override {
        if (message == WM_LINK_CHAR) {
            bool post = false;
            {
                std::lock_guard lock(mutex_);
                post = incoming_.empty();
                incoming_ += static_cast<char>(wParam & 0xff);
            }
            // One hand-over carries every byte that came before it ran.
            if (post) {
                loop_.Post([self = weak_from_this()] {
                    if (auto link = self.lock()) {
                        link->Drain();
                    }
                });
            }
        } else if (message == WM_LINK_LOST) {
            std::string reason = "the link went away";
            {
                std::lock_guard lock(mutex_);
                if (const std::string why = SystemReason(lastError_); !why.empty()) {
                    reason += " (" + why + ")";
                }
            }
            loop_.Post([self = weak_from_this(), reason] {
                if (auto link = self.lock()) {
                    link->Drain();
                    if (!link->Closed()) {
                        link->listener_.lost(link->port_ + ": " + reason);
                    }
                }
            });
        }
    }

private:
    bool Closed() {
        std::lock_guard lock(openMutex_);
        return closed_;
    }
    void Drain() {
        std::string bytes;
        {
            std::lock_guard lock(mutex_);
            bytes.swap(incoming_);
        }
        if (!Closed() && !bytes.empty()) {
            listener_.received(bytes);
        }
    }
    void ShowError(const std::string& text, const std::string&) override {
        std::lock_guard lock(mutex_);
        lastError_ = text;
    }
    void Log(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }

    EventLoop& loop_;
    std::string port_;
    DeviceChannel::Listener listener_;
    CComPort com_;
    std::mutex openMutex_; // guards opened_ and closed_ (helper and loop threads)
    bool opened_ = false;  // the helper's Open is over
    bool closed_ = false;  // the channel gave the link up

    std::mutex mutex_;      // guards incoming_ and lastError_ (worker and loop threads)
    std::string incoming_;  // bytes not yet handed to the loop
    std::string lastError_; // the link's last error text
};

class SerialChannel final : public DeviceChannel {
public:
    SerialChannel(EventLoop& loop, std::string port) : loop_(loop), port_(std::move(port)) {}
    ~SerialChannel() override { Close(); }

    void Open(Listener listener) override {
        Close();
        link_ = std::make_shared<Link>(loop_, port_, std::move(listener));
        std::thread([link = link_] { link->OpenBlocking(); }).detach();
    }
    bool Write(std::string_view text) override { return link_ && link_->Write(text); }
    void Close() override {
        if (link_) {
            link_->Close();
            link_.reset();
        }
    }

private:
    EventLoop& loop_;
    std::string port_;
    std::shared_ptr<Link> link_;
};

} // namespace

std::unique_ptr<DeviceChannel> MakeSerialChannel(EventLoop& loop, std::string port) {
    return std::make_unique<SerialChannel>(loop, std::move(port));
}

} // namespace melvaro::venue
