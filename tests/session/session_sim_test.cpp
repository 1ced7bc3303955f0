// Sessions against melvaro-sim through the real serial link: several in one
// process, each with its own block, and no byte of one reaching another.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/field_table.h"
#include "device/parameter_file.h"
#include "session/device_session.h"
#include "session/manual_session_loop.h"
#include "tests/ctl/ctl_process.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns each observer callback into one line of text. Saw then tells whether that event came since
// the lines were last cleared.
class Outcomes : public SessionObserver {
public:
    std::vector<std::string> lines;
    void OnExchangeDone(const ExchangeDone& e) override {
        lines.push_back(std::string("done ") + ExchangeName(e.which));
    }
    void OnExchangeFailed(const ExchangeFailed& e) override {
        lines.push_back(std::string("failed ") + ExchangeName(e.which));
    }
    void OnLiveReply(const LiveReply& r) override {
        lines.push_back(r.good ? "live good" : "live bad");
    }
    void OnLinkLost() override { lines.push_back("lost"); }
    void OnLinkProblem(const LinkProblem& p) override {
        lines.push_back("problem " + p.systemText);
    }
    bool Saw(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// The session is declared last so it is built after, and destroyed before, the loop and observer
// it is given.
struct Room {
    ManualSessionLoop loop;
    Outcomes outcomes;
    DeviceSession session{loop, outcomes};
};

class FourSessions : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array rather
        // than a literal.
        char pattern[] = "/tmp/melvaro-sessions-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        // The sessions are destroyed before the simulators whose ports they opened, and only then
        // is the directory removed.
        rooms = {};
        sims.clear();
        fs::remove_all(dir);
    }
    // Runs every room's loop, one thread for all, until each has seen `line`.
    bool AllSaw(const std::string& line) {
        // The rooms take turns on this one thread, each loop running for a 1 ms slice per pass, so
        // one slow room cannot hold up the others. The result is false once 10 s pass without
        // every room having seen the line. Every room must already be filled.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            bool all = true;
            for (auto& room : rooms) {
                room->loop.RunUntil([&] { return room->outcomes.Saw(line); }, 1ms);
                all = all && room->outcomes.Saw(line);
            }
            if (all) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
        }
    }
    // An earlier "done read" would otherwise satisfy a later AllSaw at once. Clearing makes the
    // next wait depend on a fresh event.
    void Forget() {
        for (auto& room : rooms) {
            room->outcomes.lines.clear();
        }
    }

    fs::path dir;
    std::vector<std::unique_ptr<test::Simulator>> sims;
    std::array<std::unique_ptr<Room>, 4> rooms;
};

TEST_F(FourSessions, EachHoldsItsOwnDeviceAndNoByteCrosses) {
    // Each room gets its own MicVolume byte, 10 + i. Any byte crossing between sessions would show
    // up as a neighbour's number.
    const std::size_t mic = FieldOffset(Field::MicVolume);
    std::array<fs::path, 4> stored;
    for (int i = 0; i < 4; ++i) {
        ParameterBlock block;
        ResetParameters(block);
        block[mic] = static_cast<std::uint8_t>(10 + i);
        const fs::path file = dir / ("room" + std::to_string(i) + ".vpz");
        ASSERT_TRUE(SaveParameterFile(file.string(), block).ok());
        stored[i] = dir / ("stored" + std::to_string(i) + ".vpz");
        sims.push_back(std::make_unique<test::Simulator>(
            dir, std::vector<std::string>{"--load", file.string(), "--store", stored[i].string()}));
        ASSERT_FALSE(sims.back()->Path().empty()) << "melvaro-sim did not start";
        rooms[i] = std::make_unique<Room>();
        rooms[i]->session.SetPort(sims.back()->Path());
        // "done open" is expected as soon as Open returns, before any loop has run. On failure,
        // the first recorded line explains why.
        ASSERT_TRUE(rooms[i]->session.Open());
        ASSERT_TRUE(rooms[i]->outcomes.Saw("done open")) << rooms[i]->outcomes.lines.front();
    }

    // All four read at once.
    for (auto& room : rooms) {
        room->session.Read();
    }
    ASSERT_TRUE(AllSaw("done read"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rooms[i]->session.Block()[mic], 10 + i) << "room " << i;
    }

    // Each writes and stores a block of its own.
    Forget();
    for (int i = 0; i < 4; ++i) {
        rooms[i]->session.Block()[mic] = static_cast<std::uint8_t>(50 + i);
        // The stored file is compared below with the session's own block, so both the write and
        // the store must have reached this room's simulator.
        rooms[i]->session.Write();
    }
    ASSERT_TRUE(AllSaw("done write"));
    for (auto& room : rooms) {
        room->session.Store();
    }
    ASSERT_TRUE(AllSaw("done store"));
    for (int i = 0; i < 4; ++i) {
        ParameterBlock onDevice;
        ASSERT_TRUE(LoadParameterFile(stored[i].string(), onDevice).ok());
        EXPECT_EQ(onDevice, rooms[i]->session.Block()) << "room " << i;
    }

    // A live change each, all at once, then read back.
    Forget();
    for (int i = 0; i < 4; ++i) {
        rooms[i]->session.Block()[mic] = static_cast<std::uint8_t>(70 + i);
        // The local block is set as well, so after the read-back only the device's answer decides
        // the final byte.
        rooms[i]->session.SendLive(Sender::MainPanel, LiveKey(Field::MicVolume),
                                   LiveValue(Field::MicVolume, static_cast<std::uint8_t>(70 + i)));
    }
    ASSERT_TRUE(AllSaw("live good"));
    for (int i = 0; i < 4; ++i) {
        // Zeroing first means a read that failed to update the block would leave 0, not 70 + i.
        rooms[i]->session.Block()[mic] = 0;
        rooms[i]->session.Read();
    }
    ASSERT_TRUE(AllSaw("done read"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rooms[i]->session.Block()[mic], 70 + i) << "room " << i;
        // A link problem in any room fails the test, even when every exchange eventually
        // succeeded.
        for (const std::string& line : rooms[i]->outcomes.lines) {
            EXPECT_EQ(line.find("problem"), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace melvaro
