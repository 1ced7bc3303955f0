#include "system_error_text.h"

#include <cstring>

namespace melvaro {

std::string SystemErrorText(int error) {
    // strerror() may share one buffer between threads; the worker and the
    // window thread can both be reporting at once.
    char buffer[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return std::string(strerror_r(error, buffer, sizeof buffer));
#else
    if (strerror_r(error, buffer, sizeof buffer) != 0) {
        return "Unknown error " + std::to_string(error);
    }
    return std::string(buffer);
#endif
}

} // namespace melvaro
