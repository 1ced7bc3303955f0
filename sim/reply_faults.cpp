#include "reply_faults.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "device/protocol.h"

namespace melvaro::sim {
namespace {

// The first letter after "{" in the other case; a reply whose first character is
// no letter gets "?" there, so its head is wrong all the same.
void SpoilHead(std::string& reply) {
    const std::size_t at = reply.starts_with('{') ? 1 : 0;
    if (at >= reply.size()) {
        return;
    }
    const auto ch = static_cast<unsigned char>(reply[at]);
    if (std::islower(ch)) {
        reply[at] = static_cast<char>(std::toupper(ch));
    } else if (std::isupper(ch)) {
        reply[at] = static_cast<char>(std::tolower(ch));
    } else {
        reply[at] = '?';
    }
}

// Cuts after the first byte, in the middle and before the last byte: the receiver
// gets the opening byte alone, the text torn in two and the closing "}" alone.
std::vector<std::string> Cut(const std::string& text) {
    std::set<std::size_t> cuts;
    for (std::size_t at : {std::size_t{1}, text.size() / 2, text.size() - 1}) {
        if (at > 0 && at < text.size()) {
            cuts.insert(at);
        }
    }
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at : cuts) {
        pieces.push_back(text.substr(from, at - from));
        from = at;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

} // namespace

bool ReplyFaults::Silences(std::string_view frame) const {
    if (options_.silent) {
        return true;
    }
    return std::any_of(options_.silentFor.begin(), options_.silentFor.end(),
                       [frame](const std::string& head) { return frame.starts_with(head); });
}

std::vector<ReplyPiece> ReplyFaults::Shape(std::string_view frame, std::string reply) const {
    if (reply.empty() || Silences(frame)) {
        return {};
    }
    if (options_.shortRead && reply.size() == kReadReplySize &&
        reply.starts_with(Head(command::kRead))) {
        reply.erase(reply.size() - 2, 1); // the last block byte; the "}" still closes it
    }
    if (options_.wrongHead) {
        SpoilHead(reply);
    }
    if (options_.noise) {
        reply.insert(0, kNoise);
    }
    std::vector<ReplyPiece> pieces;
    if (options_.split) {
        std::chrono::milliseconds at = options_.delay;
        for (std::string& piece : Cut(reply)) {
            pieces.push_back({at, std::move(piece)});
            at += kSplitGap;
        }
    } else {
        pieces.push_back({options_.delay, std::move(reply)});
    }
    return pieces;
}

} // namespace melvaro::sim
