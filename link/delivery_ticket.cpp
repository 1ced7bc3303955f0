/*
 * One-shot hand-back: Complete sets the flag and wakes the waiters; Wait blocks until the flag is
 * set or a stop is requested.
 */
#include "delivery_ticket.h"

namespace melvaro {

void DeliveryTicket::Complete() {
    std::lock_guard lock(mutex_);
    completed_ = true;
    done_.notify_all();
}

bool DeliveryTicket::Wait(std::stop_token cancel) {
    std::unique_lock lock(mutex_);
    // Gives true when completed, even if the stop came at the same time.
    if (done_.wait(lock, cancel, [this] { return completed_; })) {
        return true;
    }
    abandoned_ = true;
    return false;
}

bool DeliveryTicket::Abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

} // namespace melvaro
