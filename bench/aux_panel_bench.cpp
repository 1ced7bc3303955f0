// The effect, pitch and voice panels, off screen with the program's own
// bitmaps: opening each to its first paint, and one effect fader change from
// the fader's message to the bytes handed to the link. (main() is in
// panel_bench.cpp.)
#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_session.h"
#include "device/field_table.h"
#include "device/protocol.h"
#include "panels/effect_dlg.h"
#include "panels/pitch_dlg.h"
#include "panels/voice_dlg.h"
#include "platform/window_message.h"
#include "res/aux_panel_ids.h"
#include "widgets/fader_ctrl.h"

namespace melvaro {
namespace {

namespace pf = platform;
using Clock = std::chrono::steady_clock;

// The hand-over point: the link's WriteText copies the text into its buffer,
// which is what the bench device's link does too. The small panels never
// pause between commands.
struct Fixture {
    Fixture() { owner.setGeometry(0, 0, 1200, 900); }
    bench::BenchDevice device;
    ParameterBlock& block = device.session.Block();
    panel::Selectors& selectors = device.session.CurrentSelectors();
    QWidget owner;
};

// Construction (template, bound controls, bitmaps), showing (the panel's
// set-up) and the first full paint; closing and destroying are not counted.
template <class Make> void OpenToFirstPaint(benchmark::State& state, Make make) {
    Fixture f;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::unique_ptr<QDialog> dialog = make(f);
        dialog->show();
        dialog->repaint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        dialog->hide();
        dialog.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_OpenEffectPanel(benchmark::State& state) {
    OpenToFirstPaint(state, [](Fixture& f) {
        return std::make_unique<CEffectDlg>(&f.owner, f.device.session, f.block, f.selectors);
    });
}
BENCHMARK(BM_OpenEffectPanel)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenPitchPanel(benchmark::State& state) {
    OpenToFirstPaint(state, [](Fixture& f) {
        return std::make_unique<CPitchDlg>(&f.owner, f.device.session, f.block);
    });
}
BENCHMARK(BM_OpenPitchPanel)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenVoicePanel(benchmark::State& state) {
    OpenToFirstPaint(state, [](Fixture& f) {
        return std::make_unique<CVoiceDlg>(&f.owner, f.device.session, f.block);
    });
}
BENCHMARK(BM_OpenVoicePanel)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the fader's message to the panel until the command's bytes are handed
// over: the unchanged-value check, the byte, the readout, the key of the
// current program and the send path.
void BM_EffectFaderToHandOver(benchmark::State& state) {
    Fixture f;
    CEffectDlg effect(&f.owner, f.device.session, f.block, f.selectors);
    effect.show();
    auto* fader = effect.Item<CFaderCtrl>(res::aux_panel::kEchoVolumeFader);
    std::vector<double> micros;
    micros.reserve(1 << 16);
    int value = 0;
    for (auto _ : state) {
        value = value == 40 ? 41 : 40;
        fader->SetPos(value);
        const auto start = Clock::now();
        pf::SendMessage(&effect, pf::WM_FADER_TRACKING, res::aux_panel::kEchoVolumeFader, value);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    if (f.device.last != LiveCommand("{cvola", static_cast<std::uint8_t>(99 - value + 1)))
        state.SkipWithError("the last command was not handed over");
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
}
BENCHMARK(BM_EffectFaderToHandOver)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace melvaro
