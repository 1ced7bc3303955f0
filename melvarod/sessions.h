#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "melvarod/users.h"

namespace melvaro::venue {

// Logged-in clients by their cookie token. A token is 256 random bits; only
// its hash is kept as the key, so looking one up reveals nothing by timing.
class SessionStore {
public:
    static constexpr std::int64_t kIdleMs = 12LL * 60 * 60 * 1000;

    struct Entry {
        std::string user;
        Role role = Role::Staff;
        std::int64_t lastUsedMs = 0;
    };

    // A new token (64 hex digits) for the user.
    std::string Create(const std::string& user, Role role, std::int64_t nowMs);
    // The session of a token, refreshed; nothing when unknown or idle too long.
    std::optional<Entry> Use(std::string_view token, std::int64_t nowMs);
    void Remove(std::string_view token);
    // Ends every session of a user whose role changed or who was removed.
    void RemoveUser(const std::string& user);
    std::size_t Size() const { return sessions_.size(); }

private:
    static std::string Key(std::string_view token);
    void Sweep(std::int64_t nowMs);

    std::map<std::string, Entry> sessions_;
    std::int64_t lastSweepMs_ = 0;
};

// Failed logins per user and per address. After five failures in a row the
// key is locked; the lock starts at 30 s and doubles with every further
// failure (at most an hour). A good login clears the user and the address.
class LoginThrottle {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr std::int64_t kFirstLockMs = 30'000;
    static constexpr std::int64_t kLongestLockMs = 3'600'000;

    // Seconds to wait before trying again (0: go ahead).
    int RetryAfter(const std::string& user, const std::string& address, std::int64_t nowMs) const;
    void Failed(const std::string& user, const std::string& address, std::int64_t nowMs);
    void Succeeded(const std::string& user, const std::string& address);

private:
    struct Record {
        int failures = 0;
        std::int64_t lockedUntilMs = 0;
    };
    void Fail(Record& record, std::int64_t nowMs);
    int Wait(const std::map<std::string, Record>& records, const std::string& key,
             std::int64_t nowMs) const;

    std::map<std::string, Record> users_, addresses_;
};

} // namespace melvaro::venue
