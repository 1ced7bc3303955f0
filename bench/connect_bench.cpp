// The user's wait for 联机: from confirming the link-mode dialog (the read
// request goes out) to `deviceConnected` set and "下载设备数据成功" shown,
// through the whole program (view, link bridge, real link) and melvaro-sim on
// a pseudo-terminal. Paced, the simulator moves bytes at 9600 baud 8N2 as the
// device's line does; "over_wire_ms" is what the program adds to the wire.
#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/link_mode_dlg.h"
#include "app/status_panel.h"
#include "app/tervox_app.h"
#include "app/tervox_view.h"
#include "app/texts.h"
#include "device/protocol.h"
#include "platform/platform_init.h"
#include "platform/recording_ui_services.h"
#include "platform/resources.h"
#include "res/string_table.h"

extern char** environ;

namespace melvaro {
namespace {

using Clock = std::chrono::steady_clock;

// "{read}" out, "{read" + 97 bytes + "}" back, 11 bits a byte at 9600 baud.
constexpr double kReadWireMs = 109.0 * 11 * 1000 / 9600;

// Starts melvaro-sim with stdin from /dev/null and its log to /dev/null, paced if asked, and reads
// its first stdout line as the pseudo-terminal's path; returns -1 if the pipe or spawn fails or no
// path arrives.
pid_t StartSimulator(bool paced, std::string& path) {
    int out[2];
    if (::pipe(out) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string sim = MELVARO_SIM_PATH;
    std::string log = "--log", devNull = "/dev/null", pace = "--pace";
    std::vector<char*> argv = {sim.data(), log.data(), devNull.data()};
    if (paced) {
        argv.push_back(pace.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, sim.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end was closed just above, so if the simulator exits before a newline the
    // read ends at end of file and does not block.
    char c = 0;
    while (rc == 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
        path += c;
    }
    ::close(out[0]);
    return rc == 0 && !path.empty() ? child : -1;
}

void BM_ConnectReadToSuccess(benchmark::State& state) {
    const bool paced = state.range(0) != 0;
    std::string path;
    const pid_t sim = StartSimulator(paced, path);
    if (sim < 0) {
        state.SkipWithError("melvaro-sim did not start");
        return;
    }
    ::setenv("MELVARO_COM1", path.c_str(), 1);
    {
        // Every modal dialog goes to ui.onModal through the scoped services; the simulator's
        // terminal is COM1 through MELVARO_COM1, set just before.
        platform::RecordingUiServices ui;
        platform::ScopedUiServices scoped(ui);
        Clock::time_point confirmed;
        // Each modal is accepted at once, with mode 0 chosen in the link-mode dialog; the time is
        // taken here, so the measured span starts at the user's confirm.
        ui.onModal = [&confirmed](QDialog& dialog) {
            if (auto* mode = dynamic_cast<CLinkModeDlg*>(&dialog)) {
                mode->m_mode = 0;
            }
            confirmed = Clock::now(); // the user presses 确定; the read goes out next
            return static_cast<int>(QDialog::Accepted);
        };
        CTervoxApp app;
        CTervoxApp::Options options;
        options.show = false;
        if (!app.InitInstance(options)) {
            state.SkipWithError("the program did not start");
        } else {
            CTervoxView* view = app.View();
            const QString success =
                QString::fromUtf8(texts::kReadOk.data(), static_cast<int>(texts::kReadOk.size()));
            for (auto _ : state) {
                // Clearing the status text means only this iteration's success message can end the
                // wait.
                view->ShowMessage("", true);
                view->OnConnect();
                QElapsedTimer limit;
                limit.start();
                while (!(view->Session().Connected() &&
                         view->StatusPanel().MessageText() == success)) {
                    // Gives up after 5 s, or as soon as the program has shown any message box.
                    if (limit.elapsed() > 5000 || !ui.boxes.empty()) {
                        break;
                    }
                    // Sleeps until the link posts the next byte: no polling delay.
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
                const auto done = Clock::now();
                // Timing out is only an error when the session did not connect, and then the run
                // stops.
                if (!view->Session().Connected()) {
                    state.SkipWithError("no connection");
                    break;
                }
                state.SetIterationTime(std::chrono::duration<double>(done - confirmed).count());
            }
        }
    }
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    // The wire time of the read exchange when paced, 0 unpaced, to set beside the measured time.
    state.counters["wire_ms"] = paced ? kReadWireMs : 0.0;
}
BENCHMARK(BM_ConnectReadToSuccess)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace melvaro

// QT_QPA_PLATFORM is set only if unset, so the program runs offscreen unless told otherwise, and a
// fresh config directory keeps the user's settings out of the run.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // mkdtemp fills in the XXXXXX in place, so the same buffer later names the directory that
    // remove_all deletes.
    char pattern[] = "/tmp/melvaro-bench-config-XXXXXX";
    if (const char* config = ::mkdtemp(pattern)) {
        ::setenv("XDG_CONFIG_HOME", config, 1);
    }
    QApplication application(argc, argv);
    melvaro::platform::Initialize();
    // The string table is in place before any benchmark builds the program's windows.
    melvaro::platform::SetStringTable(melvaro::res::StringTable());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(pattern);
    return 0;
}
