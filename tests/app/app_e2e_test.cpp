// The program's own code, offscreen, against melvaro-sim on a pseudo-terminal:
// the real link, the real view and panels. Reply timers run on a fake clock, so
// a test waits only for bytes, never for a timer.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/command_ids.h"
#include "app/link_mode_dlg.h"
#include "app/main_frame.h"
#include "app/status_panel.h"
#include "app/tervox_app.h"
#include "app/tervox_view.h"
#include "device/field_table.h"
#include "device/live_sender.h"
#include "device/parameter_file.h"
#include "device/protocol.h"
#include "link/com_port.h"
#include "panels/effect_dlg.h"
#include "panels/main_panel_dlg.h"
#include "panels/pitch_dlg.h"
#include "panels/voice_dlg.h"
#include "platform/fake_clock.h"
#include "platform/platform_init.h"
#include "platform/recording_ui_services.h"
#include "platform/resources.h"
#include "res/aux_panel_ids.h"
#include "res/main_panel_ids.h"
#include "res/string_table.h"
#include "tests/support/ser2net_process.h"
#include "widgets/choice_group.h"
#include "widgets/fader_ctrl.h"
#include "widgets/segment_display.h"

extern char** environ;

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using platform::RecordingUiServices;

template <class Predicate> bool WaitFor(Predicate done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// melvaro-sim as a child process, its device path as COM1.
class Simulator {
public:
    explicit Simulator(std::vector<std::string> options, const fs::path& dir) {
        log = dir / ("sim-" + std::to_string(++count_) + ".log");
        std::vector<std::string> args = {MELVARO_SIM_PATH, "--log", log.string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            path += c;
        }
        ::close(out[0]);
        ::setenv("MELVARO_COM1", path.c_str(), 1);
    }
    ~Simulator() { Kill(SIGTERM); }
    void Kill(int signal) {
        if (pid > 0) {
            ::kill(pid, signal);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    std::string Log() const {
        std::ifstream in(log);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    pid_t pid = -1;
    std::string path;
    fs::path log;

private:
    static inline int count_ = 0;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/melvaro-e2e-XXXXXX";
        dir = ::mkdtemp(pattern);
        ui.onModal = [this](QDialog& dialog) {
            if (auto* mode = dynamic_cast<CLinkModeDlg*>(&dialog)) {
                mode->m_mode = linkMode;
            }
            return static_cast<int>(QDialog::Accepted);
        };
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(dir);
    }

    void Start(std::vector<std::string> simOptions = {}, CTervoxApp::Options options = {}) {
        sim = std::make_unique<Simulator>(std::move(simOptions), dir);
        ASSERT_FALSE(sim->path.empty()) << "melvaro-sim did not start";
        options.show = false;
        app = std::make_unique<CTervoxApp>();
        ASSERT_TRUE(app->InitInstance(options));
        view = app->View();
        frame = app->Frame();
    }
    bool ReplyArrives() {
        return WaitFor([this] { return view->Session().Protocol().replyComplete; });
    }
    // The clock is fake and never advanced: a timer stops here only because a
    // reply was taken the moment it completed (after the port, opened off the
    // window thread when it is on the network, has opened).
    bool Answered(int timer) {
        return WaitFor([this, timer] {
            return !view->Timers().IsRunning(timer) && !view->Connection().ExchangePending();
        });
    }
    // A live change went out as `key` `value` (added to `expected`) and was
    // answered at once; the message line is cleared for the next.
    void ExpectLiveAnswered(std::string_view key, int value, std::vector<std::string>& expected) {
        expected.push_back(LiveCommand(key, static_cast<std::uint8_t>(value)));
        EXPECT_TRUE(Answered(kLiveTimer)) << key;
        EXPECT_EQ(Message(), "     应答正确") << key;
        view->ShowMessage("", true);
    }
    // A reply has come, good (and taken) or not (and waiting for the tick).
    bool ReplyOrAnswer(int timer) {
        return WaitFor([this, timer] {
            return view->Session().Protocol().replyComplete || !view->Timers().IsRunning(timer);
        });
    }
    void Tick(int timer) {
        ASSERT_TRUE(view->Timers().Fire(timer)) << "timer " << timer << " not running";
    }
    QString Message() const { return view->StatusPanel().MessageText(); }
    std::vector<QString> BoxTexts() const {
        std::vector<QString> texts;
        for (const auto& box : ui.boxes) {
            texts.push_back(box.text);
        }
        return texts;
    }
    void Connect(int mode) {
        linkMode = mode;
        ASSERT_TRUE(frame->OnCommand(ID_COMM_CONNECT));
    }
    void ConnectAndRead() {
        Connect(0);
        ASSERT_TRUE(Answered(kReadTimer));
        ASSERT_TRUE(view->Session().Connected());
    }
    void ConnectAndWrite() {
        Connect(1);
        ASSERT_TRUE(Answered(kBulkTimer));
        ASSERT_TRUE(view->Session().Connected());
        EXPECT_EQ(Message(), "   上载设备数据成功 ");
    }
    // Store on the device, then read what the simulator wrote to its file.
    void StoreAndCompare(const fs::path& stored, const char* what) {
        ASSERT_TRUE(frame->OnCommand(ID_COMM_SAVE_TO_DEVICE));
        ASSERT_TRUE(Answered(kBulkTimer));
        ParameterBlock deviceBlock;
        ASSERT_TRUE(LoadParameterFile(stored.string(), deviceBlock).ok());
        EXPECT_EQ(deviceBlock, view->Session().Block()) << what;
    }
    // One live change through the panels' sender, answered, then a disconnect.
    void SendLiveThenDisconnect() {
        view->Session().SendLive(Sender::MainPanel, LiveKey(Field::MicVolume),
                                 LiveValue(Field::MicVolume, 50));
        ASSERT_TRUE(Answered(kLiveTimer));
        EXPECT_EQ(Message(), "     应答正确");

        // The live change is not stored: the disconnect asks, and 否 goes on.
        ui.answers = {platform::BoxAnswer::No};
        ASSERT_TRUE(frame->OnCommand(ID_COMM_DISCONNECT));
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes.back().buttons, platform::BoxButtons::YesNoCancel);
        ui.boxes.pop_back();
        ASSERT_TRUE(Answered(kCloseTimer));
        EXPECT_FALSE(view->Session().Connected());
        EXPECT_EQ(Message(), "     与设备联接已断开");
    }
    // What a user sees of the link: the port field and the message.
    QString Port() const { return view->StatusPanel().PortText(); }
    std::string WriteBlockFile(const std::string& name, std::uint8_t seed) {
        ParameterBlock block;
        ResetParameters(block);
        block[FieldOffset(Field::MicVolume)] = seed;
        block[FieldOffset(Field::MusicSource)] = 3;
        const std::string path = (dir / name).string();
        EXPECT_TRUE(SaveParameterFile(path, block).ok());
        return path;
    }

    fs::path dir;
    RecordingUiServices ui;
    platform::ScopedUiServices scopedUi{ui};
    platform::FakeClock clock;
    int linkMode = 0;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<CTervoxApp> app;
    CTervoxView* view = nullptr;
    CMainFrame* frame = nullptr;
};

TEST_F(ProgramTest, ConnectAndReadShowsTheDevicesBlock) {
    const std::string file = WriteBlockFile("device.vpz", 42);
    Start({"--pace", "--load", file}); // at the device line's speed
    const int refreshes = view->MainPanel().RefreshCount();
    ConnectAndRead();
    EXPECT_EQ(view->Session().Block()[FieldOffset(Field::MicVolume)], 42);
    EXPECT_EQ(view->Session().Block()[FieldOffset(Field::MusicSource)], 3);
    EXPECT_EQ(view->MainPanel().RefreshCount(), refreshes + 1);
    EXPECT_EQ(view->StatusPanel().PortText(), "通讯口状态:  COM1 打开 (联机)");
    EXPECT_EQ(Message(), "下载设备数据成功");
    EXPECT_EQ(view->StatusPanel().MessageColor(), QColor(0, 255, 0));
    EXPECT_TRUE(ui.boxes.empty());
    // Connected: connect, port settings and open are off; disconnect and store on.
    EXPECT_FALSE(frame->OnCommand(ID_FILE_OPEN));
    EXPECT_FALSE(frame->OnCommand(ID_COMM_CONNECT));
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->Action(ID_FILE_OPEN)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_COMM_DISCONNECT)->isEnabled());
    EXPECT_FALSE(frame->Action(ID_COMM_ETHERNET_SETTINGS)->isEnabled());
}

TEST_F(ProgramTest, WriteStoreLiveAndDisconnectEachAnsweredWithoutATick) {
    const fs::path stored = dir / "stored.vpz";
    Start({"--pace", "--store", stored.string()});
    view->Session().Block()[FieldOffset(Field::MicVolume)] = 17;
    view->Session().Block()[FieldOffset(Field::OutputVolume, 5)] = 3;
    ASSERT_NO_FATAL_FAILURE(ConnectAndWrite());
    EXPECT_EQ(Port(), "通讯口状态:  COM1 打开 (联机)");

    view->ShowMessage("", true);
    ASSERT_NO_FATAL_FAILURE(StoreAndCompare(stored, "the device holds what the program wrote"));
    EXPECT_EQ(Message(), "   上载设备数据成功 ");

    ASSERT_NO_FATAL_FAILURE(SendLiveThenDisconnect());
    EXPECT_EQ(Port(), "   通讯口状态: 未打开 (脱机)");
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_NE(sim->Log().find("micVolume = 50"), std::string::npos);
}

TEST_F(ProgramTest, FaultyDevices) {
    const QString failed = " 应答错误,设备联接失败...!   \n";
    struct Case {
        std::vector<std::string> options;
        int ticksBeforeReply; // empty ticks before the reply is waited for
        bool connects;
        QString cause = {}; // the box's second line
    } cases[] = {
        {{"--silent"}, 4, false, "no reply"}, // the box after the fourth tick
        {{"--wrong-head"},
         0,
         false,
         "unexpected reply \"{Read\""}, // one bad reply, three empty ticks
        {{"--short-read"}, 0, false, "reply too short (102 characters)"},
        {{"--delay", "300"}, 1, true}, // late, but within the retries
        {{"--noise", "--split"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        ui.boxes.clear();
        Start(c.options);
        Connect(0);
        for (int i = 0; i < c.ticksBeforeReply; ++i) {
            Tick(kReadTimer);
        }
        if (c.options.front() != "--silent") {
            ASSERT_TRUE(ReplyOrAnswer(kReadTimer));
        }
        for (int i = 0; i < 4 && view->Timers().IsRunning(kReadTimer); ++i) {
            Tick(kReadTimer);
        }
        EXPECT_EQ(view->Session().Connected(), c.connects);
        if (c.connects) {
            EXPECT_TRUE(ui.boxes.empty());
        } else {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].text, failed + c.cause);
            EXPECT_FALSE(view->Session().State().portOpen) << "let go once the connect failed";
            EXPECT_EQ(ui.boxes[0].title, "错误");
            EXPECT_EQ(Message(), "应答错误,联接失败...!");
        }
        EXPECT_FALSE(view->Timers().IsRunning(kReadTimer));
        app.reset();
    }
}

TEST_F(ProgramTest, LateDeviceForcedDisconnectThenConnect) {
    Start({"--delay", "1500"});
    Connect(0);
    // A second connect while the read waits would start a second exchange.
    EXPECT_FALSE(frame->OnCommand(ID_COMM_CONNECT));
    EXPECT_EQ(frame->cursor().shape(), Qt::BusyCursor);
    ASSERT_TRUE(Answered(kReadTimer));
    EXPECT_EQ(frame->cursor().shape(), Qt::ArrowCursor);

    // The farewell is answered 1.5 s late; timer 4 gives up after four ticks.
    ASSERT_TRUE(frame->OnCommand(ID_COMM_DISCONNECT));
    Tick(kCloseTimer);
    EXPECT_EQ(Port(), "   通讯口状态: 未打开 (脱机)") << "offline once not connected";
    EXPECT_FALSE(frame->OnCommand(ID_COMM_CONNECT)) << "the close exchange still runs";
    while (view->Timers().IsRunning(kCloseTimer)) {
        Tick(kCloseTimer);
    }
    // The device did answer, 1.5 s late: four ticks of 100 ms do not wait for it.
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{" 应答错误,设备断开失败...!   \nno reply",
                                                " 强制断开...!   "}));
    EXPECT_EQ(Message(), "    强制断开...!   ");
    EXPECT_EQ(Port(), "   通讯口状态: 未打开 (脱机)");
    EXPECT_FALSE(view->Session().State().portOpen) << "not connected: the port is let go";
    // The late farewell meets no one; the next connect's port starts clean.
    EXPECT_FALSE(WaitFor([this] { return view->Session().Protocol().replyComplete; }, 2000));

    // The working device connects: its read waits out a tick, as on the wire.
    Connect(0);
    Tick(kReadTimer);
    ASSERT_TRUE(Answered(kReadTimer));
    EXPECT_TRUE(view->Session().Connected());
    EXPECT_EQ(Message(), "下载设备数据成功");
    EXPECT_EQ(Port(), "通讯口状态:  COM1 打开 (联机)");
    EXPECT_EQ(ui.boxes.size(), 2u);
}

// A port on the network whose address accepts and then never answers: the
// open waits for the port server's greeting off the window thread, so the
// window goes on (a 10 ms timer keeps firing) and connect ends as before.
TEST_F(ProgramTest, ANetworkPortThatNeverAnswersLeavesTheWindowRunning) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0); // the kernel accepts; nobody ever answers
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    Start();
    const std::string port = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    ::setenv("MELVARO_COM1", port.c_str(), 1);

    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    Connect(0);
    EXPECT_EQ(view->Session().State().running, Exchange::Open)
        << "connect returned while the port is still opening";
    EXPECT_FALSE(frame->Action(ID_COMM_CONNECT)->isEnabled()) << "no second connect meanwhile";
    const int atReturn = ticks;
    ASSERT_TRUE(
        WaitFor([this] { return view->Session().State().running != Exchange::Open; }, 10000));
    EXPECT_GE(ticks - atReturn, 20) << "the window's timers kept running while the port opened";
    // The greeting never came: told like any port that would not be set up.
    WaitFor([this] { return !ui.boxes.empty(); }, 1000);
    EXPECT_FALSE(ui.boxes.empty());
    EXPECT_FALSE(view->Session().Connected());
    ::close(listener);
}

// Every way an open can fail names the device and the system's reason.
TEST_F(ProgramTest, FailedOpensSayWhichPathAndWhy) {
    Start();
    const QString first = " 这个串行口不存在或被占用,请换一个试试......!       \n";
    auto connectFails = [&](const std::string& path) -> QString {
        ::setenv("MELVARO_COM1", path.c_str(), 1);
        ui.boxes.clear();
        Connect(0);
        EXPECT_FALSE(view->Session().Connected());
        if (ui.boxes.size() != 1) {
            ADD_FAILURE() << path << ": " << ui.boxes.size() << " boxes";
            return {};
        }
        EXPECT_EQ(ui.boxes[0].title, "错误");
        const QString text = ui.boxes[0].text;
        EXPECT_TRUE(text.startsWith(first + QString::fromStdString(path) + ": "))
            << text.toStdString();
        return text.mid(first.size());
    };
    const std::string missing = (dir / "nothing-here").string();
    EXPECT_EQ(connectFails(missing),
              QString::fromStdString(missing) + ": No such file or directory");

    const std::string regular = (dir / "plain.txt").string();
    std::ofstream(regular) << "not a port";
    EXPECT_TRUE(connectFails(regular).endsWith("(不是串行口设备)"));

    // Another program holds the simulator's port.
    const int holder = ::open(sim->path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(connectFails(sim->path).endsWith("(已被另一个程序占用)"));
    ::close(holder);

    // A port the user may not open: root may open anything, so an ordinary
    // user tries in a child, which reports through its exit code.
    ASSERT_EQ(::chmod(sim->path.c_str(), 0600), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(sim->path.c_str(), 0), 0);
        EXPECT_TRUE(connectFails(sim->path).contains("dialout"));
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        ::setenv("MELVARO_COM1", sim->path.c_str(), 1);
        ui.boxes.clear();
        frame->OnCommand(ID_COMM_CONNECT);
        if (ui.boxes.size() != 1) {
            ::_exit(11);
        }
        const QString expected = first + QString::fromStdString(sim->path) + ": Permission denied";
        ::_exit(ui.boxes[0].text.startsWith(expected) && ui.boxes[0].text.contains("dialout") ? 0
                                                                                              : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no user switch, 11 not one box, 12 wrong text";
}

TEST_F(ProgramTest, UnpluggedDeviceEndsTheConnectionAndALaterConnectWorks) {
    Start();
    ConnectAndRead();
    sim->Kill(SIGKILL); // the pseudo-terminal goes away under the open port
    ASSERT_TRUE(WaitFor([this] { return !ui.boxes.empty(); }));
    ASSERT_TRUE(WaitFor([this] { return !view->Session().Connected(); }));
    WaitFor([] { return false; }, 300); // any further box would come now
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Application Error");
    EXPECT_TRUE(ui.boxes[0].text.startsWith("WARNING:  ")) << ui.boxes[0].text.toStdString();
    EXPECT_TRUE(ui.boxes[0].text.endsWith("Port: 1\n"));
    EXPECT_EQ(Port(), "   通讯口状态: 未打开 (脱机)");
    EXPECT_EQ(Message(), "     与设备联接已断开");
    EXPECT_EQ(view->StatusPanel().MessageColor(), QColor(255, 0, 0));
    EXPECT_FALSE(view->Session().State().portOpen);
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_COMM_CONNECT)->isEnabled());
    EXPECT_FALSE(frame->Action(ID_COMM_SAVE_TO_DEVICE)->isEnabled());

    // Back again: the device is under the same name.
    sim = std::make_unique<Simulator>(std::vector<std::string>{}, dir);
    ConnectAndRead();
    EXPECT_EQ(Port(), "通讯口状态:  COM1 打开 (联机)");
    EXPECT_EQ(ui.boxes.size(), 1u);
}

// The program ends by taking everything down, or (the window's way) by
// ExitInstance with the windows still standing, the process then ending as it
// stands: either way a connected device hears goodbye once, before anything
// is taken down, and a device not connected hears nothing.
TEST_F(ProgramTest, ClosingWhileConnectedSaysGoodbyeOnce) {
    for (const bool windowsStay : {false, true}) {
        for (const bool connected : {true, false}) {
            SCOPED_TRACE(std::string(windowsStay ? "windows left standing" : "taken down") +
                         (connected ? ", connected" : ", not connected"));
            Start();
            if (connected)
                ConnectAndRead();
            const auto saidGoodbye = [this] {
                return sim->Log().find("exit") != std::string::npos;
            };
            if (windowsStay) {
                app->ExitInstance();
                EXPECT_EQ(WaitFor(saidGoodbye, connected ? 5000 : 200), connected);
            }
            app.reset();
            if (connected) {
                ASSERT_TRUE(WaitFor(saidGoodbye));
                WaitFor([] { return false; }, 200);
                const std::string log = sim->Log();
                EXPECT_EQ(log.find("exit"), log.rfind("exit")) << log;
            } else {
                WaitFor([] { return false; }, 200);
                EXPECT_FALSE(saidGoodbye());
            }
        }
    }
}

// Settings of an earlier version, kept under the registry key's name, move
// to ~/.config/melvaro/ once and are read from there; a later file of that
// name stays where it is.
TEST_F(ProgramTest, SettingsOfAnEarlierVersionMoveOnce) {
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    const fs::path now = config / "melvaro" / "melvaro.conf";
    const fs::path earlier = config / "Local AppWizard-Generated Applications" / "Melvaro.conf";
    fs::remove(now);
    const auto write = [&](int port) {
        fs::create_directories(earlier.parent_path());
        std::ofstream(earlier) << "[ports]\ncurrent=" << port << "\n";
    };
    write(4);
    Start();
    EXPECT_EQ(view->Connection().comPortNumber, 4);
    EXPECT_TRUE(fs::exists(now));
    EXPECT_FALSE(fs::exists(earlier.parent_path())) << "the emptied folder goes too";
    app.reset();

    write(6);
    Start();
    EXPECT_EQ(view->Connection().comPortNumber, 4);
    EXPECT_TRUE(fs::exists(earlier));
    app.reset();
    fs::remove_all(earlier.parent_path());
    fs::remove(now);
}

// The port chosen in the port dialog is the port of the next run; the demo
// always starts on COM1, its simulator.
TEST_F(ProgramTest, StartsOnThePortChosenInAnEarlierRun) {
    QSettings(QString::fromLatin1(CTervoxApp::kOrganisation),
              QString::fromLatin1(CTervoxApp::kApplication))
        .setValue(QStringLiteral("ports/current"), 3);
    Start();
    EXPECT_EQ(view->Connection().comPortNumber, 3);
    app.reset();
    ::setenv("MELVARO_SIM", MELVARO_SIM_PATH, 1);
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
    CTervoxApp::Options demo;
    demo.demo = true;
    demo.show = false;
    app = std::make_unique<CTervoxApp>();
    EXPECT_TRUE(app->InitInstance(demo));
    EXPECT_EQ(app->View()->Connection().comPortNumber, 1);
    app.reset();
    ::unsetenv("MELVARO_SIM");
    ::unsetenv("XDG_STATE_HOME");
    QSettings().remove(QStringLiteral("ports/current"));
}

TEST_F(ProgramTest, StartupFileIsLoadedBeforeTheWindowShows) {
    const std::string file = WriteBlockFile("start.vpz", 33);
    CTervoxApp::Options options;
    options.file = QString::fromStdString(file);
    Start({}, options);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(view->Session().Block()[FieldOffset(Field::MicVolume)], 33);
    EXPECT_EQ(view->StatusPanel().FileText(), QString::fromStdString(file));
    EXPECT_EQ(Message(), "     文件装载成功      ");
    EXPECT_GE(view->MainPanel().RefreshCount(), 1);
    EXPECT_EQ(frame->windowTitle(), "Melvaro    v1.02");
    app.reset();

    std::ofstream(dir / "broken.vpz") << "too short";
    options.file = QString::fromStdString((dir / "broken.vpz").string());
    Start({}, options);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{"无效文件...!"});
    EXPECT_EQ(view->StatusPanel().FileText(), "打开的配置文件:  无.........");
    EXPECT_EQ(Message(), "     文件装载失败      ");
}

TEST_F(ProgramTest, OpenAndSaveThroughTheDialogs) {
    Start();
    const std::string file = WriteBlockFile("in.vpz", 11);
    ui.openAnswers.push_back(QString::fromStdString(file));
    ASSERT_TRUE(frame->OnCommand(ID_FILE_OPEN));
    EXPECT_EQ(view->Session().Block()[FieldOffset(Field::MicVolume)], 11);
    EXPECT_EQ(view->StatusPanel().FileText(), QString::fromStdString(file));
    ASSERT_EQ(ui.openRequests.size(), 1u);
    EXPECT_EQ(ui.openRequests[0].filter, "Parameters File(*.vpz)");

    ui.saveAnswers.push_back(QString::fromStdString((dir / "out").string()));
    ASSERT_TRUE(frame->OnCommand(ID_FILE_SAVE_AS));
    EXPECT_EQ(Message(), "     文件保存成功      ");
    ParameterBlock back;
    ASSERT_TRUE(LoadParameterFile((dir / "out.vpz").string(), back).ok());
    EXPECT_EQ(back, view->Session().Block());
}

// The frames melvaro-sim logged, in order: each line carries the frame in hex.
std::vector<std::string> LoggedFrames(const std::string& log) {
    std::vector<std::string> frames;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        // "date time  HH HH ...  meaning"
        const std::size_t start = line.find("  ");
        const std::size_t end = line.find("  ", start + 2);
        if (start == std::string::npos || end == std::string::npos)
            continue;
        std::istringstream hex(line.substr(start + 2, end - start - 2));
        std::string frame, byte;
        while (hex >> byte)
            frame += static_cast<char>(std::stoi(byte, nullptr, 16));
        frames.push_back(frame);
    }
    return frames;
}

// Every control of the panel moved once as a user would (keys and clicks
// through the window layer), against the device: each change is one live
// command, answered, in the order made; the stored set is the program's.
TEST_F(ProgramTest, EveryPanelControlReachesTheDeviceInOrder) {
    const fs::path stored = dir / "stored.vpz";
    Start({"--store", stored.string()});
    ConnectAndRead();
    CMainPanelDlg& panel = view->MainPanel();

    struct Step {
        int id;            // the control
        Qt::Key key;       // for a fader or list: the key pressed on it; Key_unknown: a click
        std::string frame; // what the device must receive; empty: nothing
        QString typed{};   // for a number field: typed in, then Tab leaves it
    };
    auto live = [](std::string_view key, int value) {
        return LiveCommand(key, static_cast<std::uint8_t>(value));
    };
    // From the defaults: tones at 0 dB, volumes at the top, output 3 (bass) shown.
    const std::vector<Step> steps = {
        {1015, Qt::Key_Up, live("{mictat", 27)},
        {1018, Qt::Key_Up, live("{mictam", 27)},
        {1020, Qt::Key_Up, live("{mictab", 27)},
        {1026, Qt::Key_Up, live("{fbdl", 2)},
        {1016, Qt::Key_Down, live("{micv", 99)},
        {1024, Qt::Key_Up, live("{evola", 81)},
        {1006, Qt::Key_Up, ""}, // only shows the input volume
        {1008, Qt::Key_Up, live("{mustt", 27)},
        {1009, Qt::Key_Up, live("{mustm", 27)},
        {1010, Qt::Key_Up, live("{mustb", 27)},
        {1012, Qt::Key_Down, live("{musv", 80)},
        {1027, Qt::Key_Down, live("{chavd", 80)},
        {1002, Qt::Key_Up, live("{chaobd", 2)},
        {1003, Qt::Key_Up, live("{chaocd", 2)},
        {1042, Qt::Key_unknown, ""}, // MIC 2: tone set 1
        {1020, Qt::Key_Down, live("{mictbb", 23)},
        {1040, Qt::Key_unknown, ""}, // MIC 1: back to set 0
        {1015, Qt::Key_Down, live("{mictat", 25)},
        // Every output once, with one of the faders it switches on.
        {1055, Qt::Key_unknown, ""}, // output 0
        {1001, Qt::Key_Down, live("{chaoaa", 99)},
        {1056, Qt::Key_unknown, ""}, // output 1
        {1005, Qt::Key_Up, live("{chaoeb", 2)},
        {1057, Qt::Key_unknown, ""}, // output 2
        {1004, Qt::Key_Up, live("{chaodc", 2)},
        {1053, Qt::Key_unknown, ""}, // phase: only for the bass output
        {1062, Qt::Key_unknown, ""}, // output 4
        {1027, Qt::Key_Down, live("{chave", 80)},
        {1066, Qt::Key_unknown, ""}, // output 5
        {1003, Qt::Key_Up, live("{chaocf", 2)},
        {1069, Qt::Key_unknown, ""}, // output 6
        {1002, Qt::Key_Up, live("{chaobg", 2)},
        {1070, Qt::Key_unknown, ""}, // output 7
        {1005, Qt::Key_Up, live("{chaoeh", 2)},
        {1060, Qt::Key_unknown, ""}, // back to the bass output
        {1074, Qt::Key_Down, live("{subl", 2)},
        {1075, Qt::Key_Down, live("{subh", 2)},
        {1053, Qt::Key_unknown, live("{phas", 2)},
        {1051, Qt::Key_unknown, live("{phas", 1)},
        {1030, Qt::Key_unknown, live("{musi", 2)}, // VOD
        {1028, Qt::Key_unknown, live("{musi", 1)}, // 自动
        {1063, Qt::Key_unknown, live("{nosg", 2)},
        {1072, Qt::Key_unknown, live("{nosg", 1)},
        {1064, Qt::Key_unknown, ""}, // exciter: pictures only
        {1073, Qt::Key_unknown, ""},
        {1103, Qt::Key_unknown, live("{mivx", 19), QStringLiteral("-6")},
        {1101, Qt::Key_unknown, live("{mcvx", 22), QStringLiteral("-3")},
    };
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        QWidget* control = platform::FindControl(&panel, step.id);
        ASSERT_NE(control, nullptr);
        clock.Advance(10); // the send path's gap since the command before
        if (!step.typed.isEmpty()) {
            QApplication::setActiveWindow(control->window());
            control->setFocus();
            QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(control, step.typed);
            QTest::keyClick(control, Qt::Key_Tab); // leaving the field sends
        } else if (step.key == Qt::Key_unknown) {
            QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(4, 4));
        } else {
            QTest::keyClick(control, step.key);
        }
        QCoreApplication::sendPostedEvents();
        if (!step.frame.empty()) {
            expected.push_back(step.frame);
            ASSERT_TRUE(Answered(kLiveTimer));
            EXPECT_EQ(Message(), "     应答正确");
            EXPECT_EQ(view->Session().Protocol().lastCommand,
                      step.frame.substr(0, step.frame.size() - 2));
        }
    }
    EXPECT_EQ(panel.Device().QueuedLive(), 0u);

    ASSERT_NO_FATAL_FAILURE(StoreAndCompare(stored, "the device holds what the panel set"));

    std::vector<std::string> liveFrames;
    for (const std::string& f : LoggedFrames(sim->Log())) {
        if (Head(f) != command::kRead.substr(0, 5) && Head(f) != command::kSave.substr(0, 5))
            liveFrames.push_back(f);
    }
    EXPECT_EQ(liveFrames, expected);
    EXPECT_TRUE(ui.boxes.empty());
}

// The device refuses one live change: the strip counts it and the readout is
// red, the resend clears it, and a disconnect asks first and stores.
TEST_F(ProgramTest, ARefusedChangeIsCountedResentAndStoredBeforeDisconnect) {
    const fs::path stored = dir / "stored.vpz";
    Start({"--refuse-once", "{micv", "--store", stored.string()});
    ConnectAndRead();
    const CStatusPanel& strip = view->StatusPanel();
    EXPECT_EQ(strip.UnconfirmedText(), "");
    EXPECT_EQ(strip.UnstoredText(), "");

    constexpr int kMicFader = 1016;
    QWidget* fader = platform::FindControl(&view->MainPanel(), kMicFader);
    ASSERT_NE(fader, nullptr);
    clock.Advance(10);
    QTest::keyClick(fader, Qt::Key_Down);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(view->Timers().IsRunning(kLiveTimer)) << "the change went out";
    ASSERT_TRUE(ReplyOrAnswer(kLiveTimer));
    Tick(kLiveTimer);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{" 应答错误...!   \nunexpected reply \"{err}\""});
    EXPECT_EQ(strip.UnconfirmedText(), "未确认 (1)");
    EXPECT_EQ(strip.UnstoredText(), "未保存到设备 (1)") << "what it holds is not known";
    EXPECT_FALSE(strip.UnconfirmedField().isHidden());
    EXPECT_EQ(strip.UnconfirmedField().GetTextColour(), platform::Rgb(255, 0, 0));
    EXPECT_EQ(strip.UnstoredField().GetTextColour(), platform::Rgb(255, 176, 0));
    EXPECT_TRUE(view->MainPanel().IsMarked(kMicFader));
    EXPECT_FALSE(view->MainPanel().IsMarked(1012)) << "the music volume was never touched";

    clock.Advance(10);
    ASSERT_TRUE(frame->OnCommand(ID_COMM_RESEND_UNCONFIRMED));
    ASSERT_TRUE(Answered(kLiveTimer));
    EXPECT_EQ(Message(), "     应答正确");
    EXPECT_EQ(strip.UnconfirmedText(), "");
    EXPECT_EQ(strip.UnstoredText(), "未保存到设备 (1)");
    EXPECT_FALSE(view->MainPanel().IsMarked(kMicFader));

    ui.answers = {platform::BoxAnswer::Cancel};
    ASSERT_TRUE(frame->OnCommand(ID_COMM_DISCONNECT));
    EXPECT_EQ(ui.boxes.back().text, "设备中有 1 项改动尚未保存, 断开前保存到设备吗?");
    EXPECT_EQ(ui.boxes.back().buttons, platform::BoxButtons::YesNoCancel);
    EXPECT_TRUE(view->Session().Connected()) << "cancelled: nothing happens";

    ui.answers = {platform::BoxAnswer::Yes};
    ASSERT_TRUE(frame->OnCommand(ID_COMM_DISCONNECT));
    ASSERT_TRUE(WaitFor(
        [this] { return !view->Session().Connected() && !view->Connection().ExchangePending(); }));
    EXPECT_EQ(Message(), "     与设备联接已断开");
    ParameterBlock deviceBlock;
    ASSERT_TRUE(LoadParameterFile(stored.string(), deviceBlock).ok());
    EXPECT_EQ(deviceBlock, view->Session().Block());
    EXPECT_EQ(deviceBlock[FieldOffset(Field::MicVolume)], 98);
    EXPECT_EQ(strip.UnstoredText(), "") << "nothing shown when not connected";
    EXPECT_EQ(ui.boxes.size(), 3u);
}

// Closing the program with unstored changes asks too: 取消 keeps it open,
// 否 closes without storing.
TEST_F(ProgramTest, ClosingWithUnstoredChangesAsks) {
    Start();
    ConnectAndWrite(); // what the device powers up from is not known: all unstored
    ui.answers = {platform::BoxAnswer::Cancel};
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "设备中有 97 项改动尚未保存, 断开前保存到设备吗?");
    ui.answers = {platform::BoxAnswer::No};
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(sim->Log().find("save"), std::string::npos);
}

// A read and an opened file both show on the panel at once.
TEST_F(ProgramTest, AReadAndAnOpenedFileShowOnThePanel) {
    ParameterBlock device;
    ResetParameters(device);
    device[FieldOffset(Field::MicVolume)] = 40;
    device[FieldOffset(Field::MusicToneBass)] = 0;
    device[FieldOffset(Field::MusicSource)] = 2;
    device[FieldOffset(Field::OutputVolume, 3)] = 60;
    const std::string file = (dir / "device.vpz").string();
    ASSERT_TRUE(SaveParameterFile(file, device).ok());
    Start({"--load", file});
    CMainPanelDlg& panel = view->MainPanel();
    ConnectAndRead();
    EXPECT_EQ(panel.Item<CFaderCtrl>(1016)->GetPos(), 59);
    EXPECT_EQ(panel.Item<CSegmentDisplay>(1022)->GetText(), " -59");
    EXPECT_EQ(panel.Item<CFaderCtrl>(1010)->GetPos(), 24);
    EXPECT_EQ(panel.Item<CSegmentDisplay>(1014)->GetText(), " -12");
    EXPECT_EQ(panel.Item<CFaderCtrl>(1027)->GetPos(), 20);
    EXPECT_FALSE(platform::FindControl(&panel, 1034)->isHidden()) << "DVD lit";

    ASSERT_TRUE(frame->OnCommand(ID_COMM_DISCONNECT));
    ASSERT_TRUE(Answered(kCloseTimer));
    device[FieldOffset(Field::MicVolume)] = 5;
    device[FieldOffset(Field::MusicSource)] = 4;
    ASSERT_TRUE(SaveParameterFile(file, device).ok());
    ui.openAnswers.push_back(QString::fromStdString(file));
    ASSERT_TRUE(frame->OnCommand(ID_FILE_OPEN));
    EXPECT_EQ(panel.Item<CFaderCtrl>(1016)->GetPos(), 94);
    EXPECT_EQ(panel.Item<CSegmentDisplay>(1022)->GetText(), " -94");
    EXPECT_FALSE(platform::FindControl(&panel, 1038)->isHidden()) << "BGM lit";
    EXPECT_TRUE(platform::FindControl(&panel, 1034)->isHidden());
}

// The same conversation with the device behind Debian's ser2net on
// loopback, in both address forms: COM1 is tcp:// or rfc2217://.
class NetworkProgramTest : public ProgramTest,
                           public ::testing::WithParamInterface<test::Ser2net::Kind> {
protected:
    void StartBehindSer2net(std::vector<std::string> simOptions = {}, bool kickOldUser = false) {
        Start(std::move(simOptions));
        server = std::make_unique<test::Ser2net>(sim->path, GetParam());
        server->SetKickOldUser(kickOldUser);
        ASSERT_TRUE(server->Start()) << server->Error();
        ::setenv("MELVARO_COM1", server->Address().c_str(), 1);
    }
    void TearDown() override {
        app.reset(); // says goodbye while ser2net still listens
        server.reset();
        ProgramTest::TearDown();
    }

    std::unique_ptr<test::Ser2net> server;
};

TEST_P(NetworkProgramTest, ReadWriteStoreLiveAndDisconnect) {
    // 0xFF is the telnet escape byte: in the read reply and in the bulk write.
    const std::string file = WriteBlockFile("device.vpz", 0xFF);
    const fs::path stored = dir / "stored.vpz";
    StartBehindSer2net({"--load", file, "--store", stored.string()});
    ConnectAndRead();
    EXPECT_EQ(view->Session().Block()[FieldOffset(Field::MicVolume)], 0xFF);
    EXPECT_EQ(view->Session().Block()[FieldOffset(Field::MusicSource)], 3);
    EXPECT_EQ(Port(), "通讯口状态:  COM1 打开 (联机)");
    EXPECT_EQ(Message(), "下载设备数据成功");

    // Disconnect, then connect the other way round: write, then store.
    ASSERT_TRUE(frame->OnCommand(ID_COMM_DISCONNECT));
    ASSERT_TRUE(Answered(kCloseTimer));
    view->Session().Block()[FieldOffset(Field::MicVolume)] = 17;
    view->Session().Block()[FieldOffset(Field::OutputVolume, 5)] = 0xFF;
    ASSERT_NO_FATAL_FAILURE(ConnectAndWrite());
    ASSERT_NO_FATAL_FAILURE(StoreAndCompare(stored, "the device holds what the program wrote"));

    ASSERT_NO_FATAL_FAILURE(SendLiveThenDisconnect());
    // The only box: the read's bytes beyond their ranges, kept and named.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(ui.boxes[0].text.startsWith("设备中有超出参数范围的数值"))
        << ui.boxes[0].text.toStdString();
    EXPECT_NE(sim->Log().find("micVolume = 50"), std::string::npos);
}

// With kickolduser the newest client takes the room. A window that is not
// connected holds no link there, so a newcomer (melvaro-ctl) cuts nothing off.
TEST_P(NetworkProgramTest, ANewcomerOnTheRoomCutsOffNothingOnceDisconnected) {
    StartBehindSer2net({}, true);
    ConnectAndRead();
    ASSERT_TRUE(frame->OnCommand(ID_COMM_DISCONNECT));
    ASSERT_TRUE(Answered(kCloseTimer));
    EXPECT_FALSE(view->Session().State().portOpen);

    const int newcomer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(newcomer, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(newcomer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    WaitFor([] { return false; }, 500); // a cut-off link would be told now
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().text.toStdString();
    EXPECT_EQ(Port(), "   通讯口状态: 未打开 (脱机)");
    ::close(newcomer);

    // The next connect takes the room again.
    ConnectAndRead();
    EXPECT_EQ(Port(), "通讯口状态:  COM1 打开 (联机)");
}

TEST_P(NetworkProgramTest, Ser2netGoneIsAPulledAdapterAndComesBack) {
    StartBehindSer2net();
    ConnectAndRead();
    server->Stop(SIGKILL);
    ASSERT_TRUE(WaitFor([this] { return !ui.boxes.empty(); }));
    ASSERT_TRUE(WaitFor([this] { return !view->Session().Connected(); }));
    WaitFor([] { return false; }, 300); // any further box would come now
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Application Error");
    EXPECT_TRUE(ui.boxes[0].text.endsWith("Port: 1\n")) << ui.boxes[0].text.toStdString();
    EXPECT_EQ(Port(), "   通讯口状态: 未打开 (脱机)");
    EXPECT_EQ(Message(), "     与设备联接已断开");
    EXPECT_FALSE(view->Session().State().portOpen);

    // Down: a connect finds nobody there, like a missing port, and says why
    // (the open runs off the window thread, so the box comes a little later).
    Connect(0);
    ASSERT_TRUE(WaitFor([this] { return ui.boxes.size() >= 2; }));
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, " 这个串行口不存在或被占用,请换一个试试......!       \n" +
                                    QString::fromStdString(server->Address()) +
                                    ": Connection refused");
    EXPECT_FALSE(view->Session().Connected());

    // Back on the same address.
    ASSERT_TRUE(server->Start()) << server->Error();
    ConnectAndRead();
    EXPECT_EQ(Port(), "通讯口状态:  COM1 打开 (联机)");
    EXPECT_EQ(ui.boxes.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Forms, NetworkProgramTest,
                         ::testing::Values(test::Ser2net::Kind::Raw, test::Ser2net::Kind::Rfc2217),
                         [](const auto& info) {
                             return info.param == test::Ser2net::Kind::Raw ? "RawTcp" : "Rfc2217";
                         });

// The effect, pitch and voice panels opened from the main panel's buttons,
// each change answered by the device; its block ends up equal to the program's.
TEST_F(ProgramTest, SmallPanelsChangeTheDeviceLive) {
    namespace aux = res::aux_panel;
    namespace main = res::main_panel;
    ParameterBlock start;
    ResetParameters(start);
    start[FieldOffset(Field::EffectVolume, 2)] = 40;
    const std::string file = (dir / "device.vpz").string();
    ASSERT_TRUE(SaveParameterFile(file, start).ok());
    const fs::path stored = dir / "stored.vpz";
    Start({"--load", file, "--store", stored.string()});
    ConnectAndRead();

    std::vector<std::string> expected;
    auto answered = [this, &expected](std::string_view key, int value) {
        ExpectLiveAnswered(key, value, expected);
    };
    auto click = [](QWidget& dialog, int id) {
        QTest::mouseClick(platform::FindControl(&dialog, id), Qt::LeftButton, {}, QPoint(4, 4));
    };
    ui.onModal = [&](QDialog& dialog) {
        dialog.show();
        if (auto* effect = dynamic_cast<CEffectDlg*>(&dialog)) {
            click(*effect, aux::kSmallRoomButton);
            answered("{effi", 3);
            const std::pair<int, const char*> faders[] = {
                {aux::kEchoVolumeFader, "{cvolc"}, {aux::kEchoDelayFader, "{edelc"},
                {aux::kEchoRepeatFader, "{ecrec"}, {aux::kReverbVolumeFader, "{revvc"},
                {aux::kReverbTimeFader, "{revtc"},
            };
            for (const auto& [id, key] : faders) {
                auto* fader = effect->Item<CFaderCtrl>(id);
                fader->setFocus();
                QTest::keyClick(fader, Qt::Key_Up);   // one step up from byte 0
                QCoreApplication::sendPostedEvents(); // the fader posts its change
                answered(key, 2);
            }
        } else if (dynamic_cast<CPitchDlg*>(&dialog) != nullptr) {
            click(dialog, 1118); // b2
            answered("{pitc", 7);
        } else if (dynamic_cast<CVoiceDlg*>(&dialog) != nullptr) {
            click(dialog, aux::kVoiceBoth);
            answered("{voic", 4);
        }
        dialog.reject();
        return dialog.result();
    };
    CMainPanelDlg& panel = view->MainPanel();
    for (int id : {main::kEffectButton, main::kPitchButton, main::kVoiceButton})
        QTest::mouseClick(platform::FindControl(&panel, id), Qt::LeftButton, {}, QPoint(10, 10));

    EXPECT_EQ(view->Session().Block()[FieldOffset(Field::KeyShift)], 7);
    EXPECT_EQ(view->Session().Block()[FieldOffset(Field::VocalCancel)], 4);
    EXPECT_EQ(view->Session().Block()[FieldOffset(Field::ReverbTime, 2)], 1);
    EXPECT_EQ(panel.Item<CFaderCtrl>(main::kEffectVolumeFader)->GetPos(), 59);
    EXPECT_EQ(panel.Item<CSegmentDisplay>(main::kEffectVolumeReadout)->GetText(), " -59");

    std::vector<std::string> frames = LoggedFrames(sim->Log());
    ASSERT_FALSE(frames.empty());
    frames.erase(frames.begin()); // the read that connected
    EXPECT_EQ(frames, expected);

    ASSERT_NO_FATAL_FAILURE(StoreAndCompare(stored, "the device holds what the panels sent"));
}

// The panel and its small panels with the keyboard alone, as a user without
// a mouse works them: Tab to a control, arrows, Space or Enter, Esc. Each
// change reaches the device as the same frame a click would send.
TEST_F(ProgramTest, KeyboardAloneWorksThePanelAndTheSmallPanels) {
    const fs::path stored = dir / "stored.vpz";
    Start({"--store", stored.string()});
    ConnectAndRead();
    frame->show();
    CMainPanelDlg& panel = view->MainPanel();
    QApplication::setActiveWindow(frame);
    panel.setFocus();

    std::vector<std::string> expected;
    auto answered = [this, &expected](std::string_view key, int value) {
        ExpectLiveAnswered(key, value, expected);
    };
    auto press = [&](Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        clock.Advance(10); // the send path's gap since the command before
        QTest::keyClick(focus, key);
        QCoreApplication::sendPostedEvents();
        // Leaving a maximum field sends its maximum, as every loss of focus does.
        const panel::NumberFieldRow* field = panel::FindNumberField(platform::ControlId(focus));
        if (field != nullptr && focus->window() == frame && QApplication::focusWidget() != focus)
            answered(LiveKey(field->field),
                     LiveValue(field->field, view->Session().Block()[FieldOffset(field->field)]));
    };
    // Tab until the focus is on the stop a screen reader calls `name`.
    auto tabTo = [&](const QString& name) {
        for (int i = 0; i < 40; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus != nullptr && focus->accessibleName().startsWith(name))
                return true;
            press(Qt::Key_Tab);
        }
        return false;
    };
    auto chosen = [](QWidget* focus) {
        auto* group = qobject_cast<CChoiceGroup*>(focus);
        return group != nullptr && group->IsChecked(group->Current());
    };

    // Music source: from 自动 down to VOD.
    ASSERT_TRUE(tabTo("输入选择"));
    press(Qt::Key_Down); // moving chooses nothing: the frames below say so
    press(Qt::Key_Space);
    answered("{musi", 2);
    EXPECT_TRUE(chosen(QApplication::focusWidget()));

    // Output: from the bass output up to output 0, where the microphone share
    // is switched on; then back to the bass output for its phase.
    ASSERT_TRUE(tabTo("输出选择"));
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Up);
    press(Qt::Key_Space);
    EXPECT_EQ(view->MainPanel().Selectors().output, 0);
    ASSERT_TRUE(tabTo("MIC音量成分"));
    press(Qt::Key_Down);
    answered("{chaoaa", 99);
    ASSERT_TRUE(tabTo("输出选择"));
    EXPECT_EQ(qobject_cast<CChoiceGroup*>(QApplication::focusWidget())->Current(), 0);
    press(Qt::Key_End);
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    press(Qt::Key_Return);
    EXPECT_EQ(view->MainPanel().Selectors().output, 3);
    ASSERT_TRUE(tabTo("相位"));
    press(Qt::Key_Right);
    press(Qt::Key_Space);
    answered("{phas", 2);

    // The noise gate switch.
    ASSERT_TRUE(tabTo("噪音门"));
    press(Qt::Key_Space);
    answered("{nosg", 2);

    // The small panels, each opened with Enter or Space and closed with Esc
    // or Enter; the keyboard starts in each at the choice already made.
    namespace aux = res::aux_panel;
    int opened = 0;
    ui.onModal = [&](QDialog& dialog) {
        ++opened;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        EXPECT_EQ(QApplication::focusWidget()->window(), &dialog);
        if (dynamic_cast<CEffectDlg*>(&dialog) != nullptr) {
            EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("房间"));
            press(Qt::Key_Right);
            press(Qt::Key_Right);
            press(Qt::Key_Space);
            answered("{effi", 3);
            press(Qt::Key_Tab);
            EXPECT_EQ(platform::ControlId(QApplication::focusWidget()), aux::kEchoVolumeFader);
            press(Qt::Key_Right); // louder, as Up
            answered("{cvolc", 2);
            press(Qt::Key_Escape);
        } else if (dynamic_cast<CPitchDlg*>(&dialog) != nullptr) {
            press(Qt::Key_Left); // from RST to b1: the arrows choose
            answered("{pitc", 6);
            press(Qt::Key_Left);
            answered("{pitc", 7);
            press(Qt::Key_Return);
        } else if (dynamic_cast<CVoiceDlg*>(&dialog) != nullptr) {
            press(Qt::Key_Right); // from 关闭 to 左
            answered("{voic", 2);
            press(Qt::Key_Escape);
        }
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result();
    };
    // Offscreen no window manager hands the main window back its keyboard
    // when a panel closes; the window then has it where it was.
    auto open = [&](const QString& button, Qt::Key key) {
        ASSERT_TRUE(tabTo(button));
        press(key);
        QApplication::setActiveWindow(frame);
        EXPECT_EQ(QApplication::focusWidget()->accessibleName(), button);
    };
    open(QStringLiteral("混响效果"), Qt::Key_Return);
    open(QStringLiteral("变调"), Qt::Key_Space);
    open(QStringLiteral("歌声消除"), Qt::Key_Return);
    EXPECT_EQ(opened, 3);

    std::vector<std::string> frames = LoggedFrames(sim->Log());
    ASSERT_FALSE(frames.empty());
    frames.erase(frames.begin()); // the read that connected
    EXPECT_EQ(frames, expected);
    ASSERT_NO_FATAL_FAILURE(StoreAndCompare(stored, "the device holds what the keyboard set"));
    EXPECT_TRUE(ui.boxes.empty());
}

} // namespace
} // namespace melvaro

int main(int argc, char** argv) {
    // Settings of the tests go to a folder of their own.
    char pattern[] = "/tmp/melvaro-config-XXXXXX";
    if (const char* config = ::mkdtemp(pattern)) {
        ::setenv("XDG_CONFIG_HOME", config, 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    melvaro::platform::Initialize();
    melvaro::platform::SetStringTable(melvaro::res::StringTable());
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(pattern);
    return result;
}
