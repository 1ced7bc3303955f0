/*
 * Exercises loading and saving a 97-byte parameter set file against the real filesystem: round
 * trips, size checks, open and create failures, read-only files, folders that forbid replacing a
 * file, symbolic links and saves cut short. Each test works in its own mkdtemp folder, which the
 * fixture makes in SetUp and removes in TearDown. Permission results would differ under root, so
 * SaveAsOrdinaryUser drops to uid 65534 in a child process whenever the suite runs as root.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/parameter_file.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;

// Saves as an ordinary user: root may write anything, so when the suite runs as
// root the save runs in a child that has become nobody (65534).
FileStatus SaveAsOrdinaryUser(const std::string& path, const ParameterBlock& block) {
    // Without root the permission checks already apply, so the save runs directly.
    if (::geteuid() != 0) {
        return SaveParameterFile(path, block).status;
    }
    // Forks so that only the child drops privileges; the parent stays root for teardown and for
    // the tests that follow.
    const pid_t child = ::fork();
    if (child < 0) {
        return FileStatus::CannotCreate;
    }
    if (child == 0) {
        // Groups and gid are dropped before uid, because once the uid is no longer root the
        // process cannot change its group any more; exit code 100 marks a failed drop.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        ::_exit(static_cast<int>(SaveParameterFile(path, block).status));
    }
    // The child's exit code carries the FileStatus, so statuses must stay below 100; a crash or a
    // code of 100 or more adds a failure, whatever status is returned.
    int wstatus = 0;
    if (::waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus) ||
        WEXITSTATUS(wstatus) >= 100) {
        ADD_FAILURE() << "the save as an ordinary user did not run";
        return FileStatus::CannotCreate;
    }
    return static_cast<FileStatus>(WEXITSTATUS(wstatus));
}

class ParameterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the created folder's path.
        char pattern[] = "/tmp/melvaro-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
            // i * 3 + 1 gives each offset a distinct byte, wrapping under the cast: offset 96
            // holds 289 - 256 = 33.
            sample_[i] = static_cast<std::uint8_t>(i * 3 + 1);
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void WriteBytes(const std::string& name, std::size_t size, char fill = 7) const {
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the test goes on.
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
    // The file holds the block alone, 97 bytes, with no header.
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
        // An 0xFF fill shows that only the size decides: 97 bytes of out-of-range values still
        // load.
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
    // A directory cannot be loaded either, and neither failed load may touch the block.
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
    // The file is read-only but its folder allows everything, so only a save that refuses the file
    // itself, rather than swapping a new one in, keeps the old bytes.
    WriteBytes("ro.vpz", 97, 1);
    ::chmod(Path("ro.vpz").c_str(), 0444);
    ::chmod(dir_.c_str(), 0777);
    EXPECT_EQ(SaveAsOrdinaryUser(Path("ro.vpz"), sample_), FileStatus::CannotCreate);
    EXPECT_EQ(Contents(Path("ro.vpz")), std::string(97, 1));
}

// A file is replaced in one step wherever its folder allows; a writable file in
// a folder that takes no new file, or in a sticky folder that lets no one
// replace another user's file, is overwritten where it stands.
TEST_F(ParameterFileTest, WritableFileWhereItCannotBeReplacedIsWrittenInPlace) {
    struct Case {
        const char* folder;
        mode_t folderMode;
        bool exists;
        FileStatus status;
        bool inPlace;
        // An existing file always starts at 120 bytes, so a write in place must also truncate to
        // pass the 97-byte load check.
        bool needsRoot; // another user's file exists only when root made it
    };
    const Case cases[] = {
        {"open", 0777, true, FileStatus::Ok, false, false},
        {"locked", 0555, true, FileStatus::Ok, true, false},
        {"locked-new", 0555, false, FileStatus::CannotCreate, false, false},
        {"sticky", 01777, true, FileStatus::Ok, true, true},
    };
    ::chmod(dir_.c_str(), 0755);
    for (const Case& c : cases) {
        // The sticky case needs a file owned by another user, which only a root run can create
        // here.
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        const fs::path folder = dir_ / c.folder;
        const std::string file = (folder / "set.vpz").string();
        fs::create_directory(folder);
        ino_t before = 0;
        if (c.exists) {
            std::ofstream(file, std::ios::binary) << std::string(120, 1); // longer than a set
            ::chmod(file.c_str(), 0666);
            struct stat st {};
            ::stat(file.c_str(), &st);
            // Same inode afterwards means the file was overwritten where it stands; a new inode
            // means it was replaced.
            before = st.st_ino;
        }
        ::chmod(folder.c_str(), c.folderMode);

        EXPECT_EQ(SaveAsOrdinaryUser(file, sample_), c.status) << c.folder;
        ::chmod(folder.c_str(), 0755);
        if (c.status == FileStatus::Ok) {
            ParameterBlock loaded;
            EXPECT_TRUE(LoadParameterFile(file, loaded).ok()) << c.folder;
            EXPECT_EQ(loaded, sample_) << c.folder;
            struct stat st {};
            ::stat(file.c_str(), &st);
            EXPECT_EQ(st.st_ino == before, c.inPlace) << c.folder;
        }
        // One file where one existed, none where creation failed: no temporary file is left either
        // way.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), c.exists ? 1 : 0)
            << c.folder << ": no temporary file is left";
    }
}

// Saving through a symbolic link must keep the link, write the target, and leave the target's 0640
// mode as it was.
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
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of killing the
    // test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // A 50-byte limit stops the 97-byte write part way; the limit and the handler are put back
    // straight after the save.
    small.rlim_cur = 50;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const FileResult result = SaveParameterFile(Path("good.vpz"), sample_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result.status, FileStatus::ShortWrite);
    EXPECT_FALSE(result.systemMessage.empty());
    // The old 97 bytes of 42 are still there.
    EXPECT_EQ(Contents(Path("good.vpz")), std::string(97, 42));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "temporary file removed";
}

TEST_F(ParameterFileTest, FullDeviceIsAShortWrite) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Every write to /dev/full fails for lack of space, which must come back as ShortWrite.
    EXPECT_EQ(SaveParameterFile("/dev/full", sample_).status, FileStatus::ShortWrite);
}

} // namespace
} // namespace melvaro
