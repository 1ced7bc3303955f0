/*
 * Makes a symbolic link under a temporary name and renames it over the path; only success records
 * path and target, and Remove deletes the link only while it still names that target, then forgets
 * it.
 */
#include "slave_link.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace melvaro::sim {

std::optional<std::string> SlaveLink::Make(const std::string& path, const std::string& target) {
    struct stat st {};
    // lstat looks at the link itself, not at what it points to.
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && !S_ISLNK(st.st_mode)) {
        return path + " exists and is not a symbolic link; it is left alone";
    }
    if (!exists && errno != ENOENT) {
        return "cannot look at " + path + ": " + std::strerror(errno);
    }
    // Made beside the old link and renamed over it: the path never points nowhere.
    const std::string temp = path + ".melvaro-sim-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        return "cannot make the link " + path + ": " + std::strerror(errno);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved before unlink can overwrite errno.
        const int error = errno;
        ::unlink(temp.c_str());
        return "cannot make the link " + path + ": " + std::strerror(error);
    }
    path_ = path;
    target_ = target;
    return std::nullopt;
}

void SlaveLink::Remove() {
    if (path_.empty()) {
        return;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path_.c_str(), buffer, sizeof buffer);
    // readlink adds no terminator, so only the n bytes it returned are compared.
    if (n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == target_) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

} // namespace melvaro::sim
