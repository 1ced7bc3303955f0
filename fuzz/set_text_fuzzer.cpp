// The text form of a set: any text imports or is refused with messages, and
// a set that imports exports to a text that imports to the same bytes.
#include "device/outside_text.h"
#include "fuzz_support.h"
#include "sets/set_text.h"

using namespace melvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ImportedSet imported = ImportSetText(fuzz::Text(data, size));
    MELVARO_FUZZ_CHECK(imported.block.has_value() == imported.errors.empty());
    for (const SetTextError& error : imported.errors) {
        // What a message quotes is shown escaped: it is valid UTF-8 and
        // carries no control character.
        MELVARO_FUZZ_CHECK(!FirstInvalidUtf8(error.message));
        for (char c : error.message) {
            MELVARO_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        }
    }
    if (imported.block) {
        const ImportedSet again = ImportSetText(ExportSetText(*imported.block));
        MELVARO_FUZZ_CHECK(again.block && *again.block == *imported.block);
    }
    return 0;
}
