#include "melvarod/database.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include <sqlite3.h>

namespace melvaro::venue {

namespace {

// Makes the database's folder when it is missing, private to the service.
bool MakeFolder(const std::string& path, std::string& error) {
    // A bare file name such as "venue.db" has an empty parent, meaning the current directory, so
    // there is nothing to make.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) {
        return true;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        return true;
    }
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    ::chmod(folder.c_str(), 0700);
    return true;
}

} // namespace

// Statements are finalized before the connection closes, since each holds an sqlite3_stmt of db_
// and sqlite3_close_v2 would otherwise leave the connection half-closed until they go.
Database::~Database() {
    statements_.clear();
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
    }
}

std::unique_ptr<Database> Database::Open(const std::string& path, std::string& error) {
    const bool memory = path == ":memory:";
    if (!memory && !MakeFolder(path, error)) {
        return nullptr;
    }
    // Sessions' hashes and the audit trail are nobody else's business.
    const mode_t old = ::umask(077);
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    ::umask(old);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even on failure, carrying the specific message; without
        // one, only rc's generic text is left.
        error = path + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::unique_ptr<Database> database(new Database(db, path));
    // Another connection's lock is waited on for up to 2000 ms before a statement fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_extended_result_codes(db, 1);
    std::string why;
    // WAL: readers (a backup, the sqlite3 shell) never block the service, and
    // a commit is one append. NORMAL is durable across a crash of the
    // service; only a power cut may lose the last commits, never corrupt.
    const char* setup = memory ? "PRAGMA foreign_keys=ON;"
                               : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                                 "PRAGMA foreign_keys=ON;";
    if (!database->Exec(setup, &why) ||
        !database->Exec("CREATE TABLE IF NOT EXISTS schema_versions("
                        "part TEXT PRIMARY KEY, version INTEGER NOT NULL)",
                        &why)) {
        error = path + ": " + why;
        return nullptr;
    }
    return database;
}

bool Database::Exec(std::string_view sql, std::string* error) {
    char* message = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        if (error != nullptr) {
            *error = message != nullptr ? message : LastError();
        }
        sqlite3_free(message);
        return false;
    }
    return true;
}

// A part with no row counts as version 0, meaning none of its steps has run.
int Database::Version(std::string_view part) {
    Statement& get = Prepare("SELECT version FROM schema_versions WHERE part=?");
    get.Bind(1, part);
    const int version = get.Step() ? static_cast<int>(get.Int(0)) : 0;
    get.Done();
    return version;
}

// steps[v] takes the part from version v to v+1: with version 2 stored and four steps, steps[2]
// and steps[3] run and 3, then 4, are recorded. Each step commits together with its version row,
// so a failure leaves the last committed version in place.
bool Database::Migrate(std::string_view part, const std::vector<std::string>& steps,
                       std::string& error) {
    const int have = Version(part);
    // More versions recorded than steps known means a later schema this program cannot read.
    if (have > static_cast<int>(steps.size())) {
        error = "the database was written by a newer melvarod (" + std::string(part) + " version " +
                std::to_string(have) + ")";
        return false;
    }
    for (int v = have; v < static_cast<int>(steps.size()); ++v) {
        std::string why;
        if (!Begin(&why) || !Exec(steps[v], &why)) {
            Rollback();
            error = std::string(part) + " migration " + std::to_string(v + 1) + ": " + why;
            return false;
        }
        Statement& set = Prepare("INSERT INTO schema_versions(part, version) VALUES(?, ?) "
                                 "ON CONFLICT(part) DO UPDATE SET version=excluded.version");
        set.Bind(1, part).Bind(2, std::int64_t{v + 1});
        if (!set.Run() || !Commit(&why)) {
            // When the version insert failed, Commit never ran and left why empty, so the
            // connection's message is used.
            if (why.empty()) {
                why = LastError();
            }
            Rollback();
            error = std::string(part) + " migration " + std::to_string(v + 1) + ": " + why;
            return false;
        }
    }
    return true;
}

// The lookup compares text linearly, so its cost grows with the number of distinct statements;
// each one stays prepared until the Database is destroyed.
Database::Statement& Database::Prepare(const char* sql) {
    for (auto& [text, statement] : statements_) {
        if (text == sql) {
            return *statement;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        // A statement of ours that does not prepare is a fault of the
        // program; it runs as a statement that always fails, so callers
        // take their error path instead of crashing.
        statements_.emplace_back(sql, std::make_unique<Statement>(*this, nullptr));
        return *statements_.back().second;
    }
    statements_.emplace_back(sql, std::make_unique<Statement>(*this, stmt));
    return *statements_.back().second;
}

bool Database::Begin(std::string* error) {
    // Only the outermost Begin issues BEGIN IMMEDIATE, taking the write lock at once; nested calls
    // just count.
    if (depth_++ > 0) {
        return true;
    }
    if (!Exec("BEGIN IMMEDIATE", error)) {
        // A failed BEGIN leaves no count behind, so later Commit and Rollback calls are no-ops.
        depth_ = 0;
        return false;
    }
    return true;
}

// Commit without an open transaction succeeds doing nothing; inner Commits only decrement, and the
// outermost one writes.
bool Database::Commit(std::string* error) {
    if (depth_ == 0) {
        return true;
    }
    if (--depth_ > 0) {
        return true;
    }
    if (!Exec("COMMIT", error)) {
        // A commit that failed (the disk is full) leaves the transaction
        // open: undo it, so nothing half-written stays.
        Exec("ROLLBACK");
        return false;
    }
    return true;
}

void Database::Rollback() {
    if (depth_ == 0) {
        return;
    }
    // Any depth is dropped at once, so one Rollback undoes the work of every enclosing Begin too.
    depth_ = 0;
    Exec("ROLLBACK");
}

std::string Database::LastError() const {
    return sqlite3_errmsg(db_);
}
std::int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}
int Database::Changes() const {
    return sqlite3_changes(db_);
}

// The backup is made with umask 077, so the copy is as private as the database itself.
bool Database::BackupTo(const std::string& path, std::string& error) {
    const mode_t old = ::umask(077);
    sqlite3* target = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    ::umask(old);
    if (rc != SQLITE_OK) {
        error = path + ": " + (target != nullptr ? sqlite3_errmsg(target) : sqlite3_errstr(rc));
        sqlite3_close_v2(target);
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", db_, "main");
    if (backup == nullptr) {
        error = path + ": " + sqlite3_errmsg(target);
        sqlite3_close_v2(target);
        return false;
    }
    // All pages in one step: the source is locked for the copy's duration,
    // so the copy is one consistent moment.
    rc = sqlite3_backup_step(backup, -1);
    // The backup handle is released whatever the step returned; rc still decides the result.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        error = path + ": " + sqlite3_errstr(rc);
        sqlite3_close_v2(target);
        return false;
    }
    // A close that fails is reported too, since the copy may not be complete on disk.
    rc = sqlite3_close_v2(target);
    if (rc != SQLITE_OK) {
        error = path + ": " + sqlite3_errstr(rc);
        return false;
    }
    return true;
}

// ---- statements -------------------------------------------------------------

Database::Statement::~Statement() {
    if (stmt_ != nullptr) {
        sqlite3_finalize(stmt_);
    }
}

// Reset is deferred to the next use: in Bind(1, a).Bind(2, b) on a stepped statement, the first
// Bind resets it and clears old bindings, and the second sees used_ false and keeps the first's
// value.
void Database::Statement::Fresh() {
    if (used_ && stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    used_ = false;
    failed_ = false;
}

Database::Statement& Database::Statement::Bind(int index, std::int64_t value) {
    Fresh();
    if (stmt_ != nullptr) {
        sqlite3_bind_int64(stmt_, index, value);
    }
    return *this;
}

Database::Statement& Database::Statement::Bind(int index, std::string_view text) {
    Fresh();
    if (stmt_ != nullptr) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer need not outlive
        // the call.
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    return *this;
}

Database::Statement& Database::Statement::BindBlob(int index, const void* data, std::size_t size) {
    Fresh();
    if (stmt_ != nullptr) {
        sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
    }
    return *this;
}

Database::Statement& Database::Statement::BindNull(int index) {
    Fresh();
    if (stmt_ != nullptr) {
        sqlite3_bind_null(stmt_, index);
    }
    return *this;
}

bool Database::Statement::Step() {
    // A statement that did not prepare fails on every Step, so callers take their error path.
    if (stmt_ == nullptr) {
        failed_ = true;
        return false;
    }
    used_ = true;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    // Running out of rows is success; only a code other than ROW or DONE marks failure.
    failed_ = rc != SQLITE_DONE;
    // Ended: reset now, so the statement holds no read lock between uses,
    // but keep the bindings until the next Bind.
    sqlite3_reset(stmt_);
    return false;
}

// Drains every row, for writes; true only when stepping ended with SQLITE_DONE.
bool Database::Statement::Run() {
    while (Step()) {
    }
    return !failed_;
}

// Column reads are meaningful only after Step returned true, before the next Step.
std::int64_t Database::Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Database::Statement::Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    // A NULL column gives an empty string; the length comes from sqlite3_column_bytes, so embedded
    // NULs are kept.
    return text != nullptr
               ? std::string(reinterpret_cast<const char*>(text),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
               : std::string();
}

std::string Database::Statement::Blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    // A NULL or zero-length blob both yield an empty string.
    return data != nullptr
               ? std::string(static_cast<const char*>(data),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
               : std::string();
}

// Ends a read that stopped before the last row, releasing its read lock; the bindings stay until
// the next Bind.
void Database::Statement::Done() {
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
    }
}

bool Database::Statement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

} // namespace melvaro::venue
