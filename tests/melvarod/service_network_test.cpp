// melvarod on the network: rooms behind a real ser2net, in both address
// forms (a board that restarts comes back by itself), and clients that hold
// more connections than the service has descriptors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ctl_process.h"
#include "fresh_dir.h"
#include "service_process.h"
#include "tests/support/ser2net_process.h"
#include "venue_client.h"

namespace melvaro::test {
namespace {

namespace fs = std::filesystem;

bool RoomsAre(HttpClient& client, const std::string& state, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const std::string rooms = client.Send("GET", "/api/rooms").body;
        std::size_t count = 0;
        for (std::size_t at = rooms.find("\"state\":\"" + state + "\""); at != std::string::npos;
             at = rooms.find("\"state\":\"" + state + "\"", at + 1)) {
            ++count;
        }
        if (count == 2) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << rooms;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(VenueNetwork, RoomsBehindSer2netComeBackAfterTheBoardRestarts) {
    const fs::path dir = FreshDir("melvarod-network");
    Simulator rawSim(dir), telnetSim(dir);
    Ser2net raw(rawSim.Path(), Ser2net::Kind::Raw);
    Ser2net telnet(telnetSim.Path(), Ser2net::Kind::Rfc2217);
    ASSERT_TRUE(raw.Start()) << raw.Error();
    ASSERT_TRUE(telnet.Start()) << telnet.Error();
    ASSERT_EQ(
        RunService({"passwd", "--users", (dir / "users").string(), "tech", "--role", "technician"},
                   "pw\n")
            .exitCode,
        0);
    const int port = FreeLoopbackPort();
    std::ofstream(dir / "melvarod.toml")
        << "listen = \"127.0.0.1:" << port
        << "\"\nusers = \"users\"\n"
        // A board that restarts ends the connection as a takeover does: the
        // room leaves it alone for the takeover wait, kept short here.
        << "takeover_wait = 1\n"
        << "[[room]]\nname = \"raw\"\nport = \"" << raw.Address() << "\"\n"
        << "[[room]]\nname = \"telnet\"\nport = \"" << telnet.Address() << "\"\n";
    ServiceProcess service(dir / "melvarod.toml", dir / "melvarod.log");
    ASSERT_TRUE(service.WaitListening(port)) << service.Log();
    HttpClient client(Endpoint{port, ""});
    ASSERT_EQ(client.Login("tech", "pw").status, 200);
    ASSERT_TRUE(RoomsAre(client, "online", 10000)) << service.Log();
    for (const char* room : {"raw", "telnet"}) {
        const HttpReply reply =
            client.Send("PATCH", std::string("/api/rooms/") + room + "/parameters",
                        R"({"micVolume":"-30 dB"})");
        EXPECT_EQ(reply.status, 200) << room << reply.body;
    }
    EXPECT_NE(rawSim.Log().find("micVolume = 69"), std::string::npos) << rawSim.Log();
    EXPECT_NE(telnetSim.Log().find("micVolume = 69"), std::string::npos) << telnetSim.Log();

    raw.Stop();
    telnet.Stop();
    ASSERT_TRUE(RoomsAre(client, "offline", 10000));
    ASSERT_TRUE(raw.Start()) << raw.Error();
    ASSERT_TRUE(telnet.Start()) << telnet.Error();
    EXPECT_TRUE(RoomsAre(client, "online", 10000)) << service.Log();
}

// A connection from `from` (any 127.0.0.0/8 address) to the service; -1
// when refused.
int ConnectFrom(const char* from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(static_cast<std::uint16_t>(port));
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&service), sizeof service) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on an open connection; the status, or 0 when the connection
// was closed.
int Ask(int fd, const std::string& request) {
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        return 0;
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const std::size_t end = answer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const std::size_t length = answer.find("Content-Length: ");
            const std::size_t body =
                length == std::string::npos ? 0 : std::stoul(answer.substr(length + 16));
            if (answer.size() >= end + 4 + body) {
                return std::stoi(answer.substr(9, 3));
            }
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return 0;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
}

// Five addresses hold idle connections, more than the service has
// descriptors for (as under systemd's LimitNOFILE); someone signed in is
// still served, and so is a newcomer once they are gone.
TEST(VenueNetwork, IdleConnectionsFromManyAddressesNeverKeepOutASignedInClient) {
    const fs::path dir = FreshDir("melvarod-descriptors");
    ASSERT_EQ(
        RunService({"passwd", "--users", (dir / "users").string(), "tech", "--role", "technician"},
                   "pw\n")
            .exitCode,
        0);
    const int port = FreeLoopbackPort();
    std::ofstream(dir / "melvarod.toml")
        << "listen = \"127.0.0.1:" << port << "\"\nusers = \"users\"\n"
        << "max_connections_per_address = 50\n";
    constexpr int kDescriptors = 160;
    ServiceProcess service(dir / "melvarod.toml", dir / "melvarod.log", kDescriptors);
    ASSERT_TRUE(service.WaitListening(port)) << service.Log();
    HttpClient client(Endpoint{port, ""});
    ASSERT_EQ(client.Login("tech", "pw").status, 200);
    // A browser's kept-alive connection, idle for longer than any of the
    // newcomers: it stays, being signed in.
    const std::string me =
        "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + client.cookie + "\r\n\r\n";
    const int browser = ConnectFrom("127.0.0.1", port);
    ASSERT_EQ(Ask(browser, me), 200);

    std::vector<int> held;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
        for (int i = 0; i < 45; ++i) {
            if (const int fd = ConnectFrom(from, port); fd >= 0) {
                held.push_back(fd);
            }
        }
    }
    ASSERT_GT(held.size(), static_cast<std::size_t>(kDescriptors));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const HttpReply fresh = client.Send("GET", "/api/me");
    EXPECT_EQ(fresh.status, 200) << fresh.body << service.Log();
    EXPECT_EQ(Ask(browser, me), 200);
    ::close(browser);
    for (int fd : held) {
        ::close(fd);
    }
    EXPECT_EQ(HttpClient(Endpoint{port, ""}).Send("GET", "/api/openapi.json").status, 200);
    EXPECT_EQ(service.Stop(), 0) << service.Log();
}

} // namespace
} // namespace melvaro::test
