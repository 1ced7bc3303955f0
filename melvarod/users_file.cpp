/*
 * Keeps the parsed users in memory and uses an inotify watch on the file's folder to decide when
 * to parse it again. Open loads the file before setting up the watch, and a watch that cannot be
 * set up is logged once and leaves Refresh returning nothing, so only ReadAgain rereads. Refresh
 * drains the watch on each call and rereads only when an event named the file or disturbed the
 * folder itself. ReadAgain keeps the old list on any load error, and otherwise returns the names
 * whose entry vanished or changed role.
 */
#include "melvarod/users_file.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace melvaro::venue {

UsersFile::~UsersFile() {
    CloseWatch();
}

void UsersFile::CloseWatch() {
    if (watch_ >= 0) {
        ::close(watch_);
        watch_ = -1;
    }
}

bool UsersFile::Open(const std::string& path, std::string& error) {
    UsersResult users = LoadUsers(path);
    if (!users.error.empty()) {
        error = users.error;
        return false;
    }
    users_ = std::move(users.users);
    // Cleared so that a problem in a later reread is logged even if it matches one logged before
    // this Open.
    reported_.clear();
    path_ = path;
    const std::filesystem::path file(path);
    // Inotify names events relative to the watched folder, so name_ is what they are matched
    // against: "/etc/melvaro/users" gives the folder "/etc/melvaro" and the name "users", and a
    // bare "users" has no parent, so "." is watched.
    name_ = file.filename().string();
    std::string folder = file.parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    CloseWatch();
    // Non-blocking, so the read loop in WatchSawChange stops at EAGAIN instead of holding the loop
    // thread.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 &&
        ::inotify_add_watch(watch_, folder.c_str(),
                            IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        // A descriptor without a watch would never report anything; closing it makes the failure
        // show as watch_ < 0.
        CloseWatch();
    }
    if (watch_ < 0) {
        std::fprintf(stderr,
                     "melvarod: cannot watch %s for changes (%s): users are read again only on "
                     "SIGHUP\n",
                     path.c_str(), std::strerror(errno));
    }
    // A missing watch does not fail Open: the users are loaded either way.
    return true;
}

bool UsersFile::WatchSawChange() {
    if (watch_ < 0) {
        return false;
    }
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(watch_, buffer, sizeof buffer);
        if (length <= 0) {
            break; // EAGAIN: drained
        }
        // Each record is a fixed header followed by len bytes of padded name, so stepping by both
        // walks the buffer.
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The folder itself went, or events were lost: read to be sure.
            if ((event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) ||
                (event->len > 0 && name_ == event->name)) {
                changed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return changed;
}

std::vector<std::string> UsersFile::Refresh() {
    if (!WatchSawChange()) {
        return {};
    }
    return ReadAgain();
}

std::vector<std::string> UsersFile::ReadAgain() {
    UsersResult users = LoadUsers(path_);
    if (!users.error.empty()) {
        if (users.error != reported_) {
            std::fprintf(stderr, "melvarod: keeping the users as they were: %s\n",
                         users.error.c_str());
            reported_ = users.error;
        }
        return {};
    }
    reported_.clear();
    std::vector<std::string> ended;
    for (const User& old : users_) {
        bool same = false;
        for (const User& now : users.users) {
            // Only name and role are compared: a user whose hash alone changed is not returned.
            same = same || (now.name == old.name && now.role == old.role);
        }
        if (!same) {
            ended.push_back(old.name);
        }
    }
    users_ = std::move(users.users);
    return ended;
}

const User* UsersFile::Find(const std::string& name) const {
    for (const User& user : users_) {
        if (user.name == name) {
            return &user;
        }
    }
    return nullptr;
}

} // namespace melvaro::venue
