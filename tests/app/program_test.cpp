// The melvaro program as a user starts it: a child process with a chosen
// environment, judged by its exit code, its messages and the files it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// errors holds everything the child wrote to its standard error.
struct Outcome {
    int exitCode = -1; // -1: did not exit normally
    std::string errors;
};

// Runs melvaro with args in an environment of only the given variables.
Outcome RunMelvaro(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const fs::path& dir) {
    // Standard error goes to a file inside dir, which TearDown removes with the rest.
    const fs::path errorsFile = dir / "stderr.txt";
    // argv[0] is the program's own path, MELVARO_PATH, a macro supplied to the build.
    std::vector<std::string> argStore = {MELVARO_PATH};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    for (const auto& [name, value] : env) {
        envStore.push_back(name + "=" + value);
    }
    // The pointers point into argStore and envStore. Those vectors are not grown afterwards, so
    // the strings stay where they are until the spawn has run.
    std::vector<char*> argv, envp;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    for (auto& e : envStore) {
        envp.push_back(e.data());
    }
    // Both arrays end with a null pointer, as posix_spawn requires.
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads /dev/null, so the program cannot wait for input. Standard error
    // replaces any earlier file of the same name.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t child = -1;
    Outcome run;
    // If the spawn fails, exitCode stays -1, and errors holds only what the file already contains.
    if (::posix_spawn(&child, MELVARO_PATH, &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        // waitpid is retried when a signal interrupts it.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal reports -1.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errorsFile);
    run.errors.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

class MelvaroProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/melvaro-program-XXXXXX";
        // An assertion failing in SetUp stops the test before the body runs.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // A home of its own: nothing the program writes reaches the real one.
        env = {{"HOME", dir.string()}, {"PATH", "/usr/bin:/bin"}};
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::map<std::string, std::string> env;
};

// One case runs with no DISPLAY at all. The other uses a display number nobody serves, with the
// xcb platform forced. Both must exit with 1, name the problem, and mention xvfb-run.
TEST_F(MelvaroProcess, WithoutADisplayItSaysSoAndEndsWithOne) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> extra;
        const char* says;
    };
    const Case cases[] = {
        {"no display at all", {}, "melvaro: no display"},
        {"a display nobody serves",
         {{"DISPLAY", ":4711"}, {"QT_QPA_PLATFORM", "xcb"}},
         "melvaro: cannot open the display \":4711\""},
    };
    for (const Case& c : cases) {
        auto runEnv = env;
        // insert adds only keys not already present. The base environment holds only HOME and
        // PATH, so every extra goes in.
        runEnv.insert(c.extra.begin(), c.extra.end());
        const Outcome run = RunMelvaro({}, runEnv, dir);
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.errors;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.what << "\n" << run.errors;
        EXPECT_NE(run.errors.find("xvfb-run"), std::string::npos) << c.what;
    }
}

// The simulator's frame log goes under the user's state folder; logs older
// than a week go, newer ones and other files stay.
TEST_F(MelvaroProcess, DemoKeepsItsFrameLogsAWeekInTheStateFolder) {
    // The program's logs are expected in XDG_STATE_HOME/melvaro.
    const fs::path state = dir / "state";
    const fs::path logs = state / "melvaro";
    fs::create_directories(logs);
    const auto now = fs::file_time_type::clock::now();
    const struct {
        const char* name;
        std::chrono::hours age;
        bool stays;
    } files[] = {
        {"melvaro-sim-20261201-101010-42.log", std::chrono::hours(24 * 8), false},
        {"melvaro-sim-20261212-101010-43.log", std::chrono::hours(24 * 1), true},
        {"notes.txt", std::chrono::hours(24 * 30), true},
    };
    // Each file is back-dated. The first log is 8 days old, past a week. The second is 1 day old.
    // notes.txt is 30 days old but is not a frame log, so it must stay.
    for (const auto& f : files) {
        std::ofstream(logs / f.name) << "x";
        fs::last_write_time(logs / f.name, now - f.age);
    }
    env["XDG_STATE_HOME"] = state.string();
    // The offscreen platform lets the program paint without a display, and MELVARO_SIM points it
    // at the simulator.
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["MELVARO_SIM"] = MELVARO_SIM_PATH;

    const Outcome run = RunMelvaro({"--demo", "--exit-after-paint"}, env, dir);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Any file not in the table is new. There must be exactly one, and its full path must appear
    // in the program's error output.
    int newLogs = 0;
    for (const auto& entry : fs::directory_iterator(logs)) {
        const std::string name = entry.path().filename().string();
        bool known = false;
        for (const auto& f : files) {
            known = known || name == f.name;
        }
        if (!known) {
            ++newLogs;
            EXPECT_NE(run.errors.find(entry.path().string()), std::string::npos)
                << "the program names its log: " << run.errors;
        }
    }
    EXPECT_EQ(newLogs, 1);
    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(logs / f.name), f.stays) << f.name;
    }
}

} // namespace
