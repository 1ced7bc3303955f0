/*
 * Reads and writes the per-origin credentials TOML file. Find checks the file's permission bits
 * before parsing it and records in problem_ why it gave up. Save parses any existing file so the
 * entries for other origins survive, then replaces the one origin's table. It hands the whole text
 * to WritePrivate, which writes a mode-0600 temporary file, syncs it and renames it over the
 * target.
 */
#include "venue_link/token_file.h"

#include <toml++/toml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace melvaro::venue_link {

namespace {

std::string SystemText(int error) {
    return std::strerror(error);
}

// Writes `text` to `path` with mode 0600 through a temporary file in the same
// folder; empty or the reason.
std::string WritePrivate(const std::string& path, const std::string& text) {
    const std::filesystem::path target(path);
    std::error_code ignored;
    if (target.has_parent_path()) {
        // An error here is ignored; a folder that could not be made shows up as the open failure
        // below.
        std::filesystem::create_directories(target.parent_path(), ignored);
    }
    // The temporary file sits beside the target, so the rename stays within one file system.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return path + ": " + SystemText(errno);
    }
    // An older temporary file may have had another mode.
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    // Loops over short writes and retries on EINTR. On any other error it removes the temporary
    // file and leaves the old file untouched.
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return path + ": " + SystemText(error);
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The data is synced before the rename, so the name never points at a file whose text is not
    // yet on disk. A failing close also counts as a failure.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return path + ": " + SystemText(error);
    }
    // Only after the rename does the target hold the new text. Until then it keeps the old text.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return path + ": " + SystemText(error);
    }
    return {};
}

} // namespace

std::string TokenFile::DefaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used; a relative one falls back to HOME. With HOME
    // unset, the path becomes "/.config/melvaro/tokens.toml".
    if (config != nullptr && *config == '/') {
        return std::string(config) + "/melvaro/tokens.toml";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/melvaro/tokens.toml";
}

std::optional<Credentials> TokenFile::Find(const std::string& origin) {
    // Cleared on each call, so Problem describes only the latest Find.
    problem_.clear();
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        // A missing file is no problem: the result is nothing, with problem_ left empty.
        if (errno != ENOENT) {
            problem_ = path_ + ": " + SystemText(errno);
        }
        return std::nullopt;
    }
    // Any group or other permission bit refuses the file; mode 0640, for instance, is rejected
    // before it is parsed.
    if ((info.st_mode & 077) != 0) {
        problem_ = path_ + " may be read by others (chmod 600 it): its tokens are not used";
        return std::nullopt;
    }
    toml::table table;
    try {
        table = toml::parse_file(path_);
    } catch (const toml::parse_error& error) {
        problem_ = path_ + ": " + std::string(error.description());
        return std::nullopt;
    }
    // An origin without its own table yields nothing and no problem.
    const toml::table* entry = table[origin].as_table();
    if (entry == nullptr) {
        return std::nullopt;
    }
    Credentials credentials;
    // A missing token or fingerprint, or one that is not a string, becomes empty text.
    credentials.token = (*entry)["token"].value_or(std::string());
    credentials.fingerprint = (*entry)["fingerprint"].value_or(std::string());
    return credentials;
}

bool TokenFile::Save(const std::string& origin, const Credentials& credentials,
                     std::string& error) {
    toml::table table;
    std::error_code missing;
    if (std::filesystem::exists(path_, missing)) {
        try {
            table = toml::parse_file(path_);
        } catch (const toml::parse_error& failure) {
            // Overwriting would lose every other origin's token.
            error = path_ + ": " + std::string(failure.description()) + " (not overwritten)";
            return false;
        }
    }
    toml::table entry;
    // Empty fields are left out, so saving empty credentials leaves an empty table for the origin.
    if (!credentials.token.empty()) {
        entry.insert("token", credentials.token);
    }
    if (!credentials.fingerprint.empty()) {
        entry.insert("fingerprint", credentials.fingerprint);
    }
    // Replaces the origin's whole table, so a field not given this time is dropped from the file.
    table.insert_or_assign(origin, std::move(entry));
    std::ostringstream text;
    text << "# melvaro-ctl's API tokens by service; keep this file private (mode 0600).\n"
         << table << "\n";
    error = WritePrivate(path_, text.str());
    return error.empty();
}

} // namespace melvaro::venue_link
