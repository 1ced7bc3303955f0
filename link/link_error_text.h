#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "link/link_problem.h"

namespace melvaro {

inline constexpr std::string_view kLinkErrorTitle = "Application Error";

// The desktop program's error box for a link problem, which melvaro-ctl
// prints too. Names of the failed operation in the box: our POSIX calls map
// to the closest one: open() to CreateFile(), tcgetattr to GetCommState(),
// building the line settings to BuildCommDCB(), tcsetattr and raising RTS to
// SetCommState(), a failed or hung-up poll() to WaitCommEvent(), read() to
// ReadFile(), write() to WriteFile(), and waiting for room in the output
// queue to the GetOverlappedResults() of WriteFile(). Time-outs and the event
// mask are kept by the link itself and cannot fail.
namespace link_operation {
inline constexpr std::string_view kCreateFile = "CreateFile()";
inline constexpr std::string_view kSetCommTimeouts = "SetCommTimeouts()";
inline constexpr std::string_view kSetCommMask = "SetCommMask()";
inline constexpr std::string_view kGetCommState = "GetCommState()";
inline constexpr std::string_view kBuildCommDcb = "BuildCommDCB()";
inline constexpr std::string_view kSetCommState = "SetCommState()";
inline constexpr std::string_view kWaitCommEvent = "WaitCommEvent()";
inline constexpr std::string_view kReadFile = "ReadFile()";
inline constexpr std::string_view kReadFileWait = "GetOverlappedResults() in ReadFile()";
inline constexpr std::string_view kWriteFile = "WriteFile()";
inline constexpr std::string_view kWriteFileWait = "GetOverlappedResults() in WriteFile()";
} // namespace link_operation

// The operation a kind of problem is named after in the box.
std::string_view LinkOperationName(LinkProblemKind kind);

// The longest error text, terminating 0 included, as the box's fixed buffer had it.
inline constexpr std::size_t kLinkErrorTextLimit = 512;

// "WARNING:  <operation> Failed with the following error: \n<system text>\nPort: <n>\n".
// The system text is cut (at a character boundary) so that the whole text,
// port line included, stays below kLinkErrorTextLimit.
std::string FormatLinkError(std::string_view operation, std::string_view systemText,
                            int portNumber);
// The same for a problem: its operation, system text and port number.
std::string FormatLinkError(const LinkProblem& problem);

} // namespace melvaro
