#pragma once

#include <string>

#include "ports/line_setup.h"

namespace melvaro {

// What the link was doing when a port operation failed. Each front end
// words a problem in its own way (the desktop program names the operation
// in its error box, the service gives only the system's reason), so the
// link hands over the facts and no text of its own.
enum class LinkProblemKind {
    OpenDenied,    // the port may not be opened by this user: for the log only
    ReadSettings,  // reading the line settings (tcgetattr)
    BuildSettings, // turning the settings asked for into the line's
    ApplySettings, // applying them, RTS included (tcsetattr, TIOCMBIS, rfc2217)
    Wait,          // waiting for the port: poll() failed, or the port hung up
    Read,          // read()
    Write,         // write()
    WriteWait,     // waiting for room in the output queue
};

// The kind a failed step of setting up a line is.
LinkProblemKind LinkProblemKindOf(LineSetupStep step);

// One problem the link met, as every observer receives it.
struct LinkProblem {
    LinkProblemKind kind = LinkProblemKind::Wait;
    int error = 0;          // errno
    std::string systemText; // the system's text for error
    std::string path;       // the device or network address the port resolved to
    int portNumber = 0;     // n of COMn; 0 for a port named by its path

    // Nothing failed that the user asked for: a line for the log, never a box.
    bool LogOnly() const { return kind == LinkProblemKind::OpenDenied; }
};

} // namespace melvaro
