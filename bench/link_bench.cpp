// Forming one live command and handing it to the link, as a fader move does
// once the pause before sending is over. The device end is a pseudo-terminal
// whose master side a thread keeps drained.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/drained_pty.h"
#include "device/field_table.h"
#include "device/parameter_block.h"
#include "device/protocol.h"
#include "link/com_port.h"

namespace melvaro {
namespace {

void BM_FormAndWriteLiveCommand(benchmark::State& state) {
    bench::DrainedPseudoTerminal device;
    CComPort link;
    if (!bench::OpenLinkOn(device, link)) {
        state.SkipWithError("cannot open the link on a pseudo-terminal");
        return;
    }
    const std::string key = LiveKey(Field::MicVolume);
    std::uint8_t value = 0;
    for (auto _ : state) {
        value = static_cast<std::uint8_t>((value + 1) % 100);
        const std::string command = LiveCommand(key, LiveValue(Field::MicVolume, value));
        benchmark::DoNotOptimize(link.WriteText(command));
    }
    link.Close();
    state.counters["bytes_on_line"] = static_cast<double>(device.Drained());
}
BENCHMARK(BM_FormAndWriteLiveCommand);

} // namespace
} // namespace melvaro
