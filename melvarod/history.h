#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/parameter_block.h"
#include "melvarod/database.h"

namespace melvaro::venue {

// Why a room's set was kept.
enum class SetCause { Read, Write, Store, Restore, Scene };
std::string_view SetCauseName(SetCause cause);

struct SetVersion {
    std::int64_t id = 0;
    std::string time; // UTC, "2026-12-13T15:30:00Z"
    std::string user; // empty: the service itself (the read at connect)
    SetCause cause = SetCause::Read;
    // The device held this set in its memory: it was stored through the
    // service, read right after such a store, or equals the set last stored.
    bool stored = false;
    ParameterBlock block{};
};

// Every room's sets as the device held them, one version per distinct set
// in a row, in the venue's memory. The newest stored version is what the
// device powers up with, as far as the service knows: a read cannot tell
// what the device would keep through a power cut. Loop thread only.
class SetHistory {
public:
    // Migrates its tables; null with the reason.
    static std::unique_ptr<SetHistory> Open(Database& db, std::string& error);

    // Keeps `block` as the room's newest version, unless it is the newest
    // already (then only `stored` may be added to it); a set equal to the
    // room's last stored one counts as stored. The version's id, or nothing
    // when the memory cannot be written (said on stderr).
    std::optional<std::int64_t> Keep(std::string_view room, const ParameterBlock& block,
                                     std::string_view user, SetCause cause, bool stored = false);
    // Newest first, at most `limit`; the blocks are left out.
    std::vector<SetVersion> List(std::string_view room, std::size_t limit);
    std::optional<SetVersion> Find(std::string_view room, std::int64_t id);
    std::optional<SetVersion> LastStored(std::string_view room);

private:
    explicit SetHistory(Database& db) : db_(db) {}
    std::optional<SetVersion> Newest(std::string_view room);
    SetVersion Row(Database::Statement& row, bool withBlock) const;

    Database& db_;
};

} // namespace melvaro::venue
