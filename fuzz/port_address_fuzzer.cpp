// Port addresses as a user or a settings file gives them: parsed or refused
// with a reason; a network address has a host and a port number 1 to 65535.
#include <cerrno>

#include "fuzz_support.h"
#include "ports/port_address.h"
#include "ports/port_resolver.h"

using namespace melvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Text(data, size);
    int error = 0;
    const std::optional<PortAddress> address = ParsePortAddress(text, error);
    if (!address) {
        MELVARO_FUZZ_CHECK(error == EINVAL || error == EPROTONOSUPPORT);
        return 0;
    }
    // Whatever is opened is exactly what was named: no byte of it is lost
    // on the way to the system.
    MELVARO_FUZZ_CHECK(text.find('\0') == std::string_view::npos);
    if (address->IsNetwork()) {
        MELVARO_FUZZ_CHECK(!address->host.empty());
        const long port = std::strtol(address->service.c_str(), nullptr, 10);
        MELVARO_FUZZ_CHECK(port >= 1 && port <= 65535);
    } else {
        MELVARO_FUZZ_CHECK(address->path == text);
    }
    PortNumberFromName(text);
    return 0;
}
