// Names and readings as a person types them: the first byte picks a
// parameter, the rest is the text. A reading that is taken names a byte
// whose own reading is taken back as the same byte.
#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/outside_text.h"
#include "device/parameter_names.h"
#include "fuzz_support.h"

using namespace melvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t offset = data[0] % ParameterBlock::kSize;
    const std::string_view text = fuzz::Text(data + 1, size - 1);

    if (const auto named = OffsetOfName(text)) {
        MELVARO_FUZZ_CHECK(*named < ParameterBlock::kSize);
    }
    for (const std::string& name : NearestNames(text)) {
        MELVARO_FUZZ_CHECK(OffsetOfName(name).has_value());
    }
    MELVARO_FUZZ_CHECK(!FirstInvalidUtf8(Quoted(text)));

    const Field field = FieldAtOffset(offset).field;
    const ParsedReading parsed = ParseReading(field, text);
    MELVARO_FUZZ_CHECK(parsed.byte.has_value() == parsed.error.empty());
    if (parsed.byte) {
        const Reading reading = ReadingOf(field, *parsed.byte);
        const ParsedReading back = ParseReading(field, reading.value);
        MELVARO_FUZZ_CHECK(back.byte == parsed.byte);
    } else {
        MELVARO_FUZZ_CHECK(!FirstInvalidUtf8(parsed.error));
    }
    return 0;
}
