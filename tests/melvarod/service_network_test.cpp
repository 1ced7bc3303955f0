// melvarod with rooms behind a real ser2net, in both address forms: a board
// that restarts comes back by itself.
#include <gtest/gtest.h>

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
        << "listen = \"127.0.0.1:" << port << "\"\nusers = \"users\"\n"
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

} // namespace
} // namespace melvaro::test
