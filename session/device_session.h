#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/live_sender.h"
#include "device/parameter_block.h"
#include "device/protocol_state.h"
#include "device/selectors.h"
#include "session/device_holdings.h"
#include "session/exchange_state.h"
#include "session/live_control.h"
#include "session/reply_timers.h"
#include "session/session_events.h"
#include "session/session_link.h"
#include "session/session_loop.h"
#include "session/session_policy.h"

namespace melvaro {

// The one conversation with one device over one link. It owns what the
// device holds as this program knows it (the parameter block), the protocol
// state (last command, reply being assembled), the selectors, the paced
// live send path and the exchange state; nothing of it is process-wide, so
// one process holds as many sessions as it has devices.
//
// How a front end drives it:
//   1. Make a SessionLoop for it (session_loop.h) and an observer
//      (session_events.h), pick a policy (session_policy.h), then
//      DeviceSession session(loop, observer, policy). All calls are made on
//      the loop's thread; all events come on it.
//   2. SetPort("COM3" | "/dev/ttyUSB0" | "tcp://host:port" | ...), Open().
//      A local port opens at once and the result is told before Open
//      returns; a network port opens on a thread of its own and the result
//      arrives through the loop later (the caller never waits). Either way:
//      OnExchangeDone{Open} or OnExchangeFailed{Open, OpenFailed}.
//   3. Read() or Write() (they start the link's worker), later Store(),
//      Disconnect(). Each returns false when another exchange runs.
//      Outcomes: OnExchangeDone / OnExchangeFailed, the block after a good
//      read as OnBlockReplaced(Read), and OnStateChanged around all of it.
//   4. Panels change Block() and call SendLive (LiveControl); the replies
//      come as OnLiveReply. A front end that lists only what the device
//      confirmed sends each change with its completion instead (SendLive
//      with LiveDone): the block takes the byte when the device answers.
//   Every exchange, bulk or live, is one entry of the session's queue: its
//   command, its timing rule (the window's reply timer table, or judging at
//   the reply's end with a time-out and resends) and who hears its outcome.
//   A reply is matched only to the entry it answers.
//   4a. What the device holds beside the block: CurrentHoldings() and
//      OnHoldingsChanged (per parameter unconfirmed and unstored, and their
//      counts). The window shows them in the status strip and on the panel;
//      the venue service is to carry them in each room ("unconfirmed" and
//      "unstored" counts, per parameter "confirmed" and "stored") and send
//      them on the live socket as the event comes.
//   5. At the end, Farewell() ("{exit}" to a connected device, no reply
//      awaited), then destroy the session (the link sends what is queued,
//      stops its worker and closes).
//   The window: app/ (status strip, boxes, panel refresh from the events);
//   melvaro-ctl: a blocking loop run until the exchange's event, with
//   SessionPolicy::CommandLine; the venue service: one asio loop per session.
class DeviceSession final : public LiveControl {
public:
    DeviceSession(SessionLoop& loop, SessionObserver& observer,
                  SessionPolicy policy = SessionPolicy::Window(),
                  std::unique_ptr<SessionLink> link = MakeSerialLink());
    ~DeviceSession() override;
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // The port the next Open opens; "COM1" until set.
    void SetPort(std::string port);
    const std::string& Port() const { return port_; }

    // Opens or re-opens the port (see 2. above). No worker runs afterwards
    // until an exchange starts. False (and nothing happens) while another
    // exchange runs.
    bool Open();

    // The bulk exchanges. Read and Write start a fresh count and forget any
    // reply left over from before; Store and Disconnect keep the count.
    bool Read();
    bool Write(); // the block, encoded, as one bulk write
    // Writes `block` instead; the session's block becomes it once the device
    // answered (a front end that lists what the device holds).
    bool Write(const ParameterBlock& block);
    bool Store();
    bool Disconnect();
    // Lets go of the port while no exchange runs (the window holds no port
    // while it is not connected, so other programs may have it); the next
    // Open opens it again. The device counts as not connected afterwards and
    // is told nothing. False (and nothing happens) while an exchange runs.
    bool Close();

    // LiveControl
    void SendLive(Sender sender, std::string_view key, std::uint8_t value) override;
    ParameterBlock& Block() override { return block_; }
    Selectors& CurrentSelectors() override { return selectors_; }
    std::size_t QueuedLive() const override;

    // A live change for a front end that lists what the device holds (the
    // venue service): the block is left as it is until the device confirms
    // `byte` at `offset`, then holds it; `done` hears the outcome once.
    // While one-at-a-time policies wait, a newer change of the same
    // parameter takes the older one's place (both hear its outcome).
    void SendLive(Sender sender, std::size_t offset, std::uint8_t byte, LiveDone done);
    // Live changes not yet answered are given up (their `done` hears
    // LiveOutcome::Dropped); what went out stays unknown in the holdings.
    void DropLive();

    // What the device holds beside the block (see device_holdings.h).
    Holdings CurrentHoldings() const { return holdings_.Compare(block_); }
    // Sends each unconfirmed parameter again as its live command, paced as
    // `sender`'s; the number of commands queued (none while live commands
    // may not go out).
    int ResendUnconfirmed(Sender sender = Sender::MainPanel);
    // Tells OnHoldingsChanged when the holdings differ from those last told
    // (a front end that changed the block without a live command calls it).
    void Retell();

    // A set loaded from a file replaces the block (OnBlockReplaced(File)).
    void ReplaceBlock(const ParameterBlock& block);

    // The program ends: live changes still waiting for their pause go at once,
    // then "{exit}" to a connected device without waiting for its reply.
    void Farewell();

    const ParameterBlock& Block() const { return block_; }
    SessionState State() const;
    bool Connected() const { return protocol_.deviceConnected; }
    const ProtocolState& Protocol() const { return protocol_; }
    // The one count of the four reply timers (tests set it to start a table
    // row from a count left by an earlier exchange).
    int RetryCount() const { return retryCount_; }
    void SetRetryCount(int count) { retryCount_ = count; }
    const SessionPolicy& Policy() const { return policy_; }

    // AtReplyEnd: a command sent again owes the line a second reply, which
    // may come after its exchange has ended (a slow device answers both).
    // Such a reply is no answer to a later command and is not judged; the
    // session forgets a reply owed once it could no longer be in time for its
    // own exchange. A front end about to let go of the port waits until
    // nothing is owed (or the time below), so the next program on the line
    // does not take the reply for its own.
    bool OwesReplies() const;
    // AtReplyEnd: the command being waited for is not sent again; its
    // exchange ends with the wait under way (the front end is stopping).
    void SendNoMore() { sendNoMore_ = true; }
    // When the last reply owed can no longer come in time (loop time, ms);
    // meaningful only while OwesReplies().
    std::int64_t OwedUntilMs() const;

    // Bytes from the link, as one read() returned them, on the loop's thread
    // (the link's delivery calls it; tests call it directly). Assembly is byte
    // by byte: a "}" inside the chunk completes a reply where it stands.
    void OnBytes(std::string_view chunk);
    // The loop's timer handler.
    void OnTimer(int id);
    // The link reported its port gone.
    void OnPortLost();

private:
    class LinkEnd; // the link's owner and error sink: hands over to the loop
    class TimingRule;
    class TableRule;
    class ReplyEndRule;

    // One exchange of the queue: a command, how its reply is waited for and
    // judged, and who hears the outcome. Bulk exchanges and live commands
    // alike; a reply is matched only to the entry it answers.
    struct Entry {
        std::uint64_t number = 0;
        Exchange which = Exchange::None; // Read, Write, Store, Close or Live
        std::string command;             // the text written
        std::string key;                 // live: the key its reply's head is compared with
        int timerId = 0;
        SenderTiming timing{}; // live: the sender's pause and reply period
        // Live: the parameter and the byte the device holds after a good
        // reply (none for a command that sets no parameter, such as the
        // effect choice).
        std::optional<std::size_t> offset;
        std::uint8_t byte = 0;
        bool setsBlock = false;              // the block takes the byte at the good reply
        std::vector<LiveDone> done;          // live, front ends that list what the device holds
        std::optional<ParameterBlock> block; // write: the block it carries
        bool sent = false;
        int sends = 0;
        // The last complete reply that was not good (AtReplyEnd).
        std::string lastBad;
    };

    // Exchanges
    void StartBulk(Exchange which, std::string command, int timerId,
                   std::optional<ParameterBlock> block = std::nullopt, bool setsBlock = false);
    bool Write(const ParameterBlock& block, bool setsBlock);
    bool SendEntry(Entry& entry);
    void OnReplyComplete();
    bool JudgeLive(const std::string& reply);
    void ReadGood(Entry& entry);
    void BulkGood(Entry& entry);
    void CloseGood();
    void EndBulk(Exchange which, FailRow row, std::string reply);
    void Fail(Exchange which, FailRow row);
    void Disconnected();
    bool WriteOrFail(Exchange which, std::string_view text);
    bool StartWorkerOrFail(Exchange which);

    // The queue
    Entry* Bulk();
    Entry* NewestLive();
    Entry* OldestSent();
    Entry* OldestUnansweredLive();
    Entry Remove(const Entry& entry);
    void Enqueue(Entry entry);
    // The good reply to a live command.
    void Credit(Entry& entry);
    // Tells an ended live command's requests how it ended.
    static void Finish(Entry entry, LiveOutcome outcome);
    // Ends the live commands on the line up to and including `upTo` (all
    // when null) unanswered; the device may hold either value of each.
    void EndUnansweredLive(const Entry* upTo, LiveOutcome::Kind kind, const std::string& reply);
    bool LineFree() const;

    // Opening
    void OpenNow(Exchange cause);
    void FinishOpen(const LinkOpenError& result, Exchange cause, const SessionState& before);

    // Live send path
    void Pump();
    void DropWaiting();    // the live changes not yet sent
    void SendWaitingNow(); // the pause given up: the program or the connection ends
    void ForgetDevice();

    // Events
    void Changed(const SessionState& before);

    SessionLoop& loop_;
    SessionObserver& observer_;
    SessionPolicy policy_;
    std::unique_ptr<TimingRule> rule_;
    std::unique_ptr<SessionLink> link_;
    std::unique_ptr<LinkEnd> linkEnd_;
    // Opens a network port off the loop's thread; joined before the next open
    // and by the destructor.
    std::thread opener_;
    // Lets tasks posted to the loop find out that the session is gone.
    std::shared_ptr<DeviceSession*> self_;

    std::string port_ = "COM1";
    ParameterBlock block_{};
    Selectors selectors_;
    ProtocolState protocol_;
    int retryCount_ = 0;
    bool portOpen_ = false;
    Exchange running_ = Exchange::None;
    bool sendNoMore_ = false;
    // What the device said since the last command went out, assembled as the
    // reply is (the reply text itself may still hold an earlier reply): the
    // cause a front end gives for a failed exchange.
    std::string heard_;

    // Every exchange under way or waiting, in the order they go out.
    std::deque<Entry> queue_;
    std::uint64_t entryNo_ = 0;
    // AtReplyEnd: every send whose reply has not come, oldest first, by its
    // entry (a resend owes a second reply); the device answers in order. An
    // entry that has ended leaves its sends here until their replies come or
    // could no longer be in time.
    struct Owed {
        std::string head;
        std::uint64_t entry;
        std::int64_t sentMs;
    };
    std::deque<Owed> owed_;
    std::int64_t Patience() const;
    void Sent(const Entry& entry);
    // True when a complete reply answers a send of an entry that has ended
    // (and is to be left unjudged); takes the sends it answers off the list.
    bool AnswersAnEndedEntry(std::string_view reply);
    // A reply that is no good answer answered `entry`'s oldest send.
    void Answered(std::uint64_t entry);

    DeviceHoldings holdings_;
    Holdings told_{};
    bool toldOnce_ = false;
    bool wroteLiveBefore_ = false;
    std::int64_t lastLiveWriteMs_ = 0;
};

} // namespace melvaro
