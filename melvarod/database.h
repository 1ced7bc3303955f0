#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace melvaro::venue {

// The venue's memory: one SQLite file in WAL mode. Loop thread only (the
// connection is opened without SQLite's own mutexes).
//
// Each part of the service keeps its own tables and migrates them itself
// (Migrate with its name and its steps), so parts can grow their schema
// independently; the versions live in the table `schema_versions`.
class Database {
public:
    class Statement;

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating it and its folder, mode 0700/0600) or fails with the reason.
    // ":memory:" gives a private in-memory database (tests).
    static std::unique_ptr<Database> Open(const std::string& path, std::string& error);

    // Runs the steps of `part` not yet applied, each in a transaction of its
    // own with its version; false with the reason (the failed step rolled back).
    bool Migrate(std::string_view part, const std::vector<std::string>& steps, std::string& error);
    int Version(std::string_view part);

    // One or more statements without results; false with the reason.
    bool Exec(std::string_view sql, std::string* error = nullptr);
    // A prepared statement, cached by its text: preparing is the costly part.
    Statement& Prepare(const char* sql);

    // BEGIN IMMEDIATE ... COMMIT; nested calls join the outer one.
    bool Begin(std::string* error = nullptr);
    bool Commit(std::string* error = nullptr);
    void Rollback();

    // The SQLite error text of the last failure.
    std::string LastError() const;
    std::int64_t LastInsertId() const;
    int Changes() const;
    const std::string& Path() const { return path_; }
    sqlite3* Handle() { return db_; }

    // A consistent copy of the whole database while it is in use (SQLite's
    // online backup); false with the reason.
    bool BackupTo(const std::string& path, std::string& error);

    class Statement {
    public:
        Statement(Database& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // Binds from 1; resets the statement first when it ran before.
        Statement& Bind(int index, std::int64_t value);
        Statement& Bind(int index, std::string_view text);
        Statement& BindBlob(int index, const void* data, std::size_t size);
        Statement& BindNull(int index);
        // One step: true while a row is there; false at the end or on an
        // error (then Failed() and Database::LastError()).
        bool Step();
        // Runs to the end (for statements without results); false on an error.
        bool Run();
        bool Failed() const { return failed_; }
        // Ends a read before its last row, so it holds no lock until its next use.
        void Done();

        std::int64_t Int(int column) const;
        std::string Text(int column) const;
        std::string Blob(int column) const;
        bool IsNull(int column) const;

    private:
        void Fresh();

        Database& db_;
        sqlite3_stmt* stmt_;
        bool used_ = false;
        bool failed_ = false;
    };

private:
    Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

    sqlite3* db_;
    std::string path_;
    int depth_ = 0;
    std::vector<std::pair<std::string, std::unique_ptr<Statement>>> statements_;
};

} // namespace melvaro::venue
