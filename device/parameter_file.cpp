#include "parameter_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace melvaro {
namespace {

FileResult Fail(FileStatus status, int error) {
    return {status, std::strerror(error)};
}

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int get() const { return fd_; }
    int Close() {
        int rc = 0;
        if (fd_ >= 0) {
            rc = ::close(fd_);
            fd_ = -1;
        }
        return rc;
    }

private:
    int fd_;
};

// Writes all of data; returns the number of bytes written before a failure.
std::size_t WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& error) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if (n == 0) {
            error = EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Writing straight into something that is not a regular file (a device, a fifo):
// there is nothing to replace atomically.
FileResult WriteInPlace(const std::string& path, const ParameterBlock& block) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) {
        return Fail(FileStatus::CannotCreate, errno);
    }
    int error = 0;
    const std::size_t written =
        WriteAll(fd.get(), block.Bytes().data(), ParameterBlock::kSize, error);
    if (written != ParameterBlock::kSize) {
        return Fail(FileStatus::ShortWrite, error ? error : EIO);
    }
    if (fd.Close() != 0) {
        return Fail(FileStatus::ShortWrite, errno);
    }
    return {};
}

// Overwrites an existing regular file where it stands, for a folder that takes
// no new file. The old file is not cut short first: a 97-byte file is rewritten
// in the blocks it already has, so a full disk cannot leave it empty.
FileResult OverwriteInPlace(const std::string& path, const ParameterBlock& block) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        return Fail(FileStatus::CannotCreate, errno);
    }
    int error = 0;
    const std::size_t written =
        WriteAll(fd.get(), block.Bytes().data(), ParameterBlock::kSize, error);
    if (written != ParameterBlock::kSize) {
        return Fail(FileStatus::ShortWrite, error ? error : EIO);
    }
    if (::ftruncate(fd.get(), ParameterBlock::kSize) != 0 || ::fsync(fd.get()) != 0) {
        return Fail(FileStatus::ShortWrite, errno);
    }
    if (fd.Close() != 0) {
        return Fail(FileStatus::ShortWrite, errno);
    }
    return {};
}

// The folder refuses a new file or a rename while the file itself may be written.
bool FolderRefuses(int error) {
    return error == EACCES || error == EPERM;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

FileResult LoadParameterFile(const std::string& path, ParameterBlock& block) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return Fail(FileStatus::CannotOpen, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return Fail(FileStatus::CannotOpen, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return Fail(FileStatus::CannotOpen, EISDIR);
    }
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(ParameterBlock::kSize)) {
        return {FileStatus::InvalidSize, {}};
    }
    // Read one byte more than needed: a file that grew since fstat is still refused.
    std::array<std::uint8_t, ParameterBlock::kSize + 1> buffer{};
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(FileStatus::CannotOpen, errno);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got != ParameterBlock::kSize) {
        return {FileStatus::InvalidSize, {}};
    }
    std::copy_n(buffer.begin(), ParameterBlock::kSize, block.Bytes().begin());
    return {};
}

FileResult SaveParameterFile(const std::string& path, const ParameterBlock& block) {
    if (path.empty()) {
        return Fail(FileStatus::CannotCreate, ENOENT);
    }
    std::string target = path;
    mode_t mode = 0666;
    bool exists = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        exists = true;
        if (S_ISDIR(st.st_mode)) {
            return Fail(FileStatus::CannotCreate, EISDIR);
        }
        if (!S_ISREG(st.st_mode)) {
            return WriteInPlace(path, block);
        }
        // An existing file must be writable, as it would be for an in-place save.
        if (::access(path.c_str(), W_OK) != 0) {
            return Fail(FileStatus::CannotCreate, errno);
        }
        // Replace what a link points to, not the link itself.
        if (char resolved[PATH_MAX]; ::realpath(path.c_str(), resolved) != nullptr) {
            target = resolved;
        }
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    std::string temp = DirectoryOf(target) + "/.melvaro-save-XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) {
        if (exists && FolderRefuses(errno)) {
            return OverwriteInPlace(target, block);
        }
        return Fail(FileStatus::CannotCreate, errno);
    }
    auto discard = [&temp](FileStatus status, int error) {
        ::unlink(temp.c_str());
        return Fail(status, error);
    };
    int error = 0;
    const std::size_t written =
        WriteAll(fd.get(), block.Bytes().data(), ParameterBlock::kSize, error);
    if (written != ParameterBlock::kSize) {
        return discard(FileStatus::ShortWrite, error ? error : EIO);
    }
    if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
        return discard(FileStatus::ShortWrite, errno);
    }
    if (fd.Close() != 0) {
        return discard(FileStatus::ShortWrite, errno);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        // A sticky folder such as /tmp lets no one replace another user's file,
        // which may still be open to us for writing.
        if (exists && FolderRefuses(renameError)) {
            return OverwriteInPlace(target, block);
        }
        return Fail(FileStatus::CannotCreate, renameError);
    }
    return {};
}

} // namespace melvaro
