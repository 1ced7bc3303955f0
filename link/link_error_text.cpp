/*
 * Builds the error-box text for a link problem. LinkOperationName picks which operation the box
 * names for each problem kind. FormatLinkError joins a fixed head, that name, the system's text
 * and a port line. Before joining, it shortens the system text at a UTF-8 boundary so the result
 * stays within kLinkErrorTextLimit - 1 bytes.
 */
#include "link_error_text.h"

namespace melvaro {

namespace {

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence:
// localised system texts are multi-byte.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
    // A text that already fits comes back whole, including one exactly `limit` bytes long.
    if (text.size() <= limit) {
        return text;
    }
    // Steps back over continuation bytes (10xxxxxx) so the cut falls before a lead byte. Example:
    // with limit 511 and a 3-byte character starting at byte 510, text[511] is a continuation
    // byte, so the cut moves to 510 and 510 bytes are kept.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

} // namespace

std::string_view LinkOperationName(LinkProblemKind kind) {
    switch (kind) {
    case LinkProblemKind::OpenDenied:
        return link_operation::kCreateFile;
    case LinkProblemKind::ReadSettings:
        return link_operation::kGetCommState;
    case LinkProblemKind::BuildSettings:
        return link_operation::kBuildCommDcb;
    case LinkProblemKind::ApplySettings:
        return link_operation::kSetCommState;
    case LinkProblemKind::Wait:
        return link_operation::kWaitCommEvent;
    case LinkProblemKind::Read:
        return link_operation::kReadFile;
    case LinkProblemKind::Write:
        return link_operation::kWriteFile;
    case LinkProblemKind::WriteWait:
        return link_operation::kWriteFileWait;
    }
    // Reached only for a value outside the enum's named kinds.
    return link_operation::kWaitCommEvent;
}

std::string FormatLinkError(std::string_view operation, std::string_view systemText,
                            int portNumber) {
    constexpr std::string_view kHead = "WARNING:  ";
    constexpr std::string_view kMiddle = " Failed with the following error: \n";
    const std::string tail = "\nPort: " + std::to_string(portNumber) + "\n";
    constexpr std::size_t kRoom = kLinkErrorTextLimit - 1;

    // Operation names are ours and short; cut anyway so the arithmetic holds.
    operation = CutAtCharacter(operation, 64);
    const std::size_t fixed = kHead.size() + operation.size() + kMiddle.size() + tail.size();
    // Example: "ReadFile()" on port 3 gives fixed = 10 + 10 + 35 + 9 = 64, so the system text is
    // cut to 511 - 64 = 447 bytes. If the fixed parts alone fill the room, the system text is
    // dropped entirely.
    systemText = CutAtCharacter(systemText, fixed < kRoom ? kRoom - fixed : 0);

    std::string text;
    text.reserve(fixed + systemText.size());
    text += kHead;
    text += operation;
    text += kMiddle;
    text += systemText;
    text += tail;
    return text;
}

std::string FormatLinkError(const LinkProblem& problem) {
    return FormatLinkError(LinkOperationName(problem.kind), problem.systemText, problem.portNumber);
}

} // namespace melvaro
