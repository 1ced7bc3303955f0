// The service's configuration: any text gives a configuration or one line
// naming the file, the line and the problem, shown as the reader can take it.
#include "device/outside_text.h"
#include "fuzz_support.h"
#include "melvarod/config.h"

using namespace melvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const venue::ConfigResult result = venue::ParseConfig(fuzz::Text(data, size), "f.toml");
    MELVARO_FUZZ_CHECK(result.config.has_value() == result.error.empty());
    if (!result.config) {
        MELVARO_FUZZ_CHECK(result.error.starts_with("f.toml:"));
        MELVARO_FUZZ_CHECK(!FirstInvalidUtf8(result.error));
        for (char c : result.error) {
            MELVARO_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        }
        return 0;
    }
    for (const venue::RoomConfig& room : result.config->rooms) {
        MELVARO_FUZZ_CHECK(venue::IsUrlSafeName(room.name) && !room.port.empty());
    }
    for (const venue::StaffLimit& limit : result.config->staff) {
        MELVARO_FUZZ_CHECK(!limit.allowed ||
                           (limit.bytes.test(limit.from) && limit.bytes.test(limit.to)));
    }
    MELVARO_FUZZ_CHECK(!result.config->listen.empty());
    return 0;
}
