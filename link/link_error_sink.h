#pragma once

#include "link/link_problem.h"

namespace melvaro {

// Where the link's problems go. The link's caller plugs in its own sink and
// words each problem as its users read it; without one they go to stderr.
class LinkErrorSink {
public:
    virtual ~LinkErrorSink() = default;

    // Called on the worker thread or on the thread inside Open. It must not
    // wait for the caller's thread: that thread may itself be waiting for the
    // worker to stop.
    virtual void Report(const LinkProblem& problem) = 0;
};

// The default sink: the desktop program's box text (or log line) on stderr.
// Has no state, so it is safe to use from destructors of other globals at exit.
LinkErrorSink& StderrLinkErrorSink();

} // namespace melvaro
