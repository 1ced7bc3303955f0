#include "ctl/device_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/link/link_test_support.h"

namespace melvaro::ctl {
namespace {

using namespace std::chrono_literals;

// A line that goes away under an exchange ends it with the link's problem in
// one line, as the desktop program's box would say it.
TEST(DeviceLinkProblems, ALineThatGoesAwayEndsTheExchangeWithTheLinksWords) {
    test::PseudoTerminal pty;
    DeviceLink link(pty.SlavePath(), 1000ms);
    std::string error;
    ASSERT_TRUE(link.Open(error)) << error;
    std::thread device([&] {
        pty.Receive(6);
        pty.CloseMaster();
    });
    const ExchangeResult result = link.Read();
    device.join();
    EXPECT_FALSE(result.ok);
    const std::string tail = " Failed with the following error:  Input/output error Port: 0";
    EXPECT_TRUE(result.message == pty.SlavePath() + ": WARNING:  WaitCommEvent()" + tail ||
                result.message == pty.SlavePath() + ": WARNING:  ReadFile()" + tail)
        << result.message;
}

} // namespace
} // namespace melvaro::ctl
