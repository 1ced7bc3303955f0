#pragma once

// A device session for the panel benchmarks: on the window's timers, with a
// link that hands each text to a CComPort when there is one (a drained
// pseudo-terminal) and keeps the last text either way.
#include <memory>
#include <string>
#include <string_view>

#include "link/com_port.h"
#include "panels/window_session_loop.h"
#include "session/device_session.h"

namespace melvaro::bench {

class HandOverLink final : public SessionLink {
public:
    HandOverLink(std::string& last, CComPort* port) : last_(last), port_(port) {}
    bool OpensSlowly(const std::string&) const override { return false; }
    LinkOpenError Open(const std::string&, LinkOwner&, LinkErrorSink&) override { return {}; }
    bool StartWorker() override { return true; }
    bool WriteText(std::string_view text) override {
        last_.assign(text);
        return port_ == nullptr || port_->WriteText(text);
    }
    void Close() override {}
    bool IsOpen() const override { return true; }

private:
    std::string& last_;
    CComPort* port_;
};

struct BenchDevice {
    explicit BenchDevice(CComPort* port = nullptr, bool connected = true)
        : session(loop, observer, SessionPolicy::Window(),
                  std::make_unique<HandOverLink>(last, port)) {
        if (connected) {
            // Connected by a read of its own defaults.
            session.Open();
            session.Read();
            std::string reply = "{read";
            for (const std::uint8_t b : session.Block().Bytes()) {
                reply += static_cast<char>(b);
            }
            session.OnBytes(reply + "}");
        }
    }
    std::string last; // the last text handed to the link
    CWindowSessionLoop loop;
    SessionObserver observer;
    DeviceSession session;
};

} // namespace melvaro::bench
