#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "melvarod/room.h"
#include "room_fakes.h"
#include "tests/link/link_test_support.h"

namespace melvaro::venue {
namespace {

using namespace std::chrono_literals;

// Runs what the link's worker posts until `done`, in real time.
bool RunUntil(ManualLoop& loop, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + test::kIoTimeout;
    for (;;) {
        loop.RunPosted();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
}

// A room on the program's own serial link: the reason it gives for a line
// that went away is the system's own words for what the link met.
TEST(RoomLink, ALineThatWentAwayIsOfflineWithTheSystemsReason) {
    test::PseudoTerminal pty;
    ManualLoop loop;
    Recorder recorder;
    Room room({"r1", "Room 1", pty.SlavePath()}, loop, recorder);
    room.Start();
    loop.RunPosted();
    ASSERT_EQ(pty.Receive(6), "{read}");
    pty.Send(ReadReply());
    ASSERT_TRUE(RunUntil(loop, [&] { return room.State() == RoomState::Online; }));

    pty.CloseMaster();
    ASSERT_TRUE(RunUntil(loop, [&] { return room.State() == RoomState::Offline; }));
    EXPECT_EQ(room.Error(), pty.SlavePath() + ": the link went away (Input/output error)");
}

} // namespace
} // namespace melvaro::venue
