#pragma once

// The real main panel, offscreen, with the program's own bitmaps: controls
// are moved and clicked through window messages and input events, live
// commands land in a recording sink, message boxes in a recorder, and the
// send path's pacing runs on a fake clock.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/field_table.h"
#include "device/protocol.h"
#include "panels/main_panel_dlg.h"
#include "platform/fake_clock.h"
#include "platform/recording_ui_services.h"
#include "widgets/fader_ctrl.h"
#include "widgets/segment_display.h"

namespace melvaro::testing {

// Each write is kept with the fake clock's time (-1 without one), and each
// reply timer with its id and length.
class RecordingSink : public CommandSink {
public:
    std::vector<std::string> writes;
    std::vector<std::int64_t> times;
    std::vector<std::pair<int, int>> timers;
    void WriteText(std::string_view text) override {
        writes.emplace_back(text);
        times.push_back(platform::FakeClock::Current() ? platform::FakeClock::Current()->Now()
                                                       : -1);
    }
    void StartReplyTimer(int id, int ms) override { timers.emplace_back(id, ms); }
};

inline std::string Command(std::string_view key, int value) {
    return LiveCommand(key, static_cast<std::uint8_t>(value));
}

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetParameters(block);
        state.deviceConnected = true;
    }

    CMainPanelDlg& Panel() {
        if (!panel) {
            view.resize(1000, 700);
            panel.emplace(&view, sink, state, block, selectors);
            view.show();
        }
        return *panel;
    }

    CFaderCtrl* Fader(int id) { return Panel().Item<CFaderCtrl>(id); }
    CSegmentDisplay* Readout(int id) { return Panel().Item<CSegmentDisplay>(id); }
    QWidget* Control(int id) { return platform::FindControl(&Panel(), id); }
    bool Shown(int id) { return !Control(id)->isHidden(); }
    std::uint8_t& Byte(Field field, int index = 0) { return block[FieldOffset(field, index)]; }

    // A move as the fader reports it: its value, then its message to the panel.
    void Move(int id, int value, std::uint32_t message = platform::WM_FADER_TRACKING) {
        Fader(id)->SetPos(value);
        platform::PostMessage(&Panel(), message, static_cast<platform::WParam>(id), value);
        Settle();
    }

    void Click(int id) {
        QTest::mouseClick(Control(id), Qt::LeftButton, {}, QPoint(3, 3));
        Settle();
    }

    // Posted messages handled and the paced queue drained.
    void Settle() {
        QCoreApplication::sendPostedEvents();
        clock.Advance(50);
    }

    platform::FakeClock clock;
    platform::RecordingUiServices ui;
    platform::ScopedUiServices scopedUi{ui};
    ParameterBlock block;
    ProtocolState state;
    panel::Selectors selectors;
    RecordingSink sink;
    QWidget view;
    std::optional<CMainPanelDlg> panel;
};

} // namespace melvaro::testing
