#include "melvarod/sessions.h"

#include <sodium.h>

#include <algorithm>

namespace melvaro::venue {

std::string SessionStore::Key(std::string_view token) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

std::string SessionStore::Create(const std::string& user, Role role, std::int64_t nowMs) {
    Sweep(nowMs);
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    sodium_memzero(random, sizeof random);
    const std::string token(hex, sizeof random * 2);
    sessions_[Key(token)] = {user, role, nowMs};
    return token;
}

std::optional<SessionStore::Entry> SessionStore::Use(std::string_view token, std::int64_t nowMs) {
    if (token.size() != 64) {
        return std::nullopt;
    }
    const auto it = sessions_.find(Key(token));
    if (it == sessions_.end()) {
        return std::nullopt;
    }
    if (nowMs - it->second.lastUsedMs > kIdleMs) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastUsedMs = nowMs;
    return it->second;
}

void SessionStore::Remove(std::string_view token) {
    sessions_.erase(Key(token));
}

void SessionStore::RemoveUser(const std::string& user) {
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second.user == user; });
}

void SessionStore::Sweep(std::int64_t nowMs) {
    if (nowMs - lastSweepMs_ < 60'000) {
        return;
    }
    lastSweepMs_ = nowMs;
    std::erase_if(sessions_,
                  [&](const auto& entry) { return nowMs - entry.second.lastUsedMs > kIdleMs; });
}

int LoginThrottle::Wait(const std::map<std::string, Record>& records, const std::string& key,
                        std::int64_t nowMs) const {
    const auto it = records.find(key);
    if (it == records.end() || it->second.lockedUntilMs <= nowMs) {
        return 0;
    }
    return static_cast<int>((it->second.lockedUntilMs - nowMs + 999) / 1000);
}

int LoginThrottle::RetryAfter(const std::string& user, const std::string& address,
                              std::int64_t nowMs) const {
    return std::max(Wait(users_, user, nowMs), Wait(addresses_, address, nowMs));
}

void LoginThrottle::Fail(Record& record, std::int64_t nowMs) {
    ++record.failures;
    if (record.failures >= kFreeFailures) {
        const int doublings = std::min(record.failures - kFreeFailures, 10);
        record.lockedUntilMs = nowMs + std::min(kFirstLockMs << doublings, kLongestLockMs);
    }
}

void LoginThrottle::Failed(const std::string& user, const std::string& address,
                           std::int64_t nowMs) {
    // Bounded: a flood of made-up names must not grow the table without end.
    for (auto* records : {&users_, &addresses_}) {
        if (records->size() > 10000) {
            std::erase_if(*records,
                          [&](const auto& entry) { return entry.second.lockedUntilMs <= nowMs; });
        }
    }
    Fail(users_[user], nowMs);
    Fail(addresses_[address], nowMs);
}

void LoginThrottle::Succeeded(const std::string& user, const std::string& address) {
    users_.erase(user);
    addresses_.erase(address);
}

} // namespace melvaro::venue
