// Forming one live command and handing it to the link, as a fader move does
// once the pause before sending is over. The device end is a pseudo-terminal
// whose master side a thread keeps drained.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "device/field_table.h"
#include "device/parameter_block.h"
#include "device/protocol.h"
#include "link/com_port.h"

namespace melvaro {
namespace {

class DrainedPseudoTerminal {
public:
    DrainedPseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128];
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        slavePath_ = name;
        drainer_ = std::thread([this] {
            char sink[4096];
            for (;;) {
                pollfd waits[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
                if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0) {
                    return;
                }
                const ssize_t got = ::read(master_, sink, sizeof sink);
                drained_ += got > 0 ? got : 0;
            }
        });
    }
    ~DrainedPseudoTerminal() {
        [[maybe_unused]] ssize_t n = ::write(stop_[1], "x", 1);
        drainer_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::close(master_);
    }
    const std::string& SlavePath() const { return slavePath_; }
    long Drained() const { return drained_.load(); }

private:
    int master_ = -1;
    int stop_[2] = {-1, -1};
    std::string slavePath_;
    std::thread drainer_;
    std::atomic<long> drained_{0};
};

void BM_FormAndWriteLiveCommand(benchmark::State& state) {
    DrainedPseudoTerminal device;
    ::setenv("MELVARO_COM1", device.SlavePath().c_str(), 1);
    CComPort link;
    if (!link.Open(nullptr, 1, 9600, 'N', 8, 2, kProgramEventMask, 512) || !link.StartWorker()) {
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
