#include "link_error_sink.h"

#include <cstdio>

namespace melvaro {

namespace {

class StderrSink final : public LinkErrorSink {
public:
    void ShowError(const std::string& text, const std::string& title) override {
        std::fprintf(stderr, "%s: %s", title.c_str(), text.c_str());
    }
};

} // namespace

void LinkErrorSink::Log(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

LinkErrorSink& StderrLinkErrorSink() {
    static StderrSink sink;
    return sink;
}

} // namespace melvaro
