/*
 * Keeps each room's parameter sets in the set_versions table and reads them back. Open migrates
 * the table under the part name "history", so it must run before any other call. Every query is a
 * statement the Database caches by its text, and Row turns the current result row into a
 * SetVersion. Keep reads the newest version and then updates or inserts inside one transaction, so
 * the comparison and the write see the same rows. Causes are stored as their names and read back
 * through CauseFrom.
 */
#include "melvarod/history.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace melvaro::venue {

namespace {

// Gives a UTC timestamp to the second in ISO 8601 form with a trailing Z. The 32-byte buffer holds
// its 20 characters plus the terminator. gmtime_r fills the local tm rather than a shared static
// one.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Reverses SetCauseName by trying each cause in turn. A name that matches none falls back to Read,
// the same name SetCauseName gives any value it does not list.
SetCause CauseFrom(std::string_view name) {
    for (const SetCause cause :
         {SetCause::Read, SetCause::Write, SetCause::Store, SetCause::Restore, SetCause::Scene}) {
        if (SetCauseName(cause) == name) {
            return cause;
        }
    }
    return SetCause::Read;
}

} // namespace

std::string_view SetCauseName(SetCause cause) {
    switch (cause) {
    case SetCause::Write:
        return "write";
    case SetCause::Store:
        return "store";
    case SetCause::Restore:
        return "restore";
    case SetCause::Scene:
        return "scene";
    default:
        return "read";
    }
}

std::unique_ptr<SetHistory> SetHistory::Open(Database& db, std::string& error) {
    // The block is kept whole (97 bytes): a version is what the device held,
    // to be written back as it was, whatever the field table becomes.
    const std::vector<std::string> steps = {
        "CREATE TABLE set_versions(id INTEGER PRIMARY KEY, room TEXT NOT NULL, "
        "time TEXT NOT NULL, user TEXT NOT NULL, cause TEXT NOT NULL, "
        "stored INTEGER NOT NULL DEFAULT 0, block BLOB NOT NULL);"
        "CREATE INDEX set_versions_room ON set_versions(room, id);"
        "CREATE INDEX set_versions_stored ON set_versions(room, id) WHERE stored = 1;"};
    // The one step builds the table and both indexes together, and Migrate skips it once it is
    // recorded. The partial index on stored = 1 serves LastStored's lookup of a room's newest
    // stored row.
    if (!db.Migrate("history", steps, error)) {
        return nullptr;
    }
    return std::unique_ptr<SetHistory>(new SetHistory(db));
}

// Column order follows the SELECT lists below: block sits at column 5 only when withBlock is set.
// List leaves block out of its query, so it passes false.
SetVersion SetHistory::Row(Database::Statement& row, bool withBlock) const {
    SetVersion version;
    version.id = row.Int(0);
    version.time = row.Text(1);
    version.user = row.Text(2);
    version.cause = CauseFrom(row.Text(3));
    version.stored = row.Int(4) != 0;
    if (withBlock) {
        const std::string bytes = row.Blob(5);
        // A blob of any other length leaves the block value-initialised instead of copying part of
        // a set.
        if (bytes.size() == ParameterBlock::kSize) {
            std::memcpy(version.block.Bytes().data(), bytes.data(), bytes.size());
        }
    }
    return version;
}

std::optional<SetVersion> SetHistory::Newest(std::string_view room) {
    auto& newest = db_.Prepare("SELECT id, time, user, cause, stored, block FROM set_versions "
                               "WHERE room = ? ORDER BY id DESC LIMIT 1");
    newest.Bind(1, room);
    if (!newest.Step()) {
        return std::nullopt;
    }
    SetVersion version = Row(newest, true);
    // Done ends the read after its one row, so the cached statement holds no lock until it is next
    // used. When there is no row, Step has already run to the end.
    newest.Done();
    return version;
}

std::optional<SetVersion> SetHistory::LastStored(std::string_view room) {
    auto& last = db_.Prepare("SELECT id, time, user, cause, stored, block FROM set_versions "
                             "WHERE room = ? AND stored = 1 ORDER BY id DESC LIMIT 1");
    last.Bind(1, room);
    if (!last.Step()) {
        return std::nullopt;
    }
    SetVersion version = Row(last, true);
    last.Done();
    return version;
}

std::optional<SetVersion> SetHistory::Find(std::string_view room, std::int64_t id) {
    auto& find = db_.Prepare("SELECT id, time, user, cause, stored, block FROM set_versions "
                             "WHERE room = ? AND id = ?");
    find.Bind(1, room).Bind(2, id);
    if (!find.Step()) {
        return std::nullopt;
    }
    SetVersion version = Row(find, true);
    find.Done();
    return version;
}

std::vector<SetVersion> SetHistory::List(std::string_view room, std::size_t limit) {
    auto& list = db_.Prepare("SELECT id, time, user, cause, stored FROM set_versions "
                             "WHERE room = ? ORDER BY id DESC LIMIT ?");
    list.Bind(1, room).Bind(2, static_cast<std::int64_t>(limit));
    std::vector<SetVersion> versions;
    // No Done is needed here: the loop steps until Step returns false, which ends the statement.
    while (list.Step()) {
        versions.push_back(Row(list, false));
    }
    return versions;
}

// Example: the newest row holds block A with stored 0, and the last stored row holds B. Keeping A
// with stored false finds B differs, so stored stays false; A equals the newest, so its id is
// returned and nothing is written. Keeping B next inserts a row with stored 1, because B equals
// the last stored set.
std::optional<std::int64_t> SetHistory::Keep(std::string_view room, const ParameterBlock& block,
                                             std::string_view user, SetCause cause, bool stored) {
    // Every failure path logs the SQLite error and rolls the transaction back, so no mark or
    // insert is left half-applied.
    const auto failed = [&]() -> std::optional<std::int64_t> {
        std::fprintf(stderr, "room %.*s: the set history cannot be written: %s\n",
                     static_cast<int>(room.size()), room.data(), db_.LastError().c_str());
        db_.Rollback();
        return std::nullopt;
    };
    if (!db_.Begin()) {
        return failed();
    }
    const std::optional<SetVersion> newest = Newest(room);
    if (!stored) {
        // When the newest version is itself stored, it is the last stored one, and the second
        // query is skipped.
        const std::optional<SetVersion> last = newest && newest->stored ? newest : LastStored(room);
        stored = last && last->block == block;
    }
    std::int64_t id = 0;
    // The same block as the newest adds no row, so repeated reads of an unchanged device add
    // nothing. The stored flag can only be raised here, never cleared.
    if (newest && newest->block == block) {
        id = newest->id;
        if (stored && !newest->stored) {
            auto& mark = db_.Prepare("UPDATE set_versions SET stored = 1 WHERE id = ?");
            if (!mark.Bind(1, id).Run()) {
                return failed();
            }
        }
    } else {
        auto& add = db_.Prepare("INSERT INTO set_versions(room, time, user, cause, stored, block) "
                                "VALUES(?, ?, ?, ?, ?, ?)");
        add.Bind(1, room)
            .Bind(2, UtcNow())
            .Bind(3, user)
            .Bind(4, SetCauseName(cause))
            .Bind(5, std::int64_t{stored ? 1 : 0})
            .BindBlob(6, block.Bytes().data(), ParameterBlock::kSize);
        if (!add.Run()) {
            return failed();
        }
        // Read before Commit, while it still refers to this insert.
        id = db_.LastInsertId();
    }
    if (!db_.Commit()) {
        return failed();
    }
    return id;
}

} // namespace melvaro::venue
