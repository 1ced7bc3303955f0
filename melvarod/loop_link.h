#pragma once

#include <memory>

#include "session/session_link.h"

namespace boost::asio {
class io_context;
}

namespace melvaro::venue {

// A room's link driven by the service's own loop instead of a worker thread
// per port: a tty is watched as an asio descriptor on the descriptor the
// ports library opened and set up (9600 8N2, RTS on, locked), tcp:// and
// rfc2217:// are resolved, connected and negotiated with asio, within the
// same 2 s as the program's link. However many rooms, the ports cost no
// thread (a name look-up borrows asio's one resolver thread).
//
// Everything is called on the loop's thread and everything comes back on it:
// the open's result, the bytes of each read (LinkOwner::OnLinkData), the loss
// of the port (WM_LINK_LOST, once, after its problem) and the problems
// (LinkErrorSink), each with its kind, errno, system text, path and port.
// None of it is ever called from inside a call into the link.
//
// The write rule is the program's link's: a newer text replaces one not yet
// sent, a text that has started going out is finished, and input still
// waiting when a text goes out is no answer to it and is thrown away.
//
// Close never waits. A text still queued goes out afterwards, then a network
// connection is ended cleanly (our side first, the server's awaited for a
// moment) and the port closed; what is left of the port lives on in its own
// handlers until then, without its owner and sink.
std::unique_ptr<SessionLink> MakeLoopLink(boost::asio::io_context& io);

} // namespace melvaro::venue
