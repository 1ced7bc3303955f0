#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace melvaro {

// One notification handed from the worker to the caller's thread and waited
// for. The worker makes a ticket (held by std::shared_ptr, because the
// caller's thread may take it after the worker has given up), posts it with
// the notification, and waits; the caller's thread handles the notification
// and completes the ticket. A stop request on the worker's token ends the wait.
class DeliveryTicket {
public:
    // The caller's thread: the notification has been handled.
    void Complete();

    // Worker: true once completed; false when `cancel` was stop-requested
    // first. A ticket given up this way is abandoned: the caller's thread can
    // see that and drop the notification, which belongs to a stopped session.
    bool Wait(std::stop_token cancel);

    bool Abandoned() const;

private:
    // Guards completed_ and abandoned_; done_ is notified under it.
    mutable std::mutex mutex_;
    std::condition_variable_any done_;
    bool completed_ = false;
    bool abandoned_ = false;
};

} // namespace melvaro
