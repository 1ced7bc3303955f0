/*
 * Gives the link a default LinkErrorSink that writes each problem to stderr. A permission problem
 * is written as one log line, and any other problem is written as the error box's title followed
 * by its text.
 */
#include "link_error_sink.h"

#include <cstdio>

#include "link/link_error_text.h"
#include "link/link_open_error.h"

namespace melvaro {

namespace {

class StderrSink final : public LinkErrorSink {
public:
    void Report(const LinkProblem& problem) override {
        // OpenDenied is for the log only, so it gets the dialout hint from
        // PermissionDeniedLogLine, not the box text with its operation name.
        if (problem.LogOnly()) {
            std::fprintf(
                stderr, "%s\n",
                PermissionDeniedLogLine(problem.portNumber, problem.path, problem.systemText)
                    .c_str());
            return;
        }
        // FormatLinkError's text already ends in a newline, so none is added after it here.
        std::fprintf(stderr, "%s: %s", std::string(kLinkErrorTitle).c_str(),
                     FormatLinkError(problem).c_str());
    }
};

} // namespace

LinkErrorSink& StderrLinkErrorSink() {
    static StderrSink sink;
    return sink;
}

} // namespace melvaro
