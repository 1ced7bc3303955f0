// The window on a venue room, end to end: the program's view, offscreen,
// against melvarod on loopback holding melvaro-sim's pseudo-terminal, and a
// phone's page played by a plain HTTP client beside it.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/command_ids.h"
#include "app/link_mode_dlg.h"
#include "app/login_dlg.h"
#include "app/main_frame.h"
#include "app/status_panel.h"
#include "app/tervox_app.h"
#include "app/tervox_view.h"
#include "app/texts.h"
#include "device/field_table.h"
#include "platform/recording_ui_services.h"
#include "tests/melvarod/fresh_dir.h"
#include "tests/melvarod/service_process.h"
#include "tests/melvarod/venue_client.h"
#include "venue_link/token_file.h"

// Passed to posix_spawn, so the simulator inherits the test's environment with the changes SetUp
// has made so far.
extern char** environ;

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using platform::RecordingUiServices;

// Polls `done` until it holds or more than `ms` milliseconds pass, and returns false on timeout.
// Between polls it runs pending Qt events for up to 5 ms, so queued work on the event loop goes on
// while the test waits. With a predicate that never holds it is simply a pause that keeps events
// running.
template <class Predicate> bool WaitFor(Predicate done, int ms = 10000) {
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

// Binding to port 0 (sin_port is zeroed by the value-initialisation) lets the kernel pick a free
// loopback port. getsockname reads the number back before the socket is closed, and the caller
// later writes it into melvarod's config.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// melvaro-sim on a pseudo-terminal linked at `link`.
class Simulator {
public:
    // Spawns the simulator with stdin on /dev/null and stdout on a pipe, then reads the first line
    // it prints into `path`. If the pipe cannot be made, it returns with `path` empty and no
    // child, and SetUp's assertion on `path` stops the test.
    Simulator(const fs::path& link, const fs::path& log) {
        std::vector<std::string> args = {MELVARO_SIM_PATH, "--log", log.string(), "--link",
                                         link.string()};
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
        ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            path += c;
        }
        ::close(out[0]);
    }
    // Sends SIGTERM, then waits so the child is reaped before the directory holding its link is
    // removed.
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The first line the simulator printed, without its newline.
    std::string path;

private:
    pid_t pid_ = -1;
};

// Written into the room's config as its title; the first test looks for it in the port text.
constexpr const char* kTitle = "3号包厢";

// SetUp builds the chain in order: a fresh directory, the simulator, a users file, melvarod's
// config and process, the phone's login, and finally the app, once the room is online. TearDown
// takes the chain down in reverse.
class VenueWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::FreshDir("melvaro-venue-window");
        // Tokens go to a file of the test's own: no Secret Service here, and
        // never the tester's own keyring or tokens.
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        ::unsetenv("MELVARO_TOKEN");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        sim = std::make_unique<Simulator>(dir / "a.tty", dir / "sim.log");
        ASSERT_FALSE(sim->path.empty());
        // The users file is made through the service's passwd command, with the password given on
        // stdin.
        ASSERT_EQ(test::RunService({"passwd", "--users", (dir / "users").string(), "tech", "--role",
                                    "technician"},
                                   "tech pass\n")
                      .exitCode,
                  0);
        port = FreePort();
        // One room, "a", whose port is the simulator's link path; users and audit are given
        // relative to the config.
        std::ofstream(dir / "melvarod.toml")
            << "listen = \"127.0.0.1:" << port << "\"\nusers = \"users\"\naudit = \"audit.log\"\n"
            << "[[room]]\nname = \"a\"\ntitle = \"" << kTitle << "\"\nport = \""
            << (dir / "a.tty").string() << "\"\n";
        service =
            std::make_unique<test::ServiceProcess>(dir / "melvarod.toml", dir / "service.log");
        ASSERT_TRUE(service->WaitListening(port)) << service->Log();
        phone = std::make_unique<test::HttpClient>(test::Endpoint{port, ""});
        ASSERT_EQ(phone->Login("tech", "tech pass").status, 200);
        // Waits until the service reports the room online, so the app connects to a room that has
        // already reached the simulator.
        ASSERT_TRUE(WaitFor([this] {
            return phone->Send("GET", "/api/rooms/a").body.find("\"online\"") != std::string::npos;
        })) << service->Log();

        ::setenv("MELVARO_COM1", Address().c_str(), 1);
        // Answers every modal dialog the app opens. The link-mode dialog takes `linkMode`, the
        // login dialog is filled in and counted, and each dialog is accepted.
        ui.onModal = [this](QDialog& dialog) {
            if (auto* mode = dynamic_cast<CLinkModeDlg*>(&dialog)) {
                mode->m_mode = linkMode;
            }
            if (auto* login = dynamic_cast<CLoginDlg*>(&dialog)) {
                ++logins;
                login->UserEdit()->setText("tech");
                login->PasswordEdit()->setText("tech pass");
            }
            return static_cast<int>(QDialog::Accepted);
        };
        // Built after `scoped` has installed the recording UI services, so every dialog and box
        // the app shows goes through `ui`.
        app = std::make_unique<CTervoxApp>();
        CTervoxApp::Options options;
        options.show = false;
        ASSERT_TRUE(app->InitInstance(options));
        view = app->View();
        frame = app->Frame();
    }
    // The app ends before the service it talks to, the service before the simulator whose link it
    // holds, and the directory goes last.
    void TearDown() override {
        app.reset();
        service.reset();
        sim.reset();
        fs::remove_all(dir);
    }

    // The room's URL; SetUp sets it as MELVARO_COM1 before the app starts.
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port) + "/rooms/a"; }
    // Mode 0 answers the link-mode dialog with a read of the device. The wait ends only when the
    // view is connected and has no exchange pending.
    void ConnectByRead() {
        linkMode = 0;
        ASSERT_TRUE(frame->OnCommand(ID_COMM_CONNECT));
        ASSERT_TRUE(WaitFor([this] { return view->Connected() && !view->ExchangePending(); }))
            << Boxes();
    }
    // The room's byte at `offset` as the service lists it.
    int ServiceRaw(std::size_t offset) {
        // Finds the field's name entry in the room listing, then parses the number after the next
        // "raw": key. Returns -1 when the name does not appear.
        const std::string body = phone->Send("GET", "/api/rooms/a").body;
        const std::string name =
            "\"name\":\"" + FieldName(FieldAtOffset(offset).field, FieldAtOffset(offset).index) +
            "\"";
        const std::size_t at = body.find(name);
        const std::size_t raw = body.find("\"raw\":", at);
        return at == std::string::npos ? -1 : std::atoi(body.c_str() + raw + 6);
    }
    // All message box texts joined with " | ", printed when an assertion fails.
    std::string Boxes() const {
        std::string all;
        for (const auto& box : ui.boxes) {
            all += box.text.toStdString() + " | ";
        }
        return all;
    }
    QString Message() const { return view->StatusPanel().MessageText(); }

    // Block offset of the mic volume parameter, used to compare the view's block with the
    // service's listing.
    const std::size_t volume = FieldOffset(Field::MicVolume);
    fs::path dir;
    int port = 0;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<test::ServiceProcess> service;
    std::unique_ptr<test::HttpClient> phone;
    RecordingUiServices ui;
    // Declared before `app`, so it is built before the app and destroyed after it.
    platform::ScopedUiServices scoped{ui};
    std::unique_ptr<CTervoxApp> app;
    CTervoxView* view = nullptr;
    CMainFrame* frame = nullptr;
    // The answer given to the link-mode dialog; 0 means read.
    int linkMode = 0;
    // Counts login dialogs, so a test can tell whether a stored token was used instead.
    int logins = 0;
};

TEST_F(VenueWindowTest, ConnectChangeFollowStoreAndDisconnect) {
    ConnectByRead();
    // No token yet: the login dialog once, the new token kept in the file.
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(venue_link::TokenFile(venue_link::TokenFile::DefaultPath())
                    .Find("http://127.0.0.1:" + std::to_string(port))
                    .has_value());
    EXPECT_EQ(Message().toStdString(), texts::kReadOk);
    EXPECT_NE(view->StatusPanel().PortText().toStdString().find(kTitle), std::string::npos);
    EXPECT_EQ(view->Session().Block()[volume], ServiceRaw(volume));

    // The panel's change reaches the device through the service.
    const std::uint8_t mine = view->Session().Block()[volume] == 30 ? 31 : 30;
    // The block is set first, then SendLive sends the same value as the panel would.
    view->Room().Block()[volume] = mine;
    const FieldAt at = FieldAtOffset(volume);
    view->Room().SendLive(Sender::MainPanel, LiveKey(at.field, at.index),
                          LiveValue(at.field, mine));
    ASSERT_TRUE(WaitFor([&] { return Message().toStdString() == texts::kLiveOk; })) << Boxes();
    EXPECT_EQ(ServiceRaw(volume), mine);

    // A phone's change appears on the panel.
    const std::uint8_t theirs = mine + 5;
    // The phone sends the raw value as "#N".
    ASSERT_EQ(phone
                  ->Send("PATCH", "/api/rooms/a/parameters",
                         "{\"micVolume\":\"#" + std::to_string(theirs) + "\"}")
                  .status,
              200);
    ASSERT_TRUE(WaitFor([&] { return view->Session().Block()[volume] == theirs; }));
    // A change from the phone leaves the view showing unstored changes until a save.
    EXPECT_EQ(view->StatusPanel().UnstoredText().isEmpty(), false);

    // Storing on the device clears the unstored text once the reply comes back.
    ASSERT_TRUE(frame->OnCommand(ID_COMM_SAVE_TO_DEVICE));
    ASSERT_TRUE(WaitFor([&] { return view->StatusPanel().UnstoredText().isEmpty(); })) << Boxes();

    ASSERT_TRUE(frame->OnCommand(ID_COMM_DISCONNECT));
    EXPECT_FALSE(view->Connected());
    EXPECT_EQ(view->StatusPanel().PortText().toStdString(), texts::kPortClosed);
    EXPECT_TRUE(ui.boxes.empty()) << Boxes();
    // The room stays online at the service: the window said nothing to the device.
    EXPECT_NE(phone->Send("GET", "/api/rooms/a").body.find("\"online\""), std::string::npos);
}

// After melvarod stops, the view disconnects with exactly one box. It can connect again once the
// service is back.
TEST_F(VenueWindowTest, TheServiceStoppingIsReportedOnceAndConnectComesBack) {
    ConnectByRead();
    service->Stop();
    ASSERT_TRUE(WaitFor([this] { return !view->Connected(); }));
    // A 300 ms pause that keeps events running, so any second box would have time to show up.
    WaitFor([] { return false; }, 300); // nothing more comes
    ASSERT_EQ(ui.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(ui.boxes[0].text.toStdString().rfind(std::string(texts::kRoomLostBox), 0), 0u);
    EXPECT_EQ(view->StatusPanel().PortText().toStdString(), texts::kPortClosed);

    // Same config and port, so the room's address in MELVARO_COM1 still holds.
    service = std::make_unique<test::ServiceProcess>(dir / "melvarod.toml", dir / "service.log");
    ASSERT_TRUE(service->WaitListening(port));
    // The phone logs in again, repeating until the login succeeds and the room is online.
    ASSERT_TRUE(WaitFor([this] {
        return phone->Login("tech", "tech pass").status == 200 &&
               phone->Send("GET", "/api/rooms/a").body.find("\"online\"") != std::string::npos;
    }));
    ConnectByRead();
    EXPECT_EQ(logins, 1); // the kept token does
}

} // namespace
} // namespace melvaro
