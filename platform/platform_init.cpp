#include "platform/platform_init.h"

#include "platform/fonts.h"

namespace melvaro::platform {

void Initialize() {
    InstallFontSubstitutions();
}

} // namespace melvaro::platform
