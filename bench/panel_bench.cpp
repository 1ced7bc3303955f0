// The main panel, off screen with the program's own bitmaps: a refresh of the
// whole block, a full repaint, and a fader message through the panel's send
// path into the real link on a pseudo-terminal.
#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "bench/bench_session.h"
#include "bench/drained_pty.h"
#include "device/field_table.h"
#include "link/com_port.h"
#include "panels/main_panel_dlg.h"
#include "platform/fake_clock.h"
#include "platform/platform_init.h"
#include "platform/window_message.h"
#include "widgets/fader_ctrl.h"

namespace melvaro {
namespace {

namespace pf = platform;

// Blocks that differ in every byte, each within its field's range (the
// maximum fields' error box is not what is measured).
std::vector<ParameterBlock> SampleBlocks() {
    std::mt19937 random(3);
    std::vector<ParameterBlock> blocks(8);
    for (ParameterBlock& block : blocks) {
        for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
            const FieldFacts& facts = FactsOf(FieldAtOffset(offset).field);
            block[offset] = static_cast<std::uint8_t>(
                std::uniform_int_distribution<int>(facts.min, facts.max)(random));
        }
    }
    return blocks;
}

// The main panel on the default block of a session that is not connected.
struct PanelOnDefaults {
    bench::BenchDevice device{nullptr, false};
    ParameterBlock& block = device.session.Block();
    QWidget view;
    CMainPanelDlg panel{&view, device.session};
};

void BM_RefreshPanel(benchmark::State& state) {
    PanelOnDefaults on;
    ParameterBlock& block = on.block;
    CMainPanelDlg& panel = on.panel;
    const std::vector<ParameterBlock> blocks = SampleBlocks();
    std::size_t i = 0;
    for (auto _ : state) {
        block = blocks[i++ % blocks.size()];
        panel.RefreshPanel();
    }
}
BENCHMARK(BM_RefreshPanel)->Unit(benchmark::kMicrosecond);

void BM_PanelRepaint(benchmark::State& state) {
    PanelOnDefaults on;
    CMainPanelDlg& panel = on.panel;
    QImage target(panel.size(), QImage::Format_RGB32);
    panel.render(&target);
    for (auto _ : state) {
        panel.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["width"] = panel.width();
    state.counters["height"] = panel.height();
}
BENCHMARK(BM_PanelRepaint)->Unit(benchmark::kMillisecond);

// From the fader's message to the panel until the command's bytes are handed
// to the link: the panel's change routine, the send path and WriteText. The
// 10 ms gap between commands is left out by moving the fake clock on.
void BM_FaderMessageToLink(benchmark::State& state) {
    bench::DrainedPseudoTerminal pty;
    CComPort link;
    if (!bench::OpenLinkOn(pty, link)) {
        state.SkipWithError("cannot open the link on a pseudo-terminal");
        return;
    }
    pf::FakeClock clock;
    bench::BenchDevice device(&link);
    QWidget view;
    CMainPanelDlg panel(&view, device.session);
    auto* fader = panel.Item<CFaderCtrl>(1016);
    std::vector<double> micros;
    micros.reserve(1 << 16);
    int value = 0;
    for (auto _ : state) {
        clock.Advance(10);
        value = value == 40 ? 41 : 40;
        fader->SetPos(value);
        const auto start = std::chrono::steady_clock::now();
        pf::SendMessage(&panel, pf::WM_FADER_TRACKING, 1016, value);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    if (device.session.QueuedLive() != 0)
        state.SkipWithError("a command waited for its turn");
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
    link.Close();
}
BENCHMARK(BM_FaderMessageToLink)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace melvaro

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    melvaro::platform::Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
