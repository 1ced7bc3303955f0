/*
 * Tests Database: Open on a file path or on :memory:, per-name schema migrations whose version
 * counts the steps applied, prepared statements, transactions and BackupTo. Migrate runs only the
 * steps past the stored version and rolls a failed step back whole. It refuses a file whose
 * version is past the number of steps given.
 */
#include "melvarod/database.h"

#include <gtest/gtest.h>

#include "fresh_dir.h"

namespace melvaro::venue {
namespace {

TEST(Database, MigratesFromEmptyAndFromAnEarlierFile) {
    // The sub folder does not exist yet; Open still succeeds and creates the file inside it.
    const std::string path = (test::FreshDir("db-migrate") / "sub" / "venue.db").string();
    std::string error;
    {
        auto db = Database::Open(path, error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(
            db->Migrate("notes", {"CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)"}, error))
            << error;
        db->Prepare("INSERT INTO notes(text) VALUES(?)").Bind(1, "kept").Run();
    }
    auto db = Database::Open(path, error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->Version("notes"), 1);
    // The second step runs alone on the earlier file; the first is not run again.
    ASSERT_TRUE(db->Migrate("notes",
                            {"CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)",
                             "ALTER TABLE notes ADD COLUMN room TEXT DEFAULT 'a'"},
                            error))
        << error;
    auto& read = db->Prepare("SELECT text, room FROM notes");
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.Text(0), "kept");
    EXPECT_EQ(read.Text(1), "a");
    read.Done();
    EXPECT_EQ(db->Version("notes"), 2);
    EXPECT_EQ(db->Version("other"), 0);
}

TEST(Database, AFailedStepLeavesTheVersionAndNoHalfSchema) {
    std::string error;
    auto db = Database::Open(":memory:", error);
    ASSERT_TRUE(db) << error;
    // The step holds two statements and the second is broken, so the first must be undone along
    // with it.
    EXPECT_FALSE(db->Migrate("x", {"CREATE TABLE a(x); CREATE TABLE broken("}, error));
    EXPECT_NE(error.find("x migration 1"), std::string::npos) << error;
    EXPECT_EQ(db->Version("x"), 0);
    EXPECT_TRUE(db->Exec("CREATE TABLE a(x)")) << "the half-run step was rolled back";
}

TEST(Database, AFileOfANewerServiceIsRefused) {
    std::string error;
    auto db = Database::Open(":memory:", error);
    ASSERT_TRUE(db->Migrate("x", {"CREATE TABLE a(x)", "CREATE TABLE b(x)"}, error));
    // The file is at version 2, but only one step is given.
    EXPECT_FALSE(db->Migrate("x", {"CREATE TABLE a(x)"}, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST(Database, ABackupIsAWholeCopyWhileInUse) {
    const std::string dir = test::FreshDir("db-backup").string();
    std::string error;
    auto db = Database::Open(dir + "/live.db", error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->Exec("CREATE TABLE t(v INTEGER)"));
    ASSERT_TRUE(db->Begin());
    // The 1000 inserts run inside one transaction, and the copy must hold all of them: the sum of
    // 0 to 999 is 999 * 1000 / 2 = 499500.
    for (int i = 0; i < 1000; ++i) {
        db->Prepare("INSERT INTO t(v) VALUES(?)").Bind(1, std::int64_t{i}).Run();
    }
    ASSERT_TRUE(db->Commit());
    ASSERT_TRUE(db->BackupTo(dir + "/copy.db", error)) << error;
    auto copy = Database::Open(dir + "/copy.db", error);
    ASSERT_TRUE(copy) << error;
    auto& count = copy->Prepare("SELECT count(*), sum(v) FROM t");
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.Int(0), 1000);
    EXPECT_EQ(count.Int(1), 999 * 1000 / 2);
    count.Done();
}

} // namespace
} // namespace melvaro::venue
