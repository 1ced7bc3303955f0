#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace melvaro::venue {

struct AuditEntry {
    std::string time; // UTC, "2026-12-13T15:30:00Z"
    std::string user, address, room, parameter, oldReading, newReading;
};

// Every change a person made, newest last. With a file, each entry is also
// appended to it as one JSON line, and the newest entries are read back at start.
class AuditTrail {
public:
    static constexpr std::size_t kKept = 10000;

    // Empty path: memory only. Returns an error text when the file cannot be used.
    std::string Open(const std::string& path);
    void Add(AuditEntry entry);
    // Newest first, at most `limit`, only `room` when not empty.
    std::vector<AuditEntry> Newest(const std::string& room, std::size_t limit) const;

    static std::string Now();

private:
    std::deque<AuditEntry> entries_;
    int fd_ = -1;
};

} // namespace melvaro::venue
