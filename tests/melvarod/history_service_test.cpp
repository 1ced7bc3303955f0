// A room's set history, its drift and its restore, end to end: melvarod
// against melvaro-sim, restarted with another set or around the service.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "../ctl/ctl_process.h"
#include "device/parameter_block.h"
#include "device/parameter_file.h"
#include "device/parameter_names.h"
#include "fresh_dir.h"
#include "service_process.h"
#include "venue_client.h"

namespace melvaro::test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Asks the kernel for a free loopback port by binding to port 0, reads the number it picked and
// closes the socket, so the service can be told to listen on that port.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Polls check every 20 ms until it holds or waitMs (10 s by default) has passed; the return value
// tells which of the two happened.
template <class Check> bool Eventually(Check check, int waitMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The room's state as the service reports it; the test configures a single room named a.
json::object Room(HttpClient& client) {
    return json::parse(client.Send("GET", "/api/rooms/a").body).as_object();
}

bool Online(HttpClient& client) {
    return Room(client).at("state") == "online";
}

// The names of the room's drift, or "none".
std::string DriftOf(const json::object& room) {
    // A room without a drift key has no drift; otherwise its parameter names are joined with
    // single spaces.
    const json::value* drift = room.if_contains("drift");
    if (drift == nullptr) {
        return "none";
    }
    std::string names;
    for (const json::value& name : drift->at("parameters").as_array()) {
        names += (names.empty() ? "" : " ") + std::string(name.as_string());
    }
    return names;
}

bool StoredFlag(const json::object& room, const std::string& name) {
    for (const json::value& entry : room.at("parameters").as_array()) {
        if (entry.at("name").as_string() == name) {
            return entry.at("stored").as_bool();
        }
    }
    // A missing name records a test failure but lets the test go on, and the function returns
    // false.
    ADD_FAILURE() << "no parameter " << name;
    return false;
}

// The service runs against the simulator over a file link, with a technician account created
// through passwd. Each Eventually waits for the room to come online before the API is used.
TEST(VenueHistoryService, ADeviceBackWithAnotherSetDriftsUntilRestoredAndStoredMeansStored) {
    const fs::path dir = FreshDir("melvarod-history");
    ASSERT_EQ(
        RunService({"passwd", "--users", (dir / "users").string(), "tech", "--role", "technician"},
                   "tech pass\n")
            .exitCode,
        0);
    const int port = FreePort();
    std::ofstream(dir / "melvarod.toml")
        << "listen = \"127.0.0.1:" << port << "\"\nusers = \"users\"\n"
        << "[[room]]\nname = \"a\"\nport = \"" << (dir / "a.tty").string() << "\"\n";
    const std::vector<std::string> simArgs = {"--link", (dir / "a.tty").string()};
    std::optional<Simulator> sim(std::in_place, dir, simArgs);
    std::optional<ServiceProcess> service(std::in_place, dir / "melvarod.toml", dir / "1.log");
    ASSERT_TRUE(service->WaitListening(port)) << service->Log();
    HttpClient tech(Endpoint{port, ""});
    ASSERT_EQ(tech.Login("tech", "tech pass").status, 200) << service->Log();
    ASSERT_TRUE(Eventually([&] { return Online(tech); })) << service->Log();

    // The first read of a fresh venue is its stored set; a change stored
    // through the service is the next one.
    ASSERT_EQ(tech.Send("PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-10 dB"})").status,
              200);
    ASSERT_EQ(tech.Send("POST", "/api/rooms/a/store").status, 200);
    // History lists versions newest first: the store made by tech, then the first read.
    const json::array versions =
        json::parse(tech.Send("GET", "/api/rooms/a/history").body).as_array();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].at("cause"), "store");
    EXPECT_EQ(versions[0].at("user"), "tech");
    EXPECT_EQ(versions[0].at("stored"), true);
    EXPECT_EQ(versions[1].at("cause"), "read");
    const std::int64_t stored = versions[0].at("id").as_int64();
    const json::object version =
        json::parse(tech.Send("GET", "/api/rooms/a/history/" + std::to_string(stored)).body)
            .as_object();
    // A version holds one entry per byte of the parameter block, and an id that does not exist
    // gets 404.
    EXPECT_EQ(version.at("parameters").as_array().size(), ParameterBlock::kSize);
    EXPECT_EQ(tech.Send("GET", "/api/rooms/a/history/999").status, 404);

    // The device comes back with another set (replaced, or reset at its panel).
    ParameterBlock other;
    ResetParameters(other);
    other[*OffsetOfName("musicVolume")] = 3;
    ASSERT_TRUE(SaveParameterFile((dir / "other.set").string(), other).ok());
    // Resetting and then re-emplacing the optional stops the simulator and starts a new one that
    // loads other.set. The service keeps running and reconnects on its own, and the longer 15 s
    // wait covers that reconnect.
    sim.reset();
    std::vector<std::string> withOther = simArgs;
    withOther.insert(withOther.end(), {"--load", (dir / "other.set").string()});
    sim.emplace(dir, withOther);
    ASSERT_TRUE(Eventually([&] { return Online(tech) && DriftOf(Room(tech)) != "none"; }, 15000))
        << service->Log();
    json::object room = Room(tech);
    EXPECT_EQ(room.at("drift").at("version"), stored);
    // micVolume drifts because other.set keeps the default instead of the stored -10 dB, and
    // musicVolume drifts because it was set to 3. Both count as unstored, and the drift refers to
    // the stored version.
    EXPECT_EQ(DriftOf(room), "micVolume musicVolume");
    EXPECT_EQ(room.at("unstored"), 2);
    EXPECT_NE(tech.Send("GET", "/api/audit?room=a").body.find("another set"), std::string::npos);

    // A restore writes the stored set back and has the device save it, which ends the drift.
    const HttpReply restored = tech.Send("POST", "/api/rooms/a/restore", "");
    ASSERT_EQ(restored.status, 200) << restored.body;
    room = Room(tech);
    EXPECT_EQ(DriftOf(room), "none");
    EXPECT_EQ(room.at("unstored"), 0);
    EXPECT_NE(sim->Log().find("7B 73 61 76 65 7D"), std::string::npos) << sim->Log(); // {save}

    // A change never stored is not stored after the service restarts, though
    // the device still holds it.
    ASSERT_EQ(tech.Send("PATCH", "/api/rooms/a/parameters", R"({"keyShift":"b2"})").status, 200);
    EXPECT_EQ(service->Stop(), 0) << service->Log();
    // A new service process on the same config, logging to 2.log, still knows which set was
    // stored; the test logs in again before using the API.
    service.emplace(dir / "melvarod.toml", dir / "2.log");
    ASSERT_TRUE(service->WaitListening(port)) << service->Log();
    ASSERT_EQ(tech.Login("tech", "tech pass").status, 200);
    ASSERT_TRUE(Eventually([&] { return Online(tech); })) << service->Log();
    room = Room(tech);
    // Only keyShift, changed after the restore and never stored, counts as unstored and as drift.
    EXPECT_EQ(room.at("unstored"), 1);
    EXPECT_FALSE(StoredFlag(room, "keyShift"));
    EXPECT_TRUE(StoredFlag(room, "micVolume"));
    EXPECT_EQ(DriftOf(room), "keyShift");

    EXPECT_EQ(service->Stop(), 0) << service->Log();
    fs::remove_all(dir);
}

} // namespace
} // namespace melvaro::test
