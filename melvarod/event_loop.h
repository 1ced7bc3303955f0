#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace melvaro::venue {

// One timer on the service's loop. Starting it again replaces the wait; a
// cancelled or replaced wait never fires. Loop thread only.
class LoopTimer {
public:
    virtual ~LoopTimer() = default;
    virtual void Start(int ms, std::function<void()> fire) = 0;
    virtual void Cancel() = 0;
};

// The one thread everything of the service runs on, and its clock. Rooms,
// the API and the sockets never lock: other threads (link workers, password
// checks) hand their results over with Post.
class EventLoop {
public:
    virtual ~EventLoop() = default;
    virtual void Post(std::function<void()> work) = 0; // any thread
    virtual std::unique_ptr<LoopTimer> NewTimer() = 0;
    virtual std::int64_t NowMs() const = 0; // monotonic
};

} // namespace melvaro::venue
