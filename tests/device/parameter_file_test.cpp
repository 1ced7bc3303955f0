#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/parameter_file.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;

class ParameterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/melvaro-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
            sample_[i] = static_cast<std::uint8_t>(i * 3 + 1);
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void WriteBytes(const std::string& name, std::size_t size, char fill = 7) const {
        std::ofstream(Path(name), std::ios::binary) << std::string(size, fill);
    }

    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
    ParameterBlock sample_;
};

TEST_F(ParameterFileTest, RoundTripByteForByte) {
    ASSERT_TRUE(SaveParameterFile(Path("a.vpz"), sample_).ok());
    EXPECT_EQ(fs::file_size(Path("a.vpz")), 97u);
    ParameterBlock loaded;
    ASSERT_TRUE(LoadParameterFile(Path("a.vpz"), loaded).ok());
    EXPECT_EQ(loaded, sample_);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(ParameterFileTest, OnlyNinetySevenBytesAreAccepted) {
    struct Case {
        std::size_t size;
        FileStatus status;
    } cases[] = {{0, FileStatus::InvalidSize},
                 {95, FileStatus::InvalidSize},
                 {98, FileStatus::InvalidSize},
                 {97, FileStatus::Ok}};
    for (const Case& c : cases) {
        WriteBytes("f.vpz", c.size, static_cast<char>(0xFF)); // any content, out of range included
        ParameterBlock block = sample_;
        const FileResult result = LoadParameterFile(Path("f.vpz"), block);
        EXPECT_EQ(result.status, c.status) << c.size;
        if (c.status == FileStatus::Ok) {
            EXPECT_EQ(block[0], 0xFF);
            EXPECT_EQ(block[96], 0xFF);
        } else {
            EXPECT_EQ(block, sample_) << "a refused file leaves the block alone";
        }
    }
}

TEST_F(ParameterFileTest, OpenFailures) {
    ParameterBlock block = sample_;
    FileResult missing = LoadParameterFile(Path("missing.vpz"), block);
    EXPECT_EQ(missing.status, FileStatus::CannotOpen);
    EXPECT_FALSE(missing.systemMessage.empty());
    EXPECT_EQ(LoadParameterFile(dir_.string(), block).status, FileStatus::CannotOpen);
    EXPECT_EQ(block, sample_);
}

TEST_F(ParameterFileTest, CreateFailures) {
    EXPECT_EQ(SaveParameterFile(Path("no/such/dir/x.vpz"), sample_).status,
              FileStatus::CannotCreate);
    EXPECT_EQ(SaveParameterFile(dir_.string(), sample_).status, FileStatus::CannotCreate);
    EXPECT_EQ(SaveParameterFile("", sample_).status, FileStatus::CannotCreate);
}

TEST_F(ParameterFileTest, ReadOnlyFileFailsAtCreation) {
    WriteBytes("ro.vpz", 97, 1);
    ::chmod(Path("ro.vpz").c_str(), 0444);
    if (::geteuid() != 0) {
        EXPECT_EQ(SaveParameterFile(Path("ro.vpz"), sample_).status, FileStatus::CannotCreate);
    } else {
        // Root may write anything: try as an ordinary user in a child process.
        ::chmod(dir_.c_str(), 0777);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(3);
            }
            const FileStatus status = SaveParameterFile(Path("ro.vpz"), sample_).status;
            ::_exit(status == FileStatus::CannotCreate ? 0 : 1);
        }
        int wstatus = 0;
        ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    }
    EXPECT_EQ(Contents(Path("ro.vpz")), std::string(97, 1));
}

TEST_F(ParameterFileTest, SaveKeepsModeAndReplacesLinkTarget) {
    WriteBytes("target.vpz", 97, 1);
    ::chmod(Path("target.vpz").c_str(), 0640);
    fs::create_symlink("target.vpz", Path("link.vpz"));
    ASSERT_TRUE(SaveParameterFile(Path("link.vpz"), sample_).ok());
    EXPECT_TRUE(fs::is_symlink(Path("link.vpz")));
    ParameterBlock loaded;
    ASSERT_TRUE(LoadParameterFile(Path("target.vpz"), loaded).ok());
    EXPECT_EQ(loaded, sample_);
    struct stat st {};
    ::stat(Path("target.vpz").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A save that runs out of room part way (here: the file size limit) reports the
// short write and leaves the good file that was there untouched.
TEST_F(ParameterFileTest, FailedSaveLeavesOldFileWhole) {
    WriteBytes("good.vpz", 97, 42);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 50;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const FileResult result = SaveParameterFile(Path("good.vpz"), sample_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result.status, FileStatus::ShortWrite);
    EXPECT_FALSE(result.systemMessage.empty());
    EXPECT_EQ(Contents(Path("good.vpz")), std::string(97, 42));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "temporary file removed";
}

TEST_F(ParameterFileTest, FullDeviceIsAShortWrite) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_EQ(SaveParameterFile("/dev/full", sample_).status, FileStatus::ShortWrite);
}

} // namespace
} // namespace melvaro
