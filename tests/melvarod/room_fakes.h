#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/parameter_names.h"
#include "melvarod/room.h"

namespace melvaro::venue {

// Time moves only when the test says so.
class ManualLoop final : public EventLoop {
public:
    class Timer final : public LoopTimer {
    public:
        explicit Timer(ManualLoop& loop) : loop_(loop) {}
        ~Timer() override { Cancel(); }
        void Start(int ms, std::function<void()> fire) override {
            Cancel();
            id_ = ++loop_.nextId_;
            loop_.timers_[id_] = {loop_.now_ + ms, std::move(fire)};
        }
        void Cancel() override { loop_.timers_.erase(id_); }

    private:
        ManualLoop& loop_;
        int id_ = 0;
    };
    void Post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    std::unique_ptr<LoopTimer> NewTimer() override { return std::make_unique<Timer>(*this); }
    std::int64_t NowMs() const override { return now_; }

    void RunPosted() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (posted_.empty()) {
                    return;
                }
                work = std::move(posted_.front());
                posted_.erase(posted_.begin());
            }
            work();
        }
    }
    // Fires every timer due up to now + ms, in time order.
    void Advance(std::int64_t ms) {
        const std::int64_t end = now_ + ms;
        RunPosted();
        for (;;) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second.due <= end &&
                    (next == timers_.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == timers_.end()) {
                break;
            }
            now_ = next->second.due;
            auto fire = std::move(next->second.fire);
            timers_.erase(next);
            fire();
            RunPosted();
        }
        now_ = end;
    }

private:
    struct Entry {
        std::int64_t due;
        std::function<void()> fire;
    };
    std::int64_t now_ = 1'000'000;
    int nextId_ = 0;
    std::map<int, Entry> timers_;
    std::mutex mutex_; // guards posted_: password checks post from their thread
    std::vector<std::function<void()>> posted_;
};

// The line to one device as the room's session uses it: what was written
// and when, when it was opened, and whether it opens.
struct Line {
    std::vector<std::pair<std::int64_t, std::string>> written; // time, text
    std::vector<std::int64_t> opens;
    bool opens_ok = true;
    bool open = false;
    // When set, hears every text written (a device that answers by itself).
    std::function<void(const std::string&)> heard;
};

class FakeLink final : public SessionLink {
public:
    FakeLink(ManualLoop& loop, Line& line) : loop_(loop), line_(line) {}
    bool OpensSlowly(const std::string&) const override { return false; }
    LinkOpenError Open(const std::string& port, LinkOwner&, LinkErrorSink&) override {
        line_.opens.push_back(loop_.NowMs());
        line_.open = line_.opens_ok;
        LinkOpenError error;
        error.path = port;
        if (!line_.opens_ok) {
            error.status = SerialStatus::NotFound;
            error.error = 2;
            error.message = "No such file or directory";
        }
        return error;
    }
    bool StartWorker() override { return line_.open; }
    bool WriteText(std::string_view text) override {
        if (!line_.open) {
            return false;
        }
        line_.written.emplace_back(loop_.NowMs(), std::string(text));
        if (line_.heard) {
            line_.heard(std::string(text));
        }
        return true;
    }
    void Close() override { line_.open = false; }
    bool IsOpen() const override { return line_.open; }

private:
    ManualLoop& loop_;
    Line& line_;
};

struct Recorder final : RoomObserver {
    std::vector<std::string> states;
    std::vector<std::string> changes;
    std::vector<std::string> holdings;
    void StateChanged(const Room& room) override {
        states.push_back(std::string(RoomStateName(room.State())) + " " + room.Error());
    }
    void Changed(const Room& room, std::size_t offset, std::uint8_t, const Actor& actor,
                 ChangeCause) override {
        changes.push_back(ParameterName(offset) + "=" + std::to_string(room.Block()[offset]) +
                          " by " + actor.user);
    }
    // "N unconfirmed, M unstored:" and each parameter told, with "?" where the
    // device may not hold it and "!" where it may lose it.
    void HoldingsChanged(const Room& room, const std::vector<std::size_t>& offsets) override {
        const Holdings now = room.CurrentHoldings();
        std::string text = std::to_string(now.Unconfirmed()) + " unconfirmed, " +
                           std::to_string(now.Unstored()) + " unstored:";
        for (const std::size_t offset : offsets) {
            text += " " + ParameterName(offset) + (now.unconfirmed[offset] ? "?" : "") +
                    (now.unstored[offset] ? "!" : "");
        }
        holdings.push_back(text);
    }
};

// The device as the simulator plays it, in one line: it answers every
// text with the text itself, and a read with the default set.
std::string ReadReply();

} // namespace melvaro::venue
