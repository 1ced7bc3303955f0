#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/field_table.h"
#include "device/protocol.h"
#include "link/link_messages.h"
#include "session/device_session.h"
#include "session/manual_session_loop.h"
#include "tests/session/recording_link.h"

namespace melvaro {
namespace {

using Calls = std::vector<std::string>;

// Writes every event as a line, in order.
class EventLog : public SessionObserver {
public:
    explicit EventLog(Calls& out) : lines(out) {}
    Calls& lines;
    void OnExchangeDone(const ExchangeDone& e) override {
        lines.push_back(std::string("done ") + ExchangeName(e.which));
    }
    void OnExchangeFailed(const ExchangeFailed& e) override {
        static const char* const kRows[] = {"bad reply",   "no reply",     "forced",
                                            "open failed", "write failed", "worker failed"};
        lines.push_back(std::string("failed ") + ExchangeName(e.which) + ": " +
                        kRows[static_cast<int>(e.row)]);
    }
    void OnLiveReply(const LiveReply& r) override {
        lines.push_back(std::string("live ") + (r.good ? "good " : "bad ") + r.key);
    }
    void OnBlockReplaced(BlockSource s) override {
        lines.push_back(s == BlockSource::Read ? "block read" : "block file");
    }
    void OnLinkLost() override { lines.push_back("lost"); }
    void OnLinkProblem(const LinkProblem& p) override {
        lines.push_back("problem " + p.systemText);
    }
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
        : session(loop, log, SessionPolicy::Window(), std::make_unique<test::RecordingLink>(link)) {
    }

    // What the link was asked and what the session told, in order since the last look.
    Calls Take() { return std::exchange(link.calls, {}); }
    static std::string GoodRead() { return "{read" + std::string(97, '\x07') + "}"; }

    ManualSessionLoop loop;
    test::RecordingLink::Script link;
    EventLog log{link.calls};
    DeviceSession session;
};

TEST_F(SessionTest, ConnectReadsTheBlock) {
    ASSERT_TRUE(session.Open());
    EXPECT_EQ(Take(), (Calls{"open COM1", "done open"}));
    ASSERT_TRUE(session.Read());
    EXPECT_EQ(Take(), (Calls{"worker", "write {read}"}));
    EXPECT_EQ(loop.Period(kReadTimer), 1000);
    EXPECT_TRUE(session.State().Busy());
    session.OnBytes("junk" + GoodRead());
    EXPECT_EQ(Take(), (Calls{"done read", "block read"}));
    EXPECT_TRUE(session.Connected());
    EXPECT_FALSE(loop.IsTimerRunning(kReadTimer));
    EXPECT_EQ(session.Block()[96], 7);
}

TEST_F(SessionTest, ConnectWritesTheBlock) {
    session.SetPort("COM4");
    session.Block()[0] = 9;
    session.Open();
    session.Write();
    EXPECT_EQ(Take(), (Calls{"open COM4", "done open", "worker", "write {writ…"}));
    EXPECT_EQ(session.Protocol().lastCommand, WriteCommand(session.Block()));
    EXPECT_EQ(loop.Period(kBulkTimer), 1000);
    session.OnBytes("{writ}");
    EXPECT_EQ(Take(), (Calls{"done write"}));
    EXPECT_TRUE(session.Connected());
}

TEST_F(SessionTest, FailuresOnTheWayInAreTold) {
    link.opens = false;
    session.Open();
    EXPECT_EQ(Take(), (Calls{"open COM1", "failed open: open failed"}));
    EXPECT_FALSE(session.State().portOpen);

    link.opens = true;
    link.workerStarts = false;
    session.Open();
    session.Read();
    EXPECT_EQ(Take(), (Calls{"open COM1", "done open", "worker", "failed read: worker failed"}));
    EXPECT_FALSE(session.State().Busy()) << "nothing was sent, nothing is awaited";

    link.workerStarts = true;
    link.writes = false;
    session.Read();
    EXPECT_EQ(Take(), (Calls{"worker", "write {read}", "failed read: write failed"}));
    EXPECT_FALSE(loop.IsTimerRunning(kReadTimer));
}

TEST_F(SessionTest, AnExchangeRefusesAnother) {
    session.Open();
    session.Read();
    Take();
    EXPECT_FALSE(session.Read());
    EXPECT_FALSE(session.Write());
    EXPECT_FALSE(session.Store());
    EXPECT_FALSE(session.Disconnect());
    EXPECT_FALSE(session.Open());
    EXPECT_TRUE(Take().empty());
}

// The reply timers' table, row by row, on ticks of the loop.
TEST_F(SessionTest, BadReadRepliesReArmThreeTimesThenFail) {
    session.Open();
    session.Read();
    Take();
    for (int i = 1; i <= 3; ++i) {
        session.OnBytes("{read" + std::string(96, 'x') + "}"); // 102 characters
        ASSERT_TRUE(loop.Fire(kReadTimer));
        EXPECT_TRUE(loop.IsTimerRunning(kReadTimer)) << i;
        EXPECT_EQ(session.RetryCount(), i);
    }
    session.OnBytes("{Read" + std::string(97, 'x') + "}");
    loop.Fire(kReadTimer);
    EXPECT_EQ(Take(), (Calls{"failed read: bad reply"}));
    EXPECT_FALSE(loop.IsTimerRunning(kReadTimer));
    EXPECT_EQ(session.RetryCount(), 0);
    EXPECT_FALSE(session.Connected());
    EXPECT_FALSE(session.State().Busy());
}

TEST_F(SessionTest, SilentDevicesFailOnTheTableTicks) {
    struct Case {
        const char* name;
        void (*start)(DeviceSession&);
        int timer;
        int period;
        int silentTicks;
        Calls atEnd;
    };
    const Case cases[] = {
        {"read",
         [](DeviceSession& s) { s.Read(); },
         kReadTimer,
         1000,
         3,
         {"failed read: no reply"}},
        {"write",
         [](DeviceSession& s) { s.Write(); },
         kBulkTimer,
         1000,
         5,
         {"failed write: no reply"}},
        {"store",
         [](DeviceSession& s) { s.Store(); },
         kBulkTimer,
         1000,
         5,
         {"failed store: no reply"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.Open();
        c.start(session);
        Take();
        EXPECT_EQ(loop.Period(c.timer), c.period);
        loop.Advance(c.period * c.silentTicks);
        EXPECT_TRUE(Take().empty());
        EXPECT_TRUE(loop.IsTimerRunning(c.timer));
        loop.Advance(c.period);
        EXPECT_EQ(Take(), c.atEnd);
        EXPECT_FALSE(loop.IsTimerRunning(c.timer));
        EXPECT_EQ(session.RetryCount(), 0);
    }
}

TEST_F(SessionTest, LateLiveReplyReopensTheLinkAtEleven) {
    session.Open();
    session.Read();
    session.OnBytes(GoodRead());
    session.SendLive(Sender::MainPanel, "{micv", 5);
    Take();
    EXPECT_EQ(loop.Period(kLiveTimer), 500);
    loop.Advance(500 * 10);
    EXPECT_TRUE(Take().empty());
    loop.Advance(500);
    EXPECT_EQ(Take(), (Calls{"failed live: no reply", "open COM1", "worker", "done open"}))
        << "the link is re-opened; the command is not repeated";
    EXPECT_EQ(session.RetryCount(), 0);
    EXPECT_TRUE(session.Connected());
}

TEST_F(SessionTest, DisconnectAndForcedDisconnect) {
    session.Open();
    session.Read();
    session.OnBytes(GoodRead());
    session.Disconnect();
    EXPECT_EQ(loop.Period(kCloseTimer), 100);
    Take();
    session.OnBytes("{exit}");
    EXPECT_EQ(Take(), (Calls{"done close"}));
    EXPECT_FALSE(session.Connected());

    session.Read();
    session.OnBytes(GoodRead());
    session.SetRetryCount(2); // left by an earlier exchange
    session.Disconnect();
    Take();
    loop.Advance(100);
    EXPECT_FALSE(session.Connected()) << "live commands stop at once";
    EXPECT_TRUE(session.State().Busy());
    loop.Advance(100);
    EXPECT_EQ(Take(), (Calls{"failed close: forced"}));
    EXPECT_FALSE(session.State().Busy());
}

// Two reply timers at once: each reply goes to the exchange it answers,
// whichever timer ticks first, and the other keeps its own wait.
TEST_F(SessionTest, TwoTimersAtOnceEachTakeOnlyTheirOwnReply) {
    struct Step {
        std::int64_t afterMs; // moved on first
        std::string bytes;
    };
    struct Case {
        const char* name;
        void (*start)(DeviceSession&);
        std::vector<Step> steps;
        Calls events;
    };
    const auto liveThenClose = [](DeviceSession& s) {
        s.SendLive(Sender::MainPanel, "{micv", 5);
        s.Disconnect();
    };
    const auto storeThenLive = [](DeviceSession& s) {
        s.Store();
        s.SendLive(Sender::MainPanel, "{micv", 5);
    };
    const Case cases[] = {
        // Timer 4 takes its "{exit}" though timer 3 waits; nothing is forced.
        {"timers 3 and 4, the close answered",
         liveThenClose,
         {{0, "{exit}"}, {6000, ""}},
         {"done close"}},
        {"timers 3 and 4, the close answered before timer 3 ticks",
         liveThenClose,
         {{50, "{exit}"}, {6000, ""}},
         {"done close"}},
        {"timers 3 and 4, only the live command answered",
         liveThenClose,
         {{50, "{micv\x05}"}, {1000, ""}},
         {"live good {micv", "failed close: forced"}},
        // The live reply is not the store's; the store's comes after it.
        {"timers 2 and 3, both answered",
         storeThenLive,
         {{0, "{micv\x05}"}, {0, "{save}"}, {6000, ""}},
         {"live good {micv", "done store"}},
        {"timers 2 and 3, the store answered, the live command never",
         storeThenLive,
         {{0, "{save}"}, {5500, ""}},
         {"done store", "failed live: no reply", "open COM1", "worker", "done open"}},
        {"timers 2 and 3, the live command answered, the store never",
         storeThenLive,
         {{0, "{micv\x05}"}, {6000, ""}},
         {"live good {micv", "failed store: no reply"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.OnPortLost();
        session.Open();
        session.Read();
        session.OnBytes(GoodRead());
        loop.Advance(20);
        c.start(session);
        Take();
        for (const Step& step : c.steps) {
            loop.Advance(step.afterMs);
            session.OnBytes(step.bytes);
        }
        EXPECT_EQ(Take(), c.events);
        EXPECT_FALSE(session.State().Busy());
        EXPECT_FALSE(loop.IsTimerRunning(kLiveTimer));
    }
}

// A link driven by the loop the session lives on: its open ends later on
// that loop, and its bytes and reports are taken as they come, with nothing
// posted and nothing waited for.
class OnLoopLink : public ::testing::Test {
protected:
    OnLoopLink() { link.onLoop = true; }
    Calls Take() { return std::exchange(link.calls, {}); }
    void Deliver(std::string_view bytes) {
        link.owner->OnLinkData(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0, {});
    }

    ManualSessionLoop loop;
    test::RecordingLink::Script link;
    EventLog log{link.calls};
};

TEST_F(OnLoopLink, OpensLaterAndTakesBytesAndReportsAtOnce) {
    DeviceSession session(loop, log, SessionPolicy::CommandLine(1000),
                          std::make_unique<test::RecordingLink>(link));
    ASSERT_TRUE(session.Open());
    EXPECT_EQ(Take(), (Calls{"open async COM1"}));
    EXPECT_EQ(session.State().running, Exchange::Open);
    EXPECT_FALSE(session.Read()) << "the open is under way";
    link.done(LinkOpenError{});
    EXPECT_EQ(Take(), (Calls{"worker", "done open"}));
    EXPECT_TRUE(session.State().portOpen);

    session.Read();
    Take();
    Deliver("{read" + std::string(97, '\x02') + "}");
    EXPECT_EQ(Take(), (Calls{"done read", "block read"}));
    link.sink->Report({LinkProblemKind::Read, EIO, "port trouble", "/dev/ttyUSB0", 1});
    EXPECT_EQ(Take(), (Calls{"problem port trouble"}));
    link.owner->OnLinkMessage(WM_LINK_LOST, 0, 0, {});
    EXPECT_EQ(Take(), (Calls{"close", "lost"}));
    EXPECT_EQ(loop.RunPosted(), 0) << "nothing went through the loop's queue";

    // An open that fails is told when its result comes.
    session.Open();
    LinkOpenError missing;
    missing.status = SerialStatus::NotFound;
    link.done(missing);
    EXPECT_EQ(Take(), (Calls{"open async COM1", "failed open: open failed"}));
}

TEST_F(OnLoopLink, AResultAfterTheSessionIsGoneIsDropped) {
    {
        DeviceSession session(loop, log, SessionPolicy::Window(),
                              std::make_unique<test::RecordingLink>(link));
        session.Open();
    }
    Take();
    link.done(LinkOpenError{});
    EXPECT_TRUE(Take().empty());
}

// The link hands over what one read returned. However the device's bytes are
// cut into reads, the session judges the same replies the same way: a "}"
// inside a chunk completes a reply where it stands, the rest of the chunk
// starts the next.
// The command line's policy on a slow device: a command sent twice is
// answered twice, and the second answer comes after its exchange has ended.
class SlowDevice : public ::testing::Test {
protected:
    SlowDevice()
        : session(loop, log, SessionPolicy::CommandLine(1000),
                  std::make_unique<test::RecordingLink>(link)) {
        session.Open();
        link.calls.clear();
    }
    Calls Take() { return std::exchange(link.calls, {}); }

    ManualSessionLoop loop;
    test::RecordingLink::Script link;
    EventLog log{link.calls};
    DeviceSession session;
};

TEST_F(SlowDevice, AReplyToAnEarlierCommandIsNotTheAnswerToTheNext) {
    const std::string reply = "{read" + std::string(97, '\x01') + "}";
    session.Read();
    loop.Advance(1000); // no reply yet: sent again
    EXPECT_EQ(Take(), (Calls{"worker", "write {read}", "write {read}"}));
    loop.Advance(500);
    session.OnBytes(reply); // the answer to the first
    EXPECT_EQ(Take(), (Calls{"done read", "block read"}));
    EXPECT_TRUE(session.OwesReplies());
    EXPECT_EQ(session.OwedUntilMs(), 1000 + 2000);

    // The next exchange goes out before the second answer comes.
    session.Read();
    loop.Advance(500);
    session.OnBytes(reply);
    EXPECT_EQ(Take(), (Calls{"worker", "write {read}"})) << "the earlier command's answer";
    session.OnBytes(reply);
    EXPECT_EQ(Take(), (Calls{"done read", "block read"}));
    EXPECT_FALSE(session.OwesReplies());

    // A live command of the same head after a store sent twice: the store's
    // second answer is not the live command's.
    session.Store();
    loop.Advance(1000);
    session.OnBytes("{save}");
    EXPECT_EQ(Take(), (Calls{"worker", "write {save}", "write {save}", "done store"}));
    session.SendLive(Sender::Remote, "{save", 5); // no such key; same head on purpose
    session.OnBytes("{save}");
    EXPECT_TRUE(loop.IsTimerRunning(kLiveTimer)) << "still waiting for its own answer";
    session.OnBytes("{save}");
    EXPECT_FALSE(loop.IsTimerRunning(kLiveTimer));

    // A reply owed that never comes is forgotten once it could not be in time.
    session.Read();
    loop.Advance(1000);
    session.OnBytes(reply);
    Take();
    EXPECT_TRUE(session.OwesReplies());
    loop.Advance(2001);
    EXPECT_FALSE(session.OwesReplies());
    session.Read();
    session.OnBytes(reply);
    EXPECT_EQ(Take(), (Calls{"worker", "write {read}", "done read", "block read"}));
}

// One at a time: a change waits for the answer to the one before, and a
// parameter changed again while it waits goes once, with its newest value;
// each change's completion hears how it ended, and the block takes a byte
// only once the device confirmed it.
TEST_F(SlowDevice, LiveChangesWaitTheirTurnAndMergePerParameter) {
    const std::size_t mic = FieldOffset(Field::MicVolume);
    const std::size_t music = FieldOffset(Field::MusicVolume);
    const std::uint8_t micBefore = session.Block()[mic];
    Calls outcomes;
    const auto send = [&](std::size_t offset, std::uint8_t byte, std::string name) {
        session.SendLive(Sender::Remote, offset, byte, [&, name](const LiveOutcome& o) {
            outcomes.push_back(name + (o.kind == LiveOutcome::Kind::Good ? " good" : " failed") +
                               (o.own ? "" : " (newer)"));
        });
    };
    const auto reply = [&](std::size_t offset, std::uint8_t byte) {
        const FieldAt at = FieldAtOffset(offset);
        return LiveCommand(LiveKey(at.field, at.index), LiveValue(at.field, byte));
    };
    send(mic, 10, "mic 10");
    send(mic, 20, "mic 20");
    send(music, 5, "music 5");
    send(mic, 30, "mic 30");
    EXPECT_EQ(Take(), (Calls{"write " + reply(mic, 10)}));
    EXPECT_EQ(session.Block()[mic], micBefore) << "not confirmed yet";
    EXPECT_EQ(session.QueuedLive(), 2u);
    loop.Advance(50);
    session.OnBytes(reply(mic, 10));
    EXPECT_EQ(session.Block()[mic], 10);
    EXPECT_EQ(Take(), (Calls{"live good {micv", "write " + reply(mic, 30)}));
    session.OnBytes(reply(mic, 30));
    loop.Advance(10);
    EXPECT_EQ(Take(), (Calls{"live good {micv", "write " + reply(music, 5)}));
    session.OnBytes("{err}"); // noise to this policy: the wait goes on
    loop.Advance(2000);
    EXPECT_EQ(Take(), (Calls{"write " + reply(music, 5), "failed live: bad reply"}));
    EXPECT_EQ(outcomes,
              (Calls{"mic 10 good", "mic 20 good (newer)", "mic 30 good", "music 5 failed"}));
    EXPECT_EQ(session.Block()[mic], 30);
    EXPECT_NE(session.Block()[music], 5);
}

// A device that answers in a little less than the time-out: its read reply
// (103 bytes, about 110 ms on the line) is still coming when the command goes
// again. The first reply is the answer, tail and all; the second, owed by the
// resend, is no answer to anything.
TEST_F(SlowDevice, AReplyStraddlingTheTimeOutIsTheAnswer) {
    const std::string reply = "{read" + std::string(97, '\x03') + "}";
    session.Read();
    loop.Advance(900);
    session.OnBytes(reply.substr(0, 60));
    loop.Advance(100);
    EXPECT_EQ(Take(), (Calls{"worker", "write {read}", "write {read}"}));
    session.OnBytes(reply.substr(60, 30));
    loop.Advance(10);
    session.OnBytes(reply.substr(90));
    EXPECT_EQ(Take(), (Calls{"done read", "block read"}));
    loop.Advance(790);
    session.OnBytes(reply.substr(0, 60));
    loop.Advance(200);
    session.OnBytes(reply.substr(60));
    loop.Advance(3000);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(session.Block()[0], 3);
}

class ChunkedDelivery : public SessionTest {
protected:
    // The bytes through the link's own hand-over, from a thread of their own
    // as the worker sends them, each chunk waited for.
    void Deliver(const std::vector<std::string>& chunks) {
        std::atomic<bool> done = false;
        std::thread worker([&] {
            std::stop_source stop;
            for (const std::string& chunk : chunks) {
                link.owner->OnLinkData(
                    std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()), 0,
                    stop.get_token());
            }
            done = true;
        });
        while (!done) {
            loop.RunUntil([&] { return done.load(); }, std::chrono::milliseconds(5));
        }
        worker.join();
        loop.RunPosted();
    }
};

TEST_F(ChunkedDelivery, EveryCuttingOfTheStreamGivesTheSameJudgements) {
    std::string block(97, '\x07');
    block[20] = '}'; // a "}" among the block bytes completes a short reply first
    block[40] = '\0';
    // Noise with a "}", the read reply, the store's wrong then right replies,
    // a live reply, and the start of a reply that never ends.
    const std::string stream = "x}" + ("{read" + block + "}") + "{savX}{save}" + "{micvq}" + "{ab";
    struct Outcome {
        Calls events;
        ParameterBlock block;
        std::string replyText;
        bool replyComplete;
        bool operator==(const Outcome&) const = default;
    };
    const auto run = [this](const std::vector<std::string>& chunks) {
        DeviceSession& s = session;
        s.OnPortLost();
        s.Open();
        s.Read();
        Take();
        // The exchanges the stream answers, started before their bytes come.
        std::vector<std::string> rest = chunks;
        Deliver(rest);
        return Outcome{Take(), s.Block(), s.Protocol().replyText, s.Protocol().replyComplete};
    };
    // The reference: each reply delivered whole, one exchange at a time.
    const auto reference = [this, &block]() {
        session.OnPortLost();
        session.Open();
        session.Read();
        Take();
        Deliver({"x}", "{read" + block + "}", "{savX}{save}", "{micvq}", "{ab"});
        return Outcome{Take(), session.Block(), session.Protocol().replyText,
                       session.Protocol().replyComplete};
    }();
    EXPECT_EQ(reference.events, (Calls{"done read", "block read"}));
    EXPECT_EQ(reference.replyText, "{ab");
    EXPECT_EQ(reference.block[20], '}');

    std::vector<std::vector<std::string>> cuttings;
    for (std::size_t at = 1; at < stream.size(); ++at) {
        cuttings.push_back({stream.substr(0, at), stream.substr(at)});
    }
    std::vector<std::string> bytes;
    for (const char c : stream) {
        bytes.emplace_back(1, c);
    }
    cuttings.push_back(bytes);
    std::mt19937 random(11);
    for (int i = 0; i < 100; ++i) {
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 40)(random);
            chunks.push_back(stream.substr(at, n));
            at += n;
        }
        cuttings.push_back(chunks);
    }
    for (const auto& chunks : cuttings) {
        const Outcome outcome = run(chunks);
        ASSERT_EQ(outcome, reference) << chunks.size() << " chunks, first " << chunks[0].size();
    }
}

// With a store and a live command waiting too, every cutting takes the same
// replies in the same order, and a wrong reply is left for the tick.
TEST_F(ChunkedDelivery, RepliesToSeveralExchangesInOneStream) {
    const std::string read = "{read" + std::string(97, '\x05') + "}";
    const std::string later = "{savX}{save}{micvq}";
    const auto run = [&](const std::vector<std::string>& chunks) {
        session.OnPortLost();
        session.Open();
        session.Read();
        Deliver({read});
        session.Store();
        Take();
        Deliver(chunks);
        Calls events = Take();
        loop.Advance(10); // the send path's pause
        session.SendLive(Sender::MainPanel, "{micv", 3);
        Deliver({"{micvq}"});
        for (const std::string& line : Take()) {
            events.push_back(line);
        }
        return events;
    };
    const Calls reference = run({later});
    EXPECT_EQ(reference, (Calls{"done store", "write {micv\x03}", "live good {micv"}));
    for (std::size_t at = 1; at < later.size(); ++at) {
        EXPECT_EQ(run({later.substr(0, at), later.substr(at)}), reference) << at;
    }
}

} // namespace
} // namespace melvaro
