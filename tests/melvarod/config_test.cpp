/*
 * Checks how ParseConfig turns TOML text plus the config file's path into a Config, or into a
 * one-line error that starts with the file name and line. It also tests the users file, password
 * hashing and the session store the service builds on. Most tests pass text straight to
 * ParseConfig. The program test and the passwd test run the service binary through
 * test::RunService and read its exit code and output. Staff limits are checked through the Allowed
 * helper, and the state-file test changes environment variables and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"
#include "fresh_dir.h"
#include "melvarod/config.h"
#include "melvarod/sessions.h"
#include "melvarod/users.h"
#include "service_process.h"

namespace melvaro::venue {
namespace {

using namespace std::string_view_literals;
namespace fs = std::filesystem;

// Relative names such as users = "users" are resolved against the config file's folder, so the
// second argument decides usersFile. The micVolume pair covers bytes 69 to 99, where byte 99 is 0
// dB: 0 - (-30) + 1 = 31 bytes. keyShift = true allows every byte of the field (9), and a
// parameter left out of [staff] stays not allowed.
TEST(VenueConfig, ReadsRoomsListenersAndStaffLimits) {
    const ConfigResult result = ParseConfig(R"(listen = ["127.0.0.1:8080", "[::1]:8081"]
users = "users"
[[room]]
name = "room-3"
title = "3号包厢"
port = "tcp://10.0.0.3:4001"
[staff]
micVolume = ["-30 dB", "0 dB"]
keyShift = true
)",
                                            "/etc/melvaro/melvarod.toml");
    ASSERT_TRUE(result.config) << result.error;
    const Config& config = *result.config;
    ASSERT_EQ(config.listen.size(), 2u);
    EXPECT_TRUE(config.listen[0].loopback);
    // The bracketed IPv6 listener keeps its host without the brackets.
    EXPECT_EQ(config.listen[1].host, "::1");
    EXPECT_EQ(config.usersFile, "/etc/melvaro/users");
    ASSERT_EQ(config.rooms.size(), 1u);
    EXPECT_EQ(config.rooms[0].title, "3号包厢");
    const StaffLimit mic = config.staff[*OffsetOfName("micVolume")];
    EXPECT_TRUE(mic.allowed);
    EXPECT_EQ(mic.bytes.count(), 31u);
    EXPECT_TRUE(mic.bytes.test(99 - 30) && mic.bytes.test(99));
    EXPECT_EQ(config.staff[*OffsetOfName("keyShift")].bytes.count(), 9u);
    EXPECT_TRUE(config.staff[*OffsetOfName("keyShift")].allowed);
    EXPECT_FALSE(config.staff[*OffsetOfName("musicVolume")].allowed);
}

// The readings staff may set, as the field shows them in order.
std::string Allowed(const std::string& name, const std::string& pair) {
    // On a parse failure the error text is returned in place of the listing, so a case can expect
    // an error message the same way it expects a listing.
    const ConfigResult result = ParseConfig("[staff]\n" + name + " = " + pair + "\n", "f.toml");
    if (!result.config) {
        return result.error;
    }
    const std::size_t offset = *OffsetOfName(name);
    const Field field = FieldAtOffset(offset).field;
    const StaffLimit& limit = result.config->staff[offset];
    std::string out;
    std::size_t listed = 0;
    // Bytes are walked in the order the field shows them, not in byte order, which is why a range
    // such as b2..#2 lists b2 first.
    for (std::uint8_t byte : ShownOrder(field)) {
        if (limit.bytes.test(byte)) {
            out += (listed++ == 0 ? "" : " ") + ReadingOf(field, byte).value;
        }
    }
    // An allowed byte that ShownOrder never yields has no reading of its own, and this count
    // mismatch flags that such bytes are present.
    if (listed != limit.bytes.count()) {
        out += " and raw bytes";
    }
    // from and to are printed as readings; a byte with no reading prints in its raw #N form, as
    // #101 does below.
    return out + " (" + ReadingOf(field, limit.from).value + ".." +
           ReadingOf(field, limit.to).value + ")";
}

TEST(VenueConfig, StaffLimitsAreRangesOfReadingsAsTheyAreShown) {
    struct Case {
        const char* name;
        const char* pair;
        const char* allowed;
    } cases[] = {
        // The key shift's bytes run #1-#4, RST, b1-b4; it is shown b4 .. #4.
        {"keyShift", R"(["b2", "#2"])", "b2 b1 RST #1 #2 (b2..#2)"},
        {"keyShift", R"(["#2", "b2"])", "b2 b1 RST #1 #2 (b2..#2)"},
        {"keyShift", R"(["#1", "#4"])", "#1 #2 #3 #4 (#1..#4)"},
        {"keyShift", R"(["RST", "RST"])", "RST (RST..RST)"},
        // Two raw bytes still mean the bytes between them.
        {"keyShift", R"(["#5", "#7"])", "b2 b1 RST (RST..b2)"},
        {"vocalCancel", R"(["both", "left"])", "left right both (left..both)"},
        {"micVolume", R"(["0 dB", -3])", "-3 -2 -1 0 (-3..0)"},
        {"micVolume", R"(["#96", "#99"])", "-3 -2 -1 0 (-3..0)"},
        {"micVolume", R"(["#98", "#101"])", "-1 0 and raw bytes (-1..#101)"},
    };
    // Pairs are normalised, so the reversed keyShift pair gives the same set. The endpoints of
    // readings follow shown order (b2..#2), while those of raw bytes follow byte order (RST..b2
    // for #5..#7). A bare number such as -3 is read as a micVolume reading, and #96..#99 names the
    // same bytes as -3..0 dB because byte 99 is 0 dB.
    for (const Case& c : cases) {
        EXPECT_EQ(Allowed(c.name, c.pair), c.allowed) << c.name << " = " << c.pair;
    }
    EXPECT_EQ(Allowed("keyShift", R"(["#0", "b2"])"),
              "f.toml:2: [staff]: keyShift takes two readings, or two raw bytes #N, not one of "
              "each");
}

// Each error must begin with the file name and the line that holds the mistake. A second room name
// points at its own name line (5), and a room missing its port points at its [[room]] line (1).
TEST(VenueConfig, NamesTheLineOfEachMistake) {
    struct Case {
        std::string_view text;
        const char* error;
    } cases[] = {
        {"listen = \"127.0.0.1:8080\"\nlisten_typo = 1\n",
         "f.toml:2: unknown setting 'listen_typo'"},
        {"listen = \"0.0.0.0:8080\"\n", "f.toml:1: plain HTTP on 0.0.0.0:8080"},
        {"listen = \"localhost:8080\"\n",
         "f.toml:1: listen address 'localhost:8080': 'localhost' is no IP"},
        {"listen = \"127.0.0.1:99999\"\n", "f.toml:1: listen address '127.0.0.1:99999': the port"},
        {"\n[[room]]\nname = \"a/b\"\nport = \"/dev/ttyUSB0\"\n", "f.toml:3: room name 'a/b'"},
        {"[[room]]\nname = \"a\"\nport = \"x\"\n[[room]]\nname = \"a\"\nport = \"y\"\n",
         "f.toml:5: room name 'a' is given twice"},
        {"[[room]]\nname = \"a\"\n", "f.toml:1: room 'a' needs a port"},
        {"[staff]\nmicVolum = true\n",
         "f.toml:2: [staff]: unknown parameter 'micVolum' (did you mean micVolume?)"},
        {"[staff]\n\nmicVolume = [\"-30 dB\", \"+5 dB\"]\n", "f.toml:3: [staff]: micVolume"},
        {"tls_key = \"k.pem\"\n", "f.toml:1: tls_certificate and tls_key go together"},
        {"users = \"u\"\n\n[[room]\n", "f.toml:3:"},
        // What the TOML reader would crash on (U+FEFB as a blank, a NUL).
        {"users = \"u\"\n\xef\xbb\xbb= 1\n", "f.toml:2: a non-ASCII character outside quotes"},
        {"users = \"u\"\n[\0"sv, "f.toml:2: a NUL byte"},
        {"a.a.a.a.a.a.a.a.a.a = 1\n", "f.toml:1: nested deeper than any setting"},
        {"listen = 0[\"\xd2\x93\"]\n", "f.toml:1: a non-ASCII character outside quotes"},
        // What the reader quotes of the file comes out escaped, on one line.
        {"users = tru\v\ve\n", "f.toml:1: "},
    };
    for (const Case& c : cases) {
        const ConfigResult result = ParseConfig(c.text, "f.toml");
        EXPECT_FALSE(result.config) << c.text;
        EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
        // Text the reader quotes back from the file must come out escaped, so no error spans two
        // lines or carries a vertical tab.
        EXPECT_EQ(result.error.find_first_of("\v\n"), std::string::npos) << result.error;
    }
    // With a certificate, or when allowed, any address will do.
    EXPECT_TRUE(ParseConfig("listen = \"0.0.0.0:8443\"\ntls_certificate = \"c\"\ntls_key = \"k\"\n",
                            "f.toml")
                    .config);
    EXPECT_TRUE(ParseConfig("listen = \"0.0.0.0:80\"\nallow_plain_http = true\n", "f.toml").config);
}

TEST(VenueConfig, ServerNamesProxiesAndTakeoverWait) {
    const ConfigResult result =
        ParseConfig(R"(server_names = ["Karaoke.Example", "[FD00::1]", "192.0.2.7"]
trusted_proxies = ["127.0.0.1", "10.1.0.0/16", "fd00::/8"]
takeover_wait = 5
max_connections = 40
)",
                    "f.toml");
    ASSERT_TRUE(result.config) << result.error;
    const Config& config = *result.config;
    EXPECT_EQ(config.serverNames,
              (std::vector<std::string>{"karaoke.example", "fd00::1", "192.0.2.7"}));
    EXPECT_EQ(config.takeoverWaitS, 5);
    EXPECT_EQ(config.maxConnections, 40);
    struct Case {
        const char* peer;
        bool trusted;
    } peers[] = {
        {"127.0.0.1", true}, {"127.0.0.2", false},      {"10.1.255.3", true},
        {"10.2.0.1", false}, {"::ffff:10.1.0.9", true}, {"fd12::5", true},
        {"fe80::1", false},  {"not an address", false},
    };
    for (const Case& c : peers) {
        EXPECT_EQ(AddressInList(config.trustedProxies, c.peer), c.trusted) << c.peer;
    }
    // With no takeover_wait line the wait defaults to 60 seconds; accepted values run from 0 to
    // 3600.
    EXPECT_EQ(ParseConfig("", "f.toml").config->takeoverWaitS, 60);

    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"server_names = \"a.example\"\n", "f.toml:1: server_names must be a list"},
        {"server_names = [\"a.example:8443\"]\n", "f.toml:1: server_names: 'a.example:8443'"},
        {"server_names = [\"https://a.example\"]\n", "f.toml:1: server_names: 'https://"},
        {"trusted_proxies = [\"10.0.0.0/33\"]\n",
         "f.toml:1: trusted_proxies: '10.0.0.0/33': the prefix length must be 0 to 32"},
        {"trusted_proxies = [\"proxy.local\"]\n", "f.toml:1: trusted_proxies: 'proxy.local'"},
        {"takeover_wait = -1\n", "f.toml:1: takeover_wait must be 0 to 3600 seconds"},
    };
    for (const Bad& c : bad) {
        const ConfigResult refused = ParseConfig(c.text, "f.toml");
        EXPECT_FALSE(refused.config) << c.text;
        EXPECT_TRUE(refused.error.starts_with(c.error)) << refused.error;
    }
}

// The memory's file: under the unit its state folder, else the user's state
// folder; a relative name is found beside the configuration.
TEST(VenueConfig, StateFileAndTimezone) {
    struct Env {
        const char *stateDirectory, *xdgStateHome, *home, *expected;
    } envs[] = {
        {"/var/lib/melvaro", "/x", "/home/u", "/var/lib/melvaro/melvarod.db"},
        {"/var/lib/melvaro:/var/lib/other", nullptr, "/home/u", "/var/lib/melvaro/melvarod.db"},
        {nullptr, "/x/state", "/home/u", "/x/state/melvaro/melvarod.db"},
        // A relative XDG_STATE_HOME is to be ignored.
        {nullptr, "rel", "/home/u", "/home/u/.local/state/melvaro/melvarod.db"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/state/melvaro/melvarod.db"},
    };
    // A null value unsets the variable, so each case can also test what happens when it is absent.
    const auto put = [](const char* name, const char* value) {
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    const char* saved[3] = {std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"),
                            std::getenv("HOME")};
    // Copies are taken because a later setenv may overwrite the strings getenv returned; saved
    // still tells which variables were set at all.
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                 saved[2] ? saved[2] : ""};
    // STATE_DIRECTORY wins over XDG_STATE_HOME, and when it holds a colon list only its first
    // entry is used. Without it, an absolute XDG_STATE_HOME gets melvaro/melvarod.db appended;
    // otherwise HOME/.local/state is used.
    for (const Env& env : envs) {
        put("STATE_DIRECTORY", env.stateDirectory);
        put("XDG_STATE_HOME", env.xdgStateHome);
        put("HOME", env.home);
        EXPECT_EQ(ParseConfig("", "/etc/melvaro/f.toml").config->state, env.expected);
    }
    // Puts back the environment the test found, so later tests in the same process see it
    // unchanged.
    put("STATE_DIRECTORY", saved[0] ? keep[0].c_str() : nullptr);
    put("XDG_STATE_HOME", saved[1] ? keep[1].c_str() : nullptr);
    put("HOME", saved[2] ? keep[2].c_str() : nullptr);

    // A relative state name lands beside the config file (/etc/m/venue.db), while :memory: is kept
    // as it is.
    const ConfigResult result =
        ParseConfig("state = \"venue.db\"\ntimezone = \"Asia/Shanghai\"\n", "/etc/m/f.toml");
    ASSERT_TRUE(result.config) << result.error;
    EXPECT_EQ(result.config->state, "/etc/m/venue.db");
    EXPECT_EQ(result.config->timezone, "Asia/Shanghai");
    EXPECT_EQ(ParseConfig("state = \":memory:\"\n", "/etc/m/f.toml").config->state, ":memory:");
    EXPECT_EQ(ParseConfig("", "f.toml").config->timezone, "");
    for (const char* text : {"timezone = \"Asia/Shangai\"\n", "timezone = \"../../etc/passwd\"\n",
                             "timezone = \"Asia\"\n", "state = \"\"\n", "state = 3\n"}) {
        const ConfigResult refused = ParseConfig(text, "f.toml");
        EXPECT_FALSE(refused.config) << text;
        EXPECT_TRUE(refused.error.starts_with("f.toml:1: ")) << refused.error;
    }
}

// What only failed when the room was opened is refused by --check.
TEST(VenueConfig, RoomsNeedPortsTheServiceCanOpenAndOneEach) {
    // ttyUSB3 is made as an empty file and by-id/usb-FTDI_A1 links to it, so the cases can test
    // that a link, or a path with .., counts as the file it reaches.
    const fs::path dir = test::FreshDir("melvarod-config-ports");
    std::ofstream(dir / "ttyUSB3") << "";
    fs::create_directories(dir / "by-id");
    fs::create_symlink(dir / "ttyUSB3", dir / "by-id" / "usb-FTDI_A1");
    const auto rooms = [](const std::string& first, const std::string& second) {
        return "[[room]]\nname = \"a\"\nport = \"" + first +
               "\"\n[[room]]\nname = \"b\"\nport = \"" + second + "\"\n";
    };
    struct Case {
        std::string text;
        std::string error; // empty: taken
    } cases[] = {
        {rooms("tcp://board:7003", "rfc2217://board:7004"), ""},
        {rooms((dir / "ttyUSB3").string(), (dir / "ttyUSB4").string()), ""},
        {rooms("tcp://Board:7003", "rfc2217://board:7003"),
         "f.toml:6: room 'b' has the port of room 'a' (board:7003)"},
        {rooms((dir / "by-id" / "usb-FTDI_A1").string(), (dir / "ttyUSB3").string()),
         "f.toml:6: room 'b' has the port of room 'a' (" + (dir / "ttyUSB3").string() + ")"},
        {rooms((dir / "ttyUSB3").string(), (dir / "by-id" / ".." / "ttyUSB3").string()),
         "f.toml:6: room 'b' has the port of room 'a'"},
        {rooms("rfc2217://board", "tcp://board:1"),
         "f.toml:3: room 'a': port 'rfc2217://board': a network port is tcp://HOST:PORT"},
        {rooms("tcp://board:1", "http://board:80"),
         "f.toml:6: room 'b': port 'http://board:80': an unknown scheme; use tcp:// or "
         "rfc2217://"},
        {rooms("tcp://board:1", "tcp://board:70000"),
         "f.toml:6: room 'b': port 'tcp://board:70000'"},
    };
    for (const Case& c : cases) {
        const ConfigResult result = ParseConfig(c.text, "f.toml");
        if (c.error.empty()) {
            EXPECT_TRUE(result.config) << result.error;
        } else {
            EXPECT_FALSE(result.config) << c.text;
            EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
        }
    }
    fs::remove_all(dir);
}

TEST(VenueConfig, TheProgramSaysTheLineAndExitsWithTwo) {
    const auto dir = std::filesystem::path(::testing::TempDir()) /
                     ("melvarod-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "bad.toml";
    std::ofstream(file) << "listen = \"127.0.0.1:8080\"\n[[room]]\nname = \"a\"\nprot = \"x\"\n";
    const auto outcome = test::RunService({"--config", file.string()});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err,
              "melvarod: " + file.string() +
                  ":4: unknown room setting 'prot' (a room has name, title and port)\n");
}

// passwd takes the password from standard input, one line per run. Running it again for tom
// replaces his hash but keeps his place, so the listing still starts with him. A name with a space
// is refused with exit code 2, and the listing pads each name to a 25-character column before the
// role.
TEST(VenueUsers, PasswdStoresOnlyAHashAndUsersListsRoles) {
    const auto dir = std::filesystem::path(::testing::TempDir()) /
                     ("melvarod-users-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "users").string();
    EXPECT_EQ(
        test::RunService({"passwd", "--users", file, "tom", "--role", "technician"}, "secret one\n")
            .exitCode,
        0);
    EXPECT_EQ(
        test::RunService({"passwd", "--users", file, "amy", "--role", "staff"}, "two\n").exitCode,
        0);
    // A new password replaces the old one.
    EXPECT_EQ(
        test::RunService({"passwd", "--users", file, "tom", "--role", "technician"}, "secret two\n")
            .exitCode,
        0);
    EXPECT_EQ(
        test::RunService({"passwd", "--users", file, "x y", "--role", "staff"}, "p\n").exitCode, 2);
    const auto listed = test::RunService({"users", "--users", file});
    EXPECT_EQ(listed.out, "tom                      technician\n"
                          "amy                      staff\n");
    const UsersResult users = LoadUsers(file);
    ASSERT_EQ(users.users.size(), 2u);
    EXPECT_TRUE(VerifyPassword(users.users[0].hash, "secret two"));
    EXPECT_FALSE(VerifyPassword(users.users[0].hash, "secret one"));
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The file must hold no password text and must not be readable by others.
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
}

// Unknown names are checked against this: it must make argon2id do a user's
// work (same limits, same sizes), so the answer's time tells no names apart.
TEST(VenueUsers, TheHashForUnknownNamesCostsWhatAUsersDoesAndMatchesNothing) {
    // Splits a hash at each $; the leading $ gives an empty first field.
    const auto fields = [](const std::string& hash) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (std::size_t at; (at = hash.find('$', from)) != std::string::npos; from = at + 1) {
            parts.push_back(hash.substr(from, at - from));
        }
        parts.push_back(hash.substr(from));
        return parts;
    };
    const std::string dummy = UnmatchableHash();
    const auto user = fields(HashPassword("pw"));
    const auto mine = fields(dummy);
    ASSERT_EQ(mine.size(), user.size());
    ASSERT_EQ(mine.size(), 6u); // "", argon2id, version, limits, salt, digest
    // The first four fields (empty, algorithm, version, limits) must match exactly, while salt and
    // digest must only match in length, since they differ from hash to hash.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mine[i], user[i]);
    }
    EXPECT_EQ(mine[4].size(), user[4].size());
    EXPECT_EQ(mine[5].size(), user[5].size());
    // Each call draws a new value, so two dummies never compare equal. Neither the empty password
    // nor a real one verifies against it.
    EXPECT_NE(UnmatchableHash(), dummy);
    EXPECT_FALSE(VerifyPassword(dummy, ""));
    EXPECT_FALSE(VerifyPassword(dummy, "pw"));
}

TEST(VenueUsers, AFileThatIsNotOursIsRefusedWithItsLine) {
    const UsersResult users =
        ParseUsers("# comment\nann staff $argon2id$x\nbob admin $argon2id$y\n", "u");
    EXPECT_EQ(users.error, "u:3: user bob: the role must be technician or staff");
    EXPECT_TRUE(users.users.empty());
}

// Tokens are 64 characters long and differ on each Create. Idle time counts from the last use: a,
// used at kIdleMs - 1, is still valid at 2 * kIdleMs - 2, a gap of kIdleMs - 1. b, never used
// after its creation at 0, has expired by kIdleMs + 1. A token never issued and a removed token
// are both refused.
TEST(VenueSessions, TokensAreRandomAndExpireWhenIdle) {
    SessionStore store;
    const std::string a = store.Create("ann", Role::Staff, 0);
    const std::string b = store.Create("ann", Role::Staff, 0);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    ASSERT_TRUE(store.Use(a, SessionStore::kIdleMs - 1));
    // Each use restarts the idle time.
    EXPECT_TRUE(store.Use(a, 2 * SessionStore::kIdleMs - 2));
    EXPECT_FALSE(store.Use(b, SessionStore::kIdleMs + 1));
    EXPECT_FALSE(store.Use(std::string(64, '0'), 0));
    store.Remove(a);
    EXPECT_FALSE(store.Use(a, 2 * SessionStore::kIdleMs - 2));
}

} // namespace
} // namespace melvaro::venue
