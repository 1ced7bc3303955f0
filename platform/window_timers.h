#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

namespace melvaro::platform {

class FakeClock;

// The timers of one window, addressed by the window's own ids. A timer repeats
// until it is killed; setting an id that runs replaces it (new interval, counted
// from now). While a FakeClock is installed, new timers run on it instead of the
// event loop, so tests advance time or fire a timer by hand instead of sleeping.
class WindowTimers : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(int id)>;

    // Intervals below this are raised to it, so that a zero interval cannot spin.
    static constexpr int kMinimumInterval = 10;

    explicit WindowTimers(Handler handler);
    ~WindowTimers() override;

    void Set(int id, int milliseconds);
    bool Kill(int id); // false if it was not running
    void KillAll();
    bool IsRunning(int id) const;
    int Interval(int id) const; // -1 when not running

    // Runs the handler for a running timer as if it had expired; false (and no
    // call) when the timer is not running.
    bool Fire(int id);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class FakeClock;

    struct Entry {
        int interval = 0;
        int qtTimer = 0;         // 0 when on a fake clock
        std::int64_t due = 0;    // fake clock time of the next expiry
        std::uint64_t order = 0; // ties on the fake clock expire in the order set
    };

    void DetachFromClock();

    Handler handler_;
    std::map<int, Entry> entries_;
    FakeClock* clock_ = nullptr;
};

} // namespace melvaro::platform
