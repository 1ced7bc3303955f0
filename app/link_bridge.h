#pragma once

#include <QEvent>
#include <QPointer>

#include <atomic>
#include <memory>

#include "link/delivery_ticket.h"
#include "link/link_error_sink.h"
#include "link/link_owner.h"
#include "platform/window_message.h"

namespace melvaro {

// A link notification on its way to the window thread, with the ticket the
// worker waits on.
class LinkDeliveryEvent : public QEvent {
public:
    LinkDeliveryEvent(const platform::WindowMessage& message,
                      std::shared_ptr<DeliveryTicket> ticket);
    static QEvent::Type Type();
    const platform::WindowMessage& Message() const { return message_; }
    DeliveryTicket& Ticket() const { return *ticket_; }

private:
    platform::WindowMessage message_;
    std::shared_ptr<DeliveryTicket> ticket_;
};

// Connects the serial link to the window thread: every notification becomes a
// sent window message to the target (the view), and the link's error boxes
// become ordinary modal boxes there, one at a time.
class CLinkBridge : public LinkOwner, public LinkErrorSink {
public:
    explicit CLinkBridge(QObject* target);

    void OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::stop_token cancel) override;
    void ShowError(const std::string& text, const std::string& title) override;

    // For the target's event handler: runs the message through `handle` unless
    // the worker gave the delivery up, then lets the worker go on.
    template <class Handler> static void Dispatch(LinkDeliveryEvent& event, Handler&& handle) {
        if (!event.Ticket().Abandoned()) {
            handle(event.Message());
        }
        event.Ticket().Complete();
    }

private:
    void ShowNow(const std::string& text, const std::string& title);

    QPointer<QObject> target_;
    // Lives on the window thread; a box queued for it is dropped with the bridge.
    QObject context_;
    // Set while a link error box is shown or on its way: a storm of failures
    // (a flapping adapter) never stacks boxes up; the rest go to the log.
    std::atomic<bool> boxBusy_{false};
};

} // namespace melvaro
