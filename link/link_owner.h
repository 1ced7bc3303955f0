#pragma once

#include <cstdint>
#include <span>
#include <stop_token>

#include "link/link_messages.h"

namespace melvaro {

// Receives the link's notifications (link_messages.h). An owner hands each to
// the thread its caller lives on (the desktop program's as a window message).
class LinkOwner {
public:
    virtual ~LinkOwner() = default;

    // Called on the link's worker thread, once per notification and in order;
    // lParam is the port number. Returns when the owner has handled the
    // notification, so the next byte is not read before this one is taken.
    //
    // `cancel` is the worker's stop token. When the caller's thread stops the
    // worker (a later Open, Close, the destructor) it requests a stop before it
    // waits for the worker; an owner that waits for another thread must stop
    // waiting then and return (std::condition_variable_any::wait with the
    // token, a std::stop_callback, or DeliveryTicket::Wait). The caller's
    // thread may be the very thread it is waiting for.
    virtual void OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                               std::stop_token cancel) = 0;

    // The bytes one read() returned, in order, on the worker thread, with the
    // same waiting and cancelling as above. Handing a chunk over costs one
    // trip to the owner's thread instead of one per byte. The default hands
    // them on one at a time as WM_LINK_CHAR, stopping at a cancel.
    virtual void OnLinkData(std::span<const std::uint8_t> bytes, std::intptr_t lParam,
                            std::stop_token cancel) {
        for (const std::uint8_t byte : bytes) {
            if (cancel.stop_requested()) {
                return;
            }
            OnLinkMessage(WM_LINK_CHAR, byte, lParam, cancel);
        }
    }
};

} // namespace melvaro
