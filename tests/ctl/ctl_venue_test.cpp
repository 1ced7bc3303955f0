// melvaro-ctl on a venue's rooms: the real programs, melvarod holding two
// melvaro-sim devices on loopback, a technician's and a staff member's token.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "ctl_process.h"
#include "service_process.h"

namespace melvaro::test {
namespace {

namespace fs = std::filesystem;

// Binds a loopback socket to port zero so the kernel picks a free port, reads the chosen number
// back, then closes the socket so melvarod can bind that port itself.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // sin_port is kept in network byte order, so ntohs gives the number that goes into the listen
    // address and the origin.
    return ntohs(address.sin_port);
}

// Calls check every 50 ms until it returns true or waitMs has passed; check always runs at least
// once, and with the default 15000 ms a check that never succeeds is tried about 300 times before
// false comes back.
template <class Check> bool Eventually(Check check, int waitMs = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Strips only trailing line ends, so "mvt_x\r\n" becomes "mvt_x" while spaces stay; used on
// printed tokens and fingerprints.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// A venue's service (plain HTTP on loopback, or TLS with a self-signed
// certificate) with rooms "a" and "b", a technician and a staff member.
struct Venue {
    // The directory is removed first so users, state or tokens left at the same path by an earlier
    // run cannot carry over.
    Venue(const fs::path& dir, bool tls) : dir(dir) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        simA.emplace(dir);
        simB.emplace(dir);
        // Each passwd run reads the password "<name> pass" on standard input; the login tests rely
        // on tech's password being "tech pass".
        for (const auto& [name, role] : {std::pair{"tech", "technician"}, {"amy", "staff"}}) {
            const ServiceOutcome added =
                RunService({"passwd", "--users", (dir / "users").string(), name, "--role", role},
                           std::string(name) + " pass\n");
            EXPECT_EQ(added.exitCode, 0) << added.err;
        }
        // The port is chosen before the config is written because the listen address,
        // WaitListening and origin all need the same number.
        port = FreePort();
        std::string config = "listen = \"127.0.0.1:" + std::to_string(port) +
                             "\"\nusers = \"users\"\nstate = \"venue.db\"\n";
        if (tls) {
            const Outcome made =
                test::Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:P-256", "-nodes", "-days", "1", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                           (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()});
            EXPECT_EQ(made.exitCode, 0) << made.err;
            const Outcome fingerprint =
                test::Run({"/usr/bin/openssl", "x509", "-in", (dir / "cert.pem").string(), "-noout",
                           "-fingerprint", "-sha256"});
            // openssl prints "SHA256 Fingerprint=AA:BB:...", so the text after the first '=' is
            // the colon-separated digest, trimmed of its line end.
            this->fingerprint = Trimmed(fingerprint.out.substr(fingerprint.out.find('=') + 1));
            config += "tls_certificate = \"cert.pem\"\ntls_key = \"key.pem\"\n";
        }
        // The staff micVolume range of -30 dB to 0 dB is what the refusal test crosses: -20
        // passes, -40 is refused.
        config += "[[room]]\nname = \"a\"\nport = \"" + simA->Path() +
                  "\"\n[[room]]\nname = \"b\"\nport = \"" + simB->Path() +
                  "\"\n[staff]\nmicVolume = [\"-30 dB\", \"0 dB\"]\n";
        std::ofstream(dir / "melvarod.toml") << config;
        service.emplace(dir / "melvarod.toml", dir / "melvarod.log");
        // A failed wait does not stop construction; EXPECT_TRUE records it with the service log,
        // and the callers' own checks then fail.
        EXPECT_TRUE(service->WaitListening(port)) << service->Log();
        origin = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
    }
    // The service is destroyed before the simulators its rooms point at, and the directory is
    // removed only after every process object is gone.
    ~Venue() {
        service.reset();
        simA.reset();
        simB.reset();
        fs::remove_all(dir);
    }
    std::string Room(const std::string& name) const { return origin + "/rooms/" + name; }
    // Runs the service's token subcommand against this venue's config; each call creates a new
    // token, returned without its line end.
    std::string Token(const std::string& user) const {
        const ServiceOutcome made =
            RunService({"token", "--config", (dir / "melvarod.toml").string(), "create", user,
                        "--name", "test " + user});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return Trimmed(made.out);
    }

    fs::path dir;
    std::optional<Simulator> simA, simB;
    std::optional<ServiceProcess> service;
    int port = 0;
    std::string origin, fingerprint;
};

class CtlVenueTest : public ::testing::Test {
protected:
    // One plain-HTTP venue and one token per role are shared by every test in the suite, so each
    // test must cope with settings the others leave behind.
    static void SetUpTestSuite() {
        venue_ = new Venue(
            fs::temp_directory_path() / ("melvaro-ctl-venue-" + std::to_string(::getpid())), false);
        tech_ = venue_->Token("tech");
        staff_ = venue_->Token("amy");
        ASSERT_TRUE(tech_.starts_with("mvt_")) << tech_;
        // Both rooms online: a read through the service answers.
        ASSERT_TRUE(Eventually([] {
            return Ctl({"--port", venue_->Room("a"), "--port", venue_->Room("b"), "store"}, tech_)
                       .exitCode == 0;
        })) << venue_->service->Log();
    }
    static void TearDownTestSuite() {
        delete venue_;
        venue_ = nullptr;
    }

    // melvaro-ctl with a token from the environment and a home of its own.
    static Outcome Ctl(std::vector<std::string> args, const std::string& token,
                       const std::string& input = "") {
        args.insert(args.begin(), MELVARO_CTL_PATH);
        RunOptions options;
        // Saved logins land in and are read from <dir>/home/.config; XDG_CONFIG_HOME is set empty
        // so the config directory follows HOME.
        const fs::path home = venue_->dir / "home";
        options.environment = {
            {"MELVARO_TOKEN", token}, {"HOME", home.string()}, {"XDG_CONFIG_HOME", ""}};
        // Without input the program runs directly; with input, the text is written to a file and
        // fed in through a shell redirect.
        if (input.empty()) {
            return test::Run(args, options);
        }
        std::ofstream(venue_->dir / "input") << input;
        std::string line = "exec";
        for (const std::string& arg : args) {
            // Single quotes keep arguments with spaces whole, and exec makes the shell's exit code
            // the program's own.
            line += " '" + arg + "'";
        }
        args = {"/bin/sh", "-c", line + " < '" + (venue_->dir / "input").string() + "'"};
        return test::Run(args, options);
    }

    static Venue* venue_;
    static std::string tech_, staff_;
};

Venue* CtlVenueTest::venue_ = nullptr;
std::string CtlVenueTest::tech_, CtlVenueTest::staff_;

TEST_F(CtlVenueTest, EachCommandThroughTheService) {
    const std::string a = venue_->Room("a");
    // --store also stores the change, which shows as a second "<room>: stored" line.
    const Outcome set = Ctl({"--port", a, "set", "micVolume=-10", "--store"}, tech_);
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(set.out.find(a + ": micVolume = -10 dB"), std::string::npos) << set.out;
    EXPECT_NE(set.out.find(a + ": stored"), std::string::npos) << set.out;

    const Outcome get = Ctl({"--port", a, "--json", "get", "micVolume"}, tech_);
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_NE(get.out.find("\"reading\":-10"), std::string::npos) << get.out;
    EXPECT_NE(get.out.find("\"source\":\"" + a + "\""), std::string::npos) << get.out;

    const std::string file = (venue_->dir / "a.toml").string();
    const Outcome read = Ctl({"--port", a, "read", "-o", file}, tech_);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    // diff exits 0 when the device matches the file and 1 when it differs, as the check after
    // setting -20 on room b shows.
    EXPECT_EQ(Ctl({"--port", a, "diff", "device", file}, tech_).exitCode, 0);

    // The other room gets the first one's set; then they are alike.
    const std::string b = venue_->Room("b");
    const Outcome write = Ctl({"--port", b, "write", file}, tech_);
    EXPECT_EQ(write.exitCode, 0) << write.err;
    EXPECT_EQ(Ctl({"--port", b, "diff", "device", file}, tech_).exitCode, 0);
    EXPECT_EQ(Ctl({"--port", b, "set", "micVolume=-20"}, tech_).exitCode, 0);
    const Outcome differs = Ctl({"--port", b, "diff", "device", file}, tech_);
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_NE(differs.out.find("micVolume"), std::string::npos) << differs.out;

    // Both rooms at once, with a report for each.
    const Outcome both = Ctl({"--port", a, "--port", b, "--json", "set", "micVolume=-6"}, tech_);
    EXPECT_EQ(both.exitCode, 0) << both.out;
    // The JSON report names each room by its address under "port", so one entry per room is
    // expected.
    EXPECT_NE(both.out.find("\"port\":\"" + a + "\""), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("\"port\":\"" + b + "\""), std::string::npos) << both.out;
}

TEST_F(CtlVenueTest, RefusalsExitOneWithTheServicesReason) {
    const std::string a = venue_->Room("a");
    // -20 lies inside staff's range; -40 lies below it, so the service refuses and the error names
    // the room and the -30 dB limit.
    EXPECT_EQ(Ctl({"--port", a, "set", "micVolume=-20"}, staff_).exitCode, 0);
    const Outcome tooLow = Ctl({"--port", a, "set", "micVolume=-40"}, staff_);
    EXPECT_EQ(tooLow.exitCode, 1);
    EXPECT_NE(tooLow.err.find(a + ": "), std::string::npos) << tooLow.err;
    EXPECT_NE(tooLow.err.find("-30 dB"), std::string::npos) << tooLow.err;
    // Staff read what the service holds, but not whole sets from the device.
    EXPECT_EQ(Ctl({"--port", a, "get", "micVolume"}, staff_).exitCode, 0);
    const Outcome read = Ctl({"--port", a, "read"}, staff_);
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_NE(read.err.find("only technicians read whole sets"), std::string::npos) << read.err;

    // A token with the right prefix that the service never issued is refused with a hint to log
    // in.
    const Outcome unknown = Ctl({"--port", a, "get", "micVolume"}, "mvt_0123");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("log in"), std::string::npos) << unknown.err;
    const Outcome noRoom = Ctl({"--port", venue_->Room("zz"), "get", "micVolume"}, tech_);
    EXPECT_EQ(noRoom.exitCode, 1);
    EXPECT_NE(noRoom.err.find("no room 'zz'"), std::string::npos) << noRoom.err;
    // An origin followed by "/rooms/" and no room name exits 2, apart from the service's refusals,
    // which exit 1.
    const Outcome malformed = Ctl({"--port", venue_->origin + "/rooms/", "read"}, tech_);
    EXPECT_EQ(malformed.exitCode, 2) << malformed.err;
}

TEST_F(CtlVenueTest, LoginKeepsATokenInAPrivateFile) {
    const Outcome wrong =
        Ctl({"login", venue_->origin, "--user", "tech"}, "", "not the password\n");
    EXPECT_EQ(wrong.exitCode, 1) << wrong.err;
    const Outcome login = Ctl({"login", venue_->origin, "--user", "tech"}, "", "tech pass\n");
    ASSERT_EQ(login.exitCode, 0) << login.err;
    // The token file sits in the suite's shared home, so it stays for any test that runs later.
    const fs::path file = venue_->dir / "home" / ".config" / "melvaro" / "tokens.toml";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the owner's read and write bits may be set, 0600, because the file holds a token.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The kept token serves without MELVARO_TOKEN.
    const Outcome get = Ctl({"--port", venue_->Room("a"), "get", "micVolume"}, "");
    EXPECT_EQ(get.exitCode, 0) << get.err;
}

// A venue's self-signed certificate: refused with its fingerprint until the
// user accepts that fingerprint, then kept for the service.
TEST(CtlVenueTlsTest, SelfSignedCertificateIsRefusedUnpinnedAndAcceptedPinned) {
    // A venue of its own with TLS, in a separate directory, so the shared plain-HTTP venue is
    // untouched.
    Venue venue(fs::temp_directory_path() / ("melvaro-ctl-tls-" + std::to_string(::getpid())),
                true);
    // A SHA-256 digest is 32 bytes; written as 64 hex digits joined by 31 colons it is 95
    // characters.
    ASSERT_EQ(venue.fingerprint.size(), 95u) << venue.fingerprint;
    RunOptions options;
    options.environment = {
        {"HOME", (venue.dir / "home").string()}, {"XDG_CONFIG_HOME", ""}, {"MELVARO_TOKEN", ""}};
    std::ofstream(venue.dir / "input") << "tech pass\n";
    // The password file is written once and read again on each run; origin and extra go into the
    // command unquoted, which holds only while neither has spaces.
    const auto login = [&](const std::string& extra) {
        return test::Run({"/bin/sh", "-c",
                          std::string("exec '") + MELVARO_CTL_PATH + "' login " + venue.origin +
                              " --user tech " + extra + " < '" + (venue.dir / "input").string() +
                              "'"},
                         options);
    };
    // Without a pin the login is refused, and the error shows the certificate's fingerprint and
    // the flag that would accept it.
    const Outcome refused = login("");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(venue.fingerprint), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--accept-fingerprint"), std::string::npos) << refused.err;

    const Outcome accepted = login("--accept-fingerprint " + venue.fingerprint);
    ASSERT_EQ(accepted.exitCode, 0) << accepted.err;
    // Once the pinned login succeeded, a get through the kept token and pin is retried until it
    // succeeds.
    ASSERT_TRUE(Eventually([&] {
        return test::Run({MELVARO_CTL_PATH, "--port", venue.Room("a"), "get", "micVolume"}, options)
                   .exitCode == 0;
    }));
    // A token from the environment does not lift the pin's need: the pin
    // stays with the origin.
    options.environment["MELVARO_TOKEN"] = venue.Token("tech");
    EXPECT_EQ(test::Run({MELVARO_CTL_PATH, "--port", venue.Room("a"), "get", "micVolume"}, options)
                  .exitCode,
              0);
}

} // namespace
} // namespace melvaro::test
