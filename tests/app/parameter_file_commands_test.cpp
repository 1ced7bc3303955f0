/*
 * Tests drive CParameterFileCommands through a fake host that records each dialog, box and message
 * as one string, so each test compares the whole ordered transcript with the one it expects. The
 * fixture creates a temporary folder for each test and writes parameter files of chosen sizes and
 * contents there. It also resets the shared parameter block that the commands load into. Byte 8
 * holding 5 is the sign that a file's contents reached the block. Opening, saving as, loading at
 * start-up and the default extension are checked, including failures that come from the file
 * system itself.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <vector>

#include "app/parameter_file_commands.h"
#include "device/parameter_file.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Plays the window. Each callback appends one line to calls, and both path questions return the
// same path. An empty optional plays a cancelled dialog.
class FakeFileHost : public FileCommandsHost {
public:
    Calls calls;
    std::optional<std::string> path;
    std::optional<std::string> AskOpenPath() override {
        calls.push_back("open?");
        return path;
    }
    std::optional<std::string> AskSavePath() override {
        calls.push_back("save?");
        return path;
    }
    void ErrorBox(std::string_view text, std::string_view title) override {
        calls.push_back("box " + std::string(title) + ":" + std::string(text));
    }
    void ShowMessage(std::string_view text, bool good) override {
        calls.push_back((good ? "green:" : "red:") + std::string(text));
    }
    void ShowFile(std::string_view text) override { calls.push_back("file:" + std::string(text)); }
    void RefreshPanel() override { calls.push_back("refresh"); }
};

class FileCommandsTest : public ::testing::Test {
protected:
    // commands keeps host and block, which are declared before it and so are built first. mkdtemp
    // replaces the X's in pattern in place, and dir copies the resulting name.
    FileCommandsTest() : commands(host, block) {
        char pattern[] = "/tmp/melvaro-cmd-XXXXXX";
        dir = ::mkdtemp(pattern);
        ResetParameters(block);
    }
    // Removes the temporary folder with every file the test wrote into it.
    ~FileCommandsTest() override { fs::remove_all(dir); }

    // A set of defaults with micVolume 5 when 97 bytes long; `fill` bytes
    // otherwise, or when given.
    std::string Make(const std::string& name, std::size_t size, int fill = -1) {
        const std::string p = (dir / name).string();
        ParameterBlock set;
        ResetParameters(set);
        // The loaded-false cases expect byte 8 not to be 5 after ResetParameters, so 5 can only
        // come from a loaded file.
        set[8] = 5;
        std::string bytes(set.Bytes().begin(), set.Bytes().end());
        // Any other size, or any fill, replaces the whole content. For example, Make("short.vpz",
        // 95) writes 95 bytes of 5, and Make("wild.vpz", 97, 0xFF) writes 97 bytes of 0xFF.
        if (size != bytes.size() || fill >= 0) {
            bytes.assign(size, static_cast<char>(fill >= 0 ? fill : 5));
        }
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    fs::path dir;
    FakeFileHost host;
    ParameterBlock block;
    CParameterFileCommands commands;
};

// Each case gives the path the dialog returns, the expected transcript, and whether byte 8 ended
// at 5. The "" case is an engaged optional holding an empty string, and the commands stop after
// asking.
TEST_F(FileCommandsTest, OpenOutcomes) {
    struct Case {
        std::string path;
        Calls calls;
        bool loaded;
    } cases[] = {
        {Make("good.vpz", 97),
         {"open?", "file:" + (dir / "good.vpz").string(), "green:     文件装载成功      ",
          "refresh"},
         true},
        {Make("short.vpz", 95),
         {"open?", "box Warning:无效文件...!", "red:     文件装载失败      "},
         false},
        // Bytes outside their ranges: named, and the file is refused.
        {Make("wild.vpz", 97, 0xFF),
         {"open?",
          "box Warning:文件中有超出参数范围的数值, 文件未装载:\n97 parameters lie outside their "
          "ranges: micTone[0].bass holds #255 (takes -12 to 12 (dB)); micTone[0].mid holds #255 "
          "(takes -12 to 12 (dB)); micTone[0].treble holds #255 (takes -12 to 12 (dB)); "
          "micTone[1].bass holds #255 (takes -12 to 12 (dB)); micTone[1].mid holds #255 (takes "
          "-12 to 12 (dB)); and 92 more",
          "red:     文件装载失败      "},
         false},
        {(dir / "missing.vpz").string(),
         {"open?",
          "box Warning:文件打开失败...!\n" + (dir / "missing.vpz").string() +
              ": No such file or directory",
          "red:     文件装载失败      "},
         false},
        {"", {"open?"}, false},
    };
    // The block and transcript are reset each round, so one case's successful load cannot satisfy
    // a later case's check.
    for (const Case& c : cases) {
        ResetParameters(block);
        host.calls.clear();
        host.path = c.path;
        commands.OnFileOpen();
        EXPECT_EQ(host.calls, c.calls) << c.path;
        EXPECT_EQ(block[8] == 5, c.loaded) << c.path;
    }
    // An empty optional, the cancelled dialog, also stops right after the question.
    host.calls.clear();
    host.path.reset();
    commands.OnFileOpen();
    EXPECT_EQ(host.calls, Calls{"open?"});
    EXPECT_TRUE(commands.currentFilePath.empty()) << "open never changes the start-up path";
}

TEST_F(FileCommandsTest, SaveOutcomes) {
    // The typed name has no extension. The check below reads typed.vpz, so saving appends one.
    host.path = (dir / "typed").string();
    block[8] = 42;
    commands.OnFileSaveAs();
    EXPECT_EQ(host.calls, (Calls{"save?", "green:     文件保存成功      "}));
    ParameterBlock back;
    ASSERT_TRUE(LoadParameterFile((dir / "typed.vpz").string(), back).ok()) << "gets .vpz";
    EXPECT_EQ(back, block);

    host.calls.clear();
    // The parent folders do not exist, so creating the file fails and the system's error text
    // follows the path.
    host.path = (dir / "no/such/x.vpz").string();
    commands.OnFileSaveAs();
    EXPECT_EQ(host.calls,
              (Calls{"save?",
                     "box Warning:文件建立失败...!\n" + (dir / "no/such/x.vpz").string() +
                         ": No such file or directory",
                     "red:     文件保存失败      "}));

    // The disk fills part way (here: the file size limit).
    host.calls.clear();
    host.path = (dir / "full.vpz").string();
    // The file size limit is lowered to 10 bytes so the write stops part way. SIGXFSZ is ignored
    // so the oversized write returns an error instead of ending the test process.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The old limit and handler are restored right after the save, so later writes by the test
    // process are not cut off.
    commands.OnFileSaveAs();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // A failure while writing gets a different box title than a failure to create the file.
    EXPECT_EQ(host.calls, (Calls{"save?",
                                 "box 错误:文件保存失败...!\n" + (dir / "full.vpz").string() +
                                     ": File too large",
                                 "red:     文件保存失败      "}));
}

TEST_F(FileCommandsTest, StartupLoad) {
    // currentFilePath starts empty, and with no path nothing is shown at all.
    commands.LoadAtStartup();
    EXPECT_TRUE(host.calls.empty());

    commands.currentFilePath = Make("start.vpz", 97);
    commands.LoadAtStartup();
    EXPECT_EQ(host.calls, (Calls{"file:" + commands.currentFilePath,
                                 "green:     文件装载成功      ", "refresh"}));

    host.calls.clear();
    // 98 bytes is not a valid file. After the failure, currentFilePath is replaced by the "none"
    // text, and that text is shown as the file.
    commands.currentFilePath = Make("broken.vpz", 98);
    commands.LoadAtStartup();
    EXPECT_EQ(host.calls, (Calls{"box Warning:无效文件...!", "file:打开的配置文件:  无.........",
                                 "red:     文件装载失败      "}));
    EXPECT_EQ(commands.currentFilePath, "打开的配置文件:  无.........");

    host.calls.clear();
    // The expected text is built from currentFilePath after the call, so it matches only if a
    // missing file leaves the path as it was. No "none" text is shown in this case.
    commands.currentFilePath = (dir / "gone.vpz").string();
    commands.LoadAtStartup();
    EXPECT_EQ(host.calls, (Calls{"box Warning:文件打开失败...!\n" + commands.currentFilePath +
                                     ": No such file or directory",
                                 "red:     文件装载失败      "}));

    host.calls.clear();
    commands.currentFilePath = Make("wild.vpz", 97, 0xFF);
    commands.LoadAtStartup();
    // Only the start of the range message is checked here; OpenOutcomes checks the full text.
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_TRUE(host.calls[0].starts_with("box Warning:文件中有超出参数范围的数值"))
        << host.calls[0];
    EXPECT_EQ(host.calls[1], "file:打开的配置文件:  无.........");
    EXPECT_EQ(commands.currentFilePath, "打开的配置文件:  无.........");
}

// .vpz is appended only when the file name has no extension. A dot in a folder name does not
// count, and an existing extension such as .bin is kept.
TEST(FileCommands, DefaultExtension) {
    EXPECT_EQ(CParameterFileCommands::WithDefaultExtension("/a/b"), "/a/b.vpz");
    EXPECT_EQ(CParameterFileCommands::WithDefaultExtension("/a.d/b"), "/a.d/b.vpz");
    EXPECT_EQ(CParameterFileCommands::WithDefaultExtension("/a/b.bin"), "/a/b.bin");
    EXPECT_EQ(CParameterFileCommands::WithDefaultExtension("b.vpz"), "b.vpz");
}

} // namespace
} // namespace melvaro
