// Paint costs of the widgets, off screen: one fader, one readout, the whole gallery.
#include "gallery/gallery_window.h"
#include "gallery/stand_in_art.h"
#include "platform/platform_init.h"
#include "platform/raster.h"
#include "platform/window_message.h"
#include "widgets/fader_ctrl.h"
#include "widgets/segment_display.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

namespace pf = melvaro::platform;

// The output fader: the largest track (133, 51 x 170) and thumb (134, 46 x 25).
void BM_FaderPaint(benchmark::State& state) {
    QWidget panel;
    melvaro::CFaderCtrl fader(&panel);
    fader.SetRange(0, 80, false);
    fader.SetTrackImages(133, 0, false, pf::kPickPixelColour, 0, 0);
    fader.SetThumbImages(134, 0, false, pf::kPickPixelColour, 0, 0);
    fader.SetMargins(2, 2, 5, 2);
    fader.SetVertical(true);
    QImage target(fader.size(), QImage::Format_RGB32);
    int value = 0;
    for (auto _ : state) {
        fader.SetPos(value++ % 81); // a moving thumb, as during a drag
        fader.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FaderPaint);

// A main-panel readout: 29 x 9 dialog units, " %3d".
void BM_ReadoutPaint(benchmark::State& state) {
    melvaro::CSegmentDisplay readout;
    readout.resize(58, 18);
    readout.SetDisplayColors(0x00FFFF, 0);
    readout.SetFormat(QStringLiteral(" %3d"));
    readout.SetLimits(-12, 12);
    QImage target(readout.size(), QImage::Format_RGB32);
    int value = 0;
    for (auto _ : state) {
        readout.SetNumber(value++ % 25 - 12);
        readout.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ReadoutPaint);

// The whole gallery window with every control, 1100 x 800.
void BM_GalleryPaint(benchmark::State& state) {
    melvaro::gallery::GalleryWindow window;
    QImage target(window.size(), QImage::Format_RGB32);
    window.render(&target); // the first paint also draws the cached backdrop
    for (auto _ : state) {
        window.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_GalleryPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pf::Initialize();
    melvaro::gallery::RegisterStandInArt();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
