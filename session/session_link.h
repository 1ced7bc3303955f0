#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/link_error_sink.h"
#include "link/link_open_error.h"
#include "link/link_owner.h"

namespace melvaro {

// The session's link: one port (a tty, a by-id path, COMn, tcp://,
// rfc2217://) with its worker. Production is CComPort (MakeSerialLink);
// tests plug in a recorder.
class SessionLink {
public:
    virtual ~SessionLink() = default;

    // True when Open may take long (a network port: name look-up, connect,
    // greeting, up to 2 s). Such an open runs on a thread of its own.
    virtual bool OpensSlowly(const std::string& port) const = 0;

    // Stops a running worker and opens (or re-opens) the port, 9600 8N2, RTS
    // on, the session's buffer size. Bytes go to `owner` (in chunks, one per
    // read), failures the link meets later to `sink`. Any one thread; the
    // session calls nothing else of the link while an Open runs.
    virtual LinkOpenError Open(const std::string& port, LinkOwner& owner, LinkErrorSink& sink) = 0;
    // A link that opens without blocking anyone (the venue's links, driven by
    // the service's own loop): starts the open and returns true; `done` comes
    // later on the session loop's thread with the result. False: the link
    // cannot, and the session uses Open (on a thread of its own when
    // OpensSlowly).
    virtual bool OpenAsync(const std::string& /*port*/, LinkOwner& /*owner*/,
                           LinkErrorSink& /*sink*/, std::function<void(LinkOpenError)> /*done*/) {
        return false;
    }
    // True when the link calls its owner and sink on the session loop's own
    // thread: the session takes bytes and reports at once instead of handing
    // them over to the loop and waiting for them to be taken (which would
    // wait for itself).
    virtual bool DeliversOnLoop() const { return false; }
    virtual bool StartWorker() = 0;
    // False, with nothing queued, when the port is not open or gone.
    virtual bool WriteText(std::string_view text) = 0;
    // Stops the worker, sends a text still queued, closes the port.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

// The serial and network link of the program (CComPort).
std::unique_ptr<SessionLink> MakeSerialLink();

} // namespace melvaro
