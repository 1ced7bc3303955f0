/*
 * Keeps the audit trail of changes in a deque capped at kKept entries. When a path is given, it
 * also keeps an append-only file of one JSON object per line. Open must run before Add for entries
 * to reach the file: it loads the newest lines already there, then opens the file for appending.
 * Add writes each entry to the file when one is open and always keeps it in memory. Newest reads
 * the memory copy back, newest first.
 */
#include "melvarod/audit.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "sets/parameter_json.h"

namespace melvaro::venue {

std::string AuditTrail::Now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r gives UTC and does not share gmtime's static buffer between threads.
    gmtime_r(&now, &utc);
    char text[32];
    // The 20-character stamp fits the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string AuditTrail::Open(const std::string& path) {
    // With no path, the trail lives in memory only and fd_ stays -1, so Add never writes a file.
    if (path.empty()) {
        return {};
    }
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            boost::system::error_code error;
            const boost::json::value value = boost::json::parse(line, error);
            // Unparsable lines and lines that are not objects are skipped rather than failing
            // Open.
            if (error || !value.is_object()) {
                continue; // a line cut short by a crash, say
            }
            const auto& object = value.get_object();
            const auto text = [&](const char* key) {
                const auto* item = object.if_contains(key);
                // A missing key or a non-string value reads as an empty string, so old or partial
                // lines still load.
                return item != nullptr && item->is_string() ? std::string(item->get_string())
                                                            : std::string();
            };
            entries_.push_back({text("time"), text("user"), text("address"), text("room"),
                                text("parameter"), text("old"), text("new")});
            // Dropping the oldest entry as each new one comes in leaves only the last kKept lines
            // of a file of any length.
            if (entries_.size() > kKept) {
                entries_.pop_front();
            }
        }
    }
    // O_APPEND puts each write at the end even if another writer extends the file, and O_CREAT
    // makes the file on first use with mode 0640. The entries already read stay loaded even if
    // this open fails.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd_ < 0) {
        return path + ": cannot write the audit trail (" + std::strerror(errno) + ")";
    }
    return {};
}

void AuditTrail::Add(AuditEntry entry) {
    if (fd_ >= 0) {
        const boost::json::object object{{"time", entry.time},           {"user", entry.user},
                                         {"address", entry.address},     {"room", entry.room},
                                         {"parameter", entry.parameter}, {"old", entry.oldReading},
                                         {"new", entry.newReading}};
        const std::string line = JsonText(object) + '\n';
        // A short or failed write is reported only once, because the static flag is shared by
        // every AuditTrail in the process. The entry is still kept in memory below.
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            static bool told = false;
            if (!told) {
                told = true;
                std::fprintf(stderr, "audit trail: cannot write (%s)\n", std::strerror(errno));
            }
        }
    }
    entries_.push_back(std::move(entry));
    if (entries_.size() > kKept) {
        entries_.pop_front();
    }
}

std::vector<AuditEntry> AuditTrail::Newest(const std::string& room, std::size_t limit) const {
    std::vector<AuditEntry> out;
    // Walks from the newest entry backwards and stops at `limit` matches. A limit of 0 gives an
    // empty list.
    for (auto it = entries_.rbegin(); it != entries_.rend() && out.size() < limit; ++it) {
        if (room.empty() || it->room == room) {
            out.push_back(*it);
        }
    }
    return out;
}

} // namespace melvaro::venue
