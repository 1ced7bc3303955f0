#pragma once

// The real main panel, offscreen, with the program's own bitmaps: controls
// are moved and clicked through window messages and input events, live
// commands go through a device session into a recording link, message boxes
// into a recorder, and the send path's pacing runs on a fake clock.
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
#include "panels/window_session_loop.h"
#include "platform/fake_clock.h"
#include "platform/recording_ui_services.h"
#include "session/device_session.h"
#include "widgets/fader_ctrl.h"
#include "widgets/segment_display.h"

namespace melvaro::testing {

// A device session for the panels, on the window's timers (so the fake clock
// paces it), connected by a read of the defaults. Its link keeps each write
// with the fake clock's time (-1 without one); its loop keeps each reply
// timer started, with its id and length.
class TestDevice {
public:
    std::vector<std::string> writes;
    std::vector<std::int64_t> times;
    std::vector<std::pair<int, int>> timers;

    TestDevice()
        : loop_(*this),
          session(loop_, observer_, SessionPolicy::Window(), std::make_unique<Link>(*this)) {
        Connect();
    }
    // The session as the panels see it: connected, nothing written yet.
    void Connect() {
        session.Open();
        session.Read();
        std::string reply = "{read";
        for (const std::uint8_t b : session.Block().Bytes())
            reply += static_cast<char>(b);
        session.OnBytes(reply + "}");
        writes.clear();
        times.clear();
        timers.clear();
    }
    void Disconnect() { session.OnPortLost(); }
    const ProtocolState& State() const { return session.Protocol(); }

private:
    class Link final : public SessionLink {
    public:
        explicit Link(TestDevice& device) : device_(device) {}
        bool OpensSlowly(const std::string&) const override { return false; }
        LinkOpenError Open(const std::string&, LinkOwner&, LinkErrorSink&) override { return {}; }
        bool StartWorker() override { return true; }
        bool WriteText(std::string_view text) override {
            device_.writes.emplace_back(text);
            device_.times.push_back(
                platform::FakeClock::Current() ? platform::FakeClock::Current()->Now() : -1);
            return true;
        }
        void Close() override {}
        bool IsOpen() const override { return true; }

    private:
        TestDevice& device_;
    };
    class Loop final : public SessionLoop {
    public:
        explicit Loop(TestDevice& device) : device_(device) {}
        std::int64_t NowMs() const override { return window_.NowMs(); }
        void SetTimerHandler(TimerHandler h) override { window_.SetTimerHandler(std::move(h)); }
        // The reply timer is only recorded: the panels' tests judge no replies.
        void StartTimer(int id, int ms) override {
            if (id == kLiveTimer)
                device_.timers.emplace_back(id, ms);
            else
                window_.StartTimer(id, ms);
        }
        void StopTimer(int id) override { window_.StopTimer(id); }
        bool IsTimerRunning(int id) const override { return window_.IsTimerRunning(id); }
        void Post(Task task) override { window_.Post(std::move(task)); }

    private:
        TestDevice& device_;
        CWindowSessionLoop window_;
    };

    SessionObserver observer_;
    Loop loop_;

public:
    DeviceSession session;
};

inline std::string Command(std::string_view key, int value) {
    return LiveCommand(key, static_cast<std::uint8_t>(value));
}

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override { ResetParameters(block); }

    CMainPanelDlg& Panel() {
        if (!panel) {
            view.resize(1000, 700);
            panel.emplace(&view, device.session);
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
    TestDevice device;
    TestDevice& sink = device; // what went to the link
    const ProtocolState& state = device.State();
    ParameterBlock& block = device.session.Block();
    panel::Selectors& selectors = device.session.CurrentSelectors();
    QWidget view;
    std::optional<CMainPanelDlg> panel;
};

} // namespace melvaro::testing
