#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_link.h"

namespace melvaro::test {

// A link that records what the session asks of it, in order.
class RecordingLink final : public SessionLink {
public:
    // The link holds only a reference, so the test's Script must outlive it. The flags may be
    // changed between calls to alter the next answer.
    struct Script {
        std::vector<std::string> calls;
        bool opens = true;
        bool slow = false;
        bool workerStarts = true;
        bool writes = true;
        // A link on the session loop's own thread: it opens by itself (the
        // result is `done`, for the test to call) and delivers at once.
        bool onLoop = false;
        // Filled only by an accepted OpenAsync. The test invokes it to finish the open.
        std::function<void(LinkOpenError)> done;
        LinkOwner* owner = nullptr;
        LinkErrorSink* sink = nullptr;
    };
    explicit RecordingLink(Script& script) : s_(script) {}

    bool OpensSlowly(const std::string&) const override { return s_.slow; }
    LinkOpenError Open(const std::string& port, LinkOwner& owner, LinkErrorSink& sink) override {
        s_.calls.push_back("open " + port);
        s_.owner = &owner;
        s_.sink = &sink;
        LinkOpenError error;
        error.path = port;
        if (!s_.opens) {
            error.status = SerialStatus::NotFound;
            error.error = 2;
            error.message = "No such file or directory";
        }
        // This follows `opens` even when the open fails, so IsOpen is false after a refused Open.
        open_ = s_.opens;
        return error;
    }
    bool OpenAsync(const std::string& port, LinkOwner& owner, LinkErrorSink& sink,
                   std::function<void(LinkOpenError)> done) override {
        // Off the loop it refuses at once, without recording a call or keeping the callback.
        if (!s_.onLoop) {
            return false;
        }
        s_.calls.push_back("open async " + port);
        s_.owner = &owner;
        s_.sink = &sink;
        s_.done = std::move(done);
        // This is set before `done` runs, so IsOpen already answers true while the open is still
        // pending.
        open_ = s_.opens;
        return true;
    }
    bool DeliversOnLoop() const override { return s_.onLoop; }
    bool StartWorker() override {
        s_.calls.push_back("worker");
        return s_.workerStarts;
    }
    bool WriteText(std::string_view text) override {
        // Texts over 7 bytes are cut to their first five plus "…": a 99-byte "{writ...}" frame
        // logs as "write {writ…", while "{exit}" stays whole.
        s_.calls.push_back("write " + std::string(text.size() > 7 ? text.substr(0, 5) : text) +
                           (text.size() > 7 ? "…" : ""));
        return s_.writes;
    }
    void Close() override {
        s_.calls.push_back("close");
        open_ = false;
    }
    bool IsOpen() const override { return open_; }

private:
    Script& s_;
    bool open_ = false;
};

} // namespace melvaro::test
