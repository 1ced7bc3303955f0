#pragma once

#include <string>

namespace melvaro {

// Where the link's error boxes and log lines go. The default writes both to
// stderr; the desktop program plugs in its UI services, tests a recorder.
class LinkErrorSink {
public:
    virtual ~LinkErrorSink() = default;

    // An error box without owner window, with the error icon. Called on the
    // worker thread or on the thread inside Open. It must not wait for the
    // window thread: that thread may itself be waiting for the worker to stop.
    virtual void ShowError(const std::string& text, const std::string& title) = 0;

    // A line for the log, never shown in a box (e.g. how to get permission
    // to open a port).
    virtual void Log(const std::string& line);
};

// The default sink: both to stderr. Has no state, so it is safe to use from
// destructors of other globals at exit.
LinkErrorSink& StderrLinkErrorSink();

} // namespace melvaro
