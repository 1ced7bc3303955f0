// melvaro-ctl reaches a device behind ser2net through --port, in both address
// forms, with nothing of its own for the network.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "ctl_process.h"
#include "tests/support/ser2net_process.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;

// Each kind of ser2net address gets its own server, and the same set and get must work through it
// just as through a local port.
TEST(CtlNetwork, PortsOnTheNetworkWorkLikeLocalOnes) {
    const fs::path dir =
        fs::temp_directory_path() / ("melvaro-ctl-net-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The inner block ends the simulator before the folder it logs into is removed.
        test::Simulator sim(dir);
        for (const auto kind : {test::Ser2net::Kind::Raw, test::Ser2net::Kind::Rfc2217}) {
            test::Ser2net server(sim.Path(), kind);
            ASSERT_TRUE(server.Start()) << server.Error();
            SCOPED_TRACE(server.Address());
            const test::Outcome set = test::Run({MELVARO_CTL_PATH, "--timeout", "3000", "--port",
                                                 server.Address(), "set", "micVolume=-30"});
            EXPECT_EQ(set.exitCode, 0) << set.err;
            EXPECT_EQ(set.out, server.Address() + ": micVolume = -30 dB\n");
            const test::Outcome get = test::Run({MELVARO_CTL_PATH, "--timeout", "3000", "--port",
                                                 server.Address(), "get", "micVolume"});
            EXPECT_EQ(get.exitCode, 0) << get.err;
            // The get reads back what the set sent: -30 dB, raw byte 69.
            EXPECT_NE(get.out.find("micVolume  -30 dB       69"), std::string::npos) << get.out;
            // Stopped before the next kind starts its own server.
            server.Stop();
        }
        // A loopback port that no one answers on, so the run must fail with exit code 1 and name
        // the address.
        const std::string nobody = "tcp://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
        const test::Outcome refused = test::Run({MELVARO_CTL_PATH, "--port", nobody, "store"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find(nobody + ": cannot reach the device"), std::string::npos)
            << refused.err;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace melvaro
