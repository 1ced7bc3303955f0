/*
 * Keeps one replaceable pointer to the services. Scoped installs nest by saving the previous
 * pointer and restoring it.
 */
#include "platform/ui_services.h"

#include "platform/qt_ui_services.h"

namespace melvaro::platform {

namespace {
UiServices* installed = nullptr; // UI thread only
}

UiServices& Ui() {
    // Built on the first call of Ui(), whether or not services are installed then.
    static QtUiServices production;
    return installed != nullptr ? *installed : production;
}

ScopedUiServices::ScopedUiServices(UiServices& services) : previous_(installed) {
    installed = &services;
}

ScopedUiServices::~ScopedUiServices() {
    installed = previous_;
}

} // namespace melvaro::platform
