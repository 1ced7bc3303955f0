#pragma once

#include <string>
#include <vector>

#include "melvarod/users.h"

namespace melvaro::venue {

// The users file as the service keeps it: read at start and again when it
// changes. The file's folder is watched with inotify (the file itself is
// replaced by a rename when a user is added, which a watch on the file
// would lose), so finding out that nothing changed costs one read of the
// watch that returns at once, however often it is asked; no stat() per
// request. A file that cannot be read or parsed keeps the users as they were
// and is reported once, until it is good again or another problem comes.
class UsersFile {
public:
    UsersFile() = default;
    ~UsersFile();
    UsersFile(const UsersFile&) = delete;
    UsersFile& operator=(const UsersFile&) = delete;

    // Reads the file and starts watching it; false with the reason.
    bool Open(const std::string& path, std::string& error);
    // Reads the file again when the watch saw it change. Returns the names
    // of users who went or whose role changed.
    std::vector<std::string> Refresh();
    // Reads the file now, whatever the watch saw (SIGHUP).
    std::vector<std::string> ReadAgain();

    const User* Find(const std::string& name) const;
    const std::vector<User>& Users() const { return users_; }
    const std::string& Path() const { return path_; }

private:
    bool WatchSawChange();
    void CloseWatch();

    std::string path_, name_;
    std::vector<User> users_;
    int watch_ = -1;
    std::string reported_; // the problem last logged
};

} // namespace melvaro::venue
