// The telnet decoder of the network ports: bytes from a server, cut into
// pieces anywhere. Data never outgrows its input, and a stream without IAC is
// all data.
#include <vector>

#include "fuzz_support.h"
#include "ports/telnet_codec.h"

using namespace melvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TelnetDecoder decoder;
    std::vector<std::uint8_t> out(size);
    std::size_t at = 0;
    std::size_t total = 0;
    bool anyIac = false;
    // Each piece's length is taken from the stream itself.
    while (at < size) {
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[at] % 7);
        for (std::size_t i = at; i < at + piece; ++i) {
            anyIac = anyIac || data[i] == telnet::kIac;
        }
        const std::size_t written = decoder.Decode({data + at, piece}, out.data() + total);
        MELVARO_FUZZ_CHECK(written <= piece);
        total += written;
        at += piece;
        decoder.TakeReplies();
    }
    MELVARO_FUZZ_CHECK(anyIac || total == size);
    return 0;
}
