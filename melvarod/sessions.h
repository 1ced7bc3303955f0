#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "melvarod/users.h"

namespace melvaro::venue {

// Logged-in clients by their cookie token. A token is 256 random bits; only
// its hash is kept as the key, so looking one up reveals nothing by timing.
// The key also names the session to whatever else holds on to it (the live
// sockets), so they can be ended with it.
class SessionStore {
public:
    static constexpr std::int64_t kIdleMs = 12LL * 60 * 60 * 1000;
    // A user's sessions beyond this end, oldest first: a stolen password
    // cannot pile up sessions that outlive the user's own.
    static constexpr std::size_t kMostPerUser = 20;

    struct Entry {
        std::string user;
        Role role = Role::Staff;
        std::int64_t createdMs = 0;
        std::int64_t lastUsedMs = 0;
    };

    static std::string Key(std::string_view token);

    // A new token (64 hex digits) for the user; `ended` gets the keys of the
    // user's sessions that made way for it.
    std::string Create(const std::string& user, Role role, std::int64_t nowMs,
                       std::vector<std::string>* ended = nullptr);
    // The session of a token, refreshed; nothing when unknown or idle too long.
    std::optional<Entry> Use(std::string_view token, std::int64_t nowMs);
    // The session of a key (as Key makes it), refreshed.
    std::optional<Entry> UseKey(const std::string& key, std::int64_t nowMs);
    // Whether a session (by key) still lives, without refreshing it.
    const Entry* Find(const std::string& key, std::int64_t nowMs) const;
    void Remove(std::string_view token);
    // Ends every session of a user whose role changed or who was removed.
    void RemoveUser(const std::string& user);
    std::size_t Size() const { return sessions_.size(); }

private:
    void Sweep(std::int64_t nowMs);

    std::map<std::string, Entry> sessions_;
    std::int64_t lastSweepMs_ = 0;
};

// Failed logins, counted when an attempt is made rather than when its
// password check ends: a burst sent at once is judged on the attempts before
// it, so no burst gets more checks than the allowance.
//
// Each attempt counts against the name and against the pair (address,
// name), never against the address alone: behind a reverse proxy or a
// venue's NAT every user shares an address, and one user's mistyped password
// must not lock the others out. The per-name count bounds guessing at a name
// from anywhere. A browser that logged in as a user before (it holds a
// device cookie for that user) is counted on a counter of its own instead,
// so a name under attack elsewhere still lets its owner in.
//
// After five counted attempts without a good one the counter is locked:
// 30 s, doubling with each attempt let through after a lock ends, at most
// 15 minutes. A good login clears the counters it was judged on.
class LoginThrottle {
public:
    static constexpr int kFreeAttempts = 5;
    static constexpr std::int64_t kFirstLockMs = 30'000;
    static constexpr std::int64_t kLongestLockMs = 15 * 60'000;

    struct Keys {
        std::string user, address;
        std::string device; // a valid device cookie's id for `user`, or empty
    };

    // Counts the attempt and returns 0, or the seconds to wait (the attempt
    // is then not counted and must not be checked).
    int Attempt(const Keys& keys, std::int64_t nowMs);
    void Succeeded(const Keys& keys);

private:
    struct Record {
        int attempts = 0;
        std::int64_t lockedUntilMs = 0;
        std::int64_t lastMs = 0;
    };
    std::vector<std::string> CountersOf(const Keys& keys) const;

    std::map<std::string, Record> records_;
};

} // namespace melvaro::venue
