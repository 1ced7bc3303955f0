// The settings reader: any file text, any key. Escapes never make a value
// longer than the text it came from.
#include "ctl/program_settings.h"
#include "fuzz_support.h"

using namespace melvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Text(data, size);
    for (const char* key : {"ports/COM1", "ports/COM3", "General/x", "x"}) {
        if (const auto value = ctl::IniValue(text, key)) {
            MELVARO_FUZZ_CHECK(value->size() <= text.size());
        }
    }
    return 0;
}
