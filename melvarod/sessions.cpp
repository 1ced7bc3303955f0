/*
 * Keeps logged-in sessions and failed-login counters in memory, both keyed by strings and judged
 * against a caller-supplied millisecond clock. SessionStore hands out random hex tokens but stores
 * each session under the hash of its token, so Use hashes first and UseKey, Find and callers
 * holding keys work on the hash directly. Expired sessions go when a lookup meets them and in a
 * sweep that Create runs at most once a minute. LoginThrottle keeps a Record per counter string
 * from CountersOf; Attempt is called before each password check and Succeeded after a good one.
 */
#include "melvarod/sessions.h"

#include <sodium.h>

#include <algorithm>

namespace melvaro::venue {

std::string SessionStore::Key(std::string_view token) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    // The key is the raw hash bytes, not hex, so it is not fit to print as is.
    return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

std::string SessionStore::Create(const std::string& user, Role role, std::int64_t nowMs,
                                 std::vector<std::string>* ended) {
    Sweep(nowMs);
    std::vector<std::map<std::string, Entry>::iterator> mine;
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->second.user == user) {
            mine.push_back(it);
        }
    }
    // Erasing from i = 0 while i + 20 <= size leaves 19, so the new one makes 20: with 20
    // existing, only the oldest goes; with 22, the three oldest.
    if (mine.size() >= kMostPerUser) {
        std::sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) {
            return a->second.createdMs < b->second.createdMs;
        });
        for (std::size_t i = 0; i + kMostPerUser <= mine.size(); ++i) {
            if (ended != nullptr) {
                ended->push_back(mine[i]->first);
            }
            // Erasing one map iterator leaves the others in `mine` valid.
            sessions_.erase(mine[i]);
        }
    }
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    // Two hex digits per byte plus the terminator that sodium_bin2hex writes; the token itself
    // drops it.
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    sodium_memzero(random, sizeof random);
    const std::string token(hex, sizeof random * 2);
    sessions_[Key(token)] = {user, role, nowMs, nowMs};
    return token;
}

std::optional<SessionStore::Entry> SessionStore::Use(std::string_view token, std::int64_t nowMs) {
    // Anything but the 64 digits Create makes is refused before hashing.
    if (token.size() != 64) {
        return std::nullopt;
    }
    return UseKey(Key(token), nowMs);
}

std::optional<SessionStore::Entry> SessionStore::UseKey(const std::string& key,
                                                        std::int64_t nowMs) {
    const auto it = sessions_.find(key);
    if (it == sessions_.end()) {
        return std::nullopt;
    }
    // Strictly greater: a session idle for exactly kIdleMs still lives. An expired entry is erased
    // here as well as refused.
    if (nowMs - it->second.lastUsedMs > kIdleMs) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastUsedMs = nowMs;
    return it->second;
}

const SessionStore::Entry* SessionStore::Find(const std::string& key, std::int64_t nowMs) const {
    const auto it = sessions_.find(key);
    // Const, so an expired entry is only reported gone, left for Sweep or UseKey to erase.
    if (it == sessions_.end() || nowMs - it->second.lastUsedMs > kIdleMs) {
        return nullptr;
    }
    return &it->second;
}

void SessionStore::Remove(std::string_view token) {
    // An unknown token, of any length, leaves the store unchanged.
    sessions_.erase(Key(token));
}

void SessionStore::RemoveUser(const std::string& user) {
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second.user == user; });
}

void SessionStore::Sweep(std::int64_t nowMs) {
    // lastSweepMs_ starts at 0, so the first call with a clock past one minute sweeps.
    if (nowMs - lastSweepMs_ < 60'000) {
        return;
    }
    lastSweepMs_ = nowMs;
    std::erase_if(sessions_,
                  [&](const auto& entry) { return nowMs - entry.second.lastUsedMs > kIdleMs; });
}

std::vector<std::string> LoginThrottle::CountersOf(const Keys& keys) const {
    if (!keys.device.empty()) {
        // A device counter replaces both others, so a known browser is never judged on the name or
        // address counters. The letter prefixes keep the kinds of counter apart.
        return {"d\n" + keys.device};
    }
    return {"u\n" + keys.user, "a\n" + keys.address + "\n" + keys.user};
}

int LoginThrottle::Attempt(const Keys& keys, std::int64_t nowMs) {
    const std::vector<std::string> counters = CountersOf(keys);
    std::int64_t waitMs = 0;
    for (const std::string& counter : counters) {
        if (const auto it = records_.find(counter); it != records_.end()) {
            waitMs = std::max(waitMs, it->second.lockedUntilMs - nowMs);
        }
    }
    if (waitMs > 0) {
        // Rounded up to whole seconds: 1 ms left gives 1, 30,000 ms gives 30.
        return static_cast<int>((waitMs + 999) / 1000);
    }
    // Bounded: a flood of made-up names must not grow the table without end.
    if (records_.size() > 20000) {
        // Only counters neither locked nor touched in the longest lock time are dropped, so no
        // running lock is lost.
        std::erase_if(records_, [&](const auto& entry) {
            return entry.second.lockedUntilMs <= nowMs &&
                   nowMs - entry.second.lastMs > kLongestLockMs;
        });
    }
    for (const std::string& counter : counters) {
        Record& record = records_[counter];
        // A name left alone for a while starts afresh.
        if (record.lockedUntilMs <= nowMs && nowMs - record.lastMs > kLongestLockMs) {
            record = {};
        }
        record.lastMs = nowMs;
        if (++record.attempts >= kFreeAttempts) {
            // The fifth attempt locks for 30 s, the sixth 60 s, then 120, 240, 480; the tenth
            // would be 960 s and is cut to 900. The shift is capped at 10 so it cannot overflow.
            const int doublings = std::min(record.attempts - kFreeAttempts, 10);
            record.lockedUntilMs = nowMs + std::min(kFirstLockMs << doublings, kLongestLockMs);
        }
    }
    return 0;
}

void LoginThrottle::Succeeded(const Keys& keys) {
    for (const std::string& counter : CountersOf(keys)) {
        // Only the counters this attempt was judged on are cleared: a device login leaves the name
        // counter as it was.
        records_.erase(counter);
    }
}

} // namespace melvaro::venue
