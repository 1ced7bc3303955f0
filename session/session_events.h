#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/link_open_error.h"
#include "link/link_problem.h"
#include "session/device_holdings.h"
#include "session/exchange_state.h"

namespace melvaro {

// Why an exchange failed: the row of the reply timer table (or of the link)
// that ended it. Front ends pick their texts by (exchange, row).
enum class FailRow {
    BadReply,     // complete replies that were not good, past the bad-reply limit
                  // (live: the first one that is not good)
    NoReply,      // silent ticks past the limit (AtReplyEnd: no good reply, resends used)
    Forced,       // close: the device never said goodbye, disconnected anyway
    OpenFailed,   // the port did not open (Exchange::Open; also the re-open after
                  // a silent live reply)
    WriteFailed,  // the link refused the command (port gone, text too long)
    WorkerFailed, // the link's worker thread could not start
};

// Where a new block came from.
enum class BlockSource { Read, File };

struct ExchangeDone {
    Exchange which; // Open, Read, Write, Store, Close
    // Open only: Live when the session re-opened the link by itself after a
    // live reply never came (nothing for the front end to ask); else None.
    Exchange cause = Exchange::None;
};

struct ExchangeFailed {
    Exchange which;
    FailRow row;
    // What the device said to the command: the last complete reply that was
    // not good (AtReplyEnd), or what came since the command went out (empty:
    // nothing came).
    std::string reply{};
    std::string systemText{};        // the system's words (WriteFailed, WorkerFailed)
    LinkOpenError openError{};       // OpenFailed: what the open found (path, status, text)
    Exchange cause = Exchange::None; // as in ExchangeDone
};

struct LiveReply {
    bool good;
    std::string key;     // the key it was judged against
    std::string reply{}; // not good: what the device said since the command went out
};

// How one live change ended, for the front end that sent it with a
// completion (DeviceSession::SendLive with LiveDone).
struct LiveOutcome {
    enum class Kind {
        Good,     // the device answered it: it holds the byte
        BadReply, // the device answered something else
        NoReply,  // no answer came (AtReplyEnd: nor to the resend)
        NotSent,  // the link refused it, or the device is not connected
        Dropped,  // given up unanswered: the port went, or the front end let go
    };
    Kind kind = Kind::Good;
    std::string reply{}; // BadReply: what the device said
    std::size_t offset = 0;
    std::uint8_t before = 0; // Good: the byte the block held until then
    // Good: this change's own byte went out (false: a newer change of the
    // same parameter took its place and was answered).
    bool own = true;
};
using LiveDone = std::function<void(const LiveOutcome&)>;

// Everything a session tells its front end, always on the loop's thread and
// never from inside the front end's own call, except where a call says so.
// Every method has an empty default, so a front end hears only what it uses.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;

    virtual void OnExchangeDone(const ExchangeDone&) {}
    virtual void OnExchangeFailed(const ExchangeFailed&) {}
    virtual void OnLiveReply(const LiveReply&) {}
    virtual void OnBlockReplaced(BlockSource) {}
    // The port went away under a connection or an exchange: every timer is
    // stopped, the link closed, the device no longer connected.
    virtual void OnLinkLost() {}
    // A port operation that failed, or a denied open for the log
    // (LinkProblem::LogOnly): the front end words it.
    virtual void OnLinkProblem(const LinkProblem&) {}
    // After any change of SessionState, with the old and the new.
    virtual void OnStateChanged(const SessionState& /*before*/, const SessionState& /*now*/) {}
    // After any change of which parameters are unconfirmed or unstored (a
    // live command sent or answered, a read, write, store, a file, the end of
    // the connection). Counts are meaningful only while connected.
    virtual void OnHoldingsChanged(const Holdings& /*now*/) {}
};

} // namespace melvaro
