#include "com_port.h"

namespace melvaro {

CComPort& comPort() {
    // Made on first use, so no other global's constructor can find it unmade.
    static CComPort port;
    return port;
}

} // namespace melvaro
