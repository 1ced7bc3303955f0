/*
 * Carries link notifications and error boxes from the link's worker to the window thread.
 * OnLinkMessage posts each message as a LinkDeliveryEvent with a shared ticket and blocks until
 * the target's handler completes it through Dispatch or `cancel` is requested. ShowError lets only
 * one box be up at a time and shows it on the thread that built the bridge.
 */
#include "app/link_bridge.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/ui_services.h"

namespace melvaro {

LinkDeliveryEvent::LinkDeliveryEvent(const platform::WindowMessage& message,
                                     std::shared_ptr<DeliveryTicket> ticket)
    : QEvent(Type()), message_(message), ticket_(std::move(ticket)) {}

QEvent::Type LinkDeliveryEvent::Type() {
    // Registered once per process; every event shares this id.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CLinkBridge::CLinkBridge(QObject* target) : target_(target) {}

void CLinkBridge::OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                std::stop_token cancel) {
    QObject* target = target_.data();
    // A target already destroyed drops the message without waiting.
    if (target == nullptr) {
        return;
    }
    // Shared, so the ticket outlives whichever of the worker and the event finishes first.
    auto ticket = std::make_shared<DeliveryTicket>();
    QCoreApplication::postEvent(
        target, new LinkDeliveryEvent({message, static_cast<platform::WParam>(wParam),
                                       static_cast<platform::LParam>(lParam)},
                                      ticket));
    ticket->Wait(cancel);
}

void CLinkBridge::ShowError(const std::string& text, const std::string& title) {
    // The flag's old value decides; it is cleared only after the box has closed.
    if (boxBusy_.exchange(true)) {
        Log("(not shown, another box is up) " + text);
        return;
    }
    if (QThread::currentThread() == context_.thread()) {
        ShowNow(text, title);
        return;
    }
    // The worker must not wait for the window thread: the box is shown later.
    QMetaObject::invokeMethod(
        &context_, [this, text, title] { ShowNow(text, title); }, Qt::QueuedConnection);
}

void CLinkBridge::ShowNow(const std::string& text, const std::string& title) {
    platform::Ui().MessageBox(nullptr, QString::fromStdString(text), QString::fromStdString(title),
                              platform::BoxIcon::Error, platform::BoxButtons::Ok);
    boxBusy_ = false;
}

} // namespace melvaro
