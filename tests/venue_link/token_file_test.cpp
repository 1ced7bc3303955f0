/*
 * Tests a token file that keeps a token and a certificate fingerprint for each origin in a TOML
 * file. Each test uses a folder named after the process id. Saves must create the missing folders,
 * leave the file mode at 0600, and persist the entries for a new reader. Readable-by-others files
 * and malformed files are refused. The MELVARO_TOKEN environment variable wins over the file, and
 * fingerprints are normalized. The fixture clears that variable before and after each test so no
 * test sees another's value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "venue_link/credentials.h"
#include "venue_link/token_file.h"

namespace melvaro::venue_link {
namespace {

namespace fs = std::filesystem;

class TokenFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and removing the folder first clears
        // leftovers. The file sits two folders down, so the first Save has to create them.
        dir_ = fs::temp_directory_path() / ("melvaro-tokens-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        unsetenv("MELVARO_TOKEN");
    }
    void TearDown() override {
        fs::remove_all(dir_);
        unsetenv("MELVARO_TOKEN");
    }
    std::string Path() const { return (dir_ / "melvaro" / "tokens.toml").string(); }

    fs::path dir_;
};

TEST_F(TokenFileTest, KeepsEachOriginPrivately) {
    TokenFile file(Path());
    std::string error;
    ASSERT_TRUE(file.Save("https://a:8443", {"mvt_a", "AB:CD"}, error)) << error;
    ASSERT_TRUE(file.Save("http://127.0.0.1:8080", {"mvt_b", ""}, error)) << error;
    // A second save for the same origin replaces its entry, and an entry with an empty fingerprint
    // is kept.
    ASSERT_TRUE(file.Save("https://a:8443", {"mvt_a2", "EF:01"}, error)) << error;

    struct stat info {};
    ASSERT_EQ(::stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A fresh TokenFile on the same path shows the entries were written to disk, not only held in
    // memory.
    TokenFile again(Path());
    const auto a = again.Find("https://a:8443");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->token, "mvt_a2");
    EXPECT_EQ(a->fingerprint, "EF:01");
    const auto b = again.Find("http://127.0.0.1:8080");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->token, "mvt_b");
    EXPECT_FALSE(again.Find("https://c:1"));
}

TEST_F(TokenFileTest, FileOthersMayReadIsNotUsed) {
    TokenFile file(Path());
    std::string error;
    ASSERT_TRUE(file.Save("https://a:8443", {"mvt_a", ""}, error)) << error;
    ::chmod(Path().c_str(), 0644);
    // Permissions are checked on every Find, even by the object that saved the file, and Problem
    // tells how to repair them.
    EXPECT_FALSE(file.Find("https://a:8443"));
    EXPECT_NE(file.Problem().find("chmod 600"), std::string::npos) << file.Problem();
}

TEST_F(TokenFileTest, MalformedFileIsNotOverwritten) {
    fs::create_directories(fs::path(Path()).parent_path());
    // A cut-off header and value make the file malformed. The chmod that follows rules out
    // permissions as the reason Save refuses.
    std::ofstream(Path()) << "[\"https://a:8443\"\ntoken = ";
    ::chmod(Path().c_str(), 0600);
    TokenFile file(Path());
    std::string error;
    EXPECT_FALSE(file.Save("https://b:1", {"mvt_b", ""}, error));
    EXPECT_NE(error.find("not overwritten"), std::string::npos) << error;
}

TEST_F(TokenFileTest, EnvironmentTokenComesFirstAndKeepsThePin) {
    TokenFile file(Path());
    std::string error;
    ASSERT_TRUE(file.Save("https://a:8443", {"mvt_file", "AB:CD"}, error)) << error;
    // With only the file, its token is used; once the variable is set, its token replaces the
    // file's, while the pin still comes from the file's entry. An origin with no entry still gets
    // the variable's token.
    EXPECT_EQ(CredentialsFor(file, "https://a:8443")->token, "mvt_file");
    setenv("MELVARO_TOKEN", "mvt_env", 1);
    const auto credentials = CredentialsFor(file, "https://a:8443");
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->token, "mvt_env");
    EXPECT_EQ(credentials->fingerprint, "AB:CD");
    EXPECT_EQ(CredentialsFor(file, "https://other:1")->token, "mvt_env");
}

TEST(FingerprintTest, Forms) {
    // 32 colon-separated upper-case hex bytes. The "sha256:" form with 64 lower-case hex digits
    // normalizes to the same text, while 2 bytes, 33 bytes or a non-hex pair are refused.
    const std::string canonical = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:"
                                  "45:67:89:AB:CD:EF:01:23:45:67:89";
    EXPECT_EQ(NormalizedFingerprint(canonical), canonical);
    EXPECT_EQ(NormalizedFingerprint("sha256:abcdef0123456789abcdef0123456789abcdef0123456789abcd"
                                    "ef0123456789"),
              canonical);
    EXPECT_FALSE(NormalizedFingerprint("AB:CD"));
    EXPECT_FALSE(NormalizedFingerprint(canonical + ":00"));
    EXPECT_FALSE(NormalizedFingerprint("ZZ" + canonical.substr(2)));
}

} // namespace
} // namespace melvaro::venue_link
