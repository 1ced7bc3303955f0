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

struct Line {
    std::vector<std::pair<std::int64_t, std::string>> written; // time, text
    std::vector<std::int64_t> opens;
    bool opens_ok = true;
    DeviceChannel::Listener listener;
};

class FakeChannel final : public DeviceChannel {
public:
    FakeChannel(ManualLoop& loop, Line& line) : loop_(loop), line_(line) {}
    void Open(Listener listener) override {
        line_.listener = std::move(listener);
        line_.opens.push_back(loop_.NowMs());
        const bool ok = line_.opens_ok;
        loop_.Post(
            [this, ok] { line_.listener.opened(ok, ok ? "" : "/dev/ttyUSB7: no such port"); });
    }
    bool Write(std::string_view text) override {
        line_.written.emplace_back(loop_.NowMs(), std::string(text));
        return true;
    }
    void Close() override {}

private:
    ManualLoop& loop_;
    Line& line_;
};

struct Recorder final : RoomObserver {
    std::vector<std::string> states;
    std::vector<std::string> changes;
    void StateChanged(const Room& room) override {
        states.push_back(std::string(RoomStateName(room.State())) + " " + room.Error());
    }
    void Changed(const Room& room, std::size_t offset, std::uint8_t, const Actor& actor,
                 ChangeCause) override {
        changes.push_back(ParameterName(offset) + "=" + std::to_string(room.Block()[offset]) +
                          " by " + actor.user);
    }
};

// The device as the simulator plays it, in one line: it answers every
// text with the text itself, and a read with the default set.
std::string ReadReply();

} // namespace melvaro::venue
