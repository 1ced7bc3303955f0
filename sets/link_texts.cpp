/*
 * Puts link failures in words for people: OpenFailureText picks a sentence by the kind of open
 * failure and, for a denied open, adds advice that DeniedAdvice builds from the owner, group and
 * mode that PortAccessOf reads with stat. PrintableReply escapes a reply's bytes so they can be
 * shown.
 */
#include "sets/link_texts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>

namespace melvaro {

std::string OpenFailureText(const std::string& label, const LinkOpenError& error) {
    // The system's message, when there is one, follows the sentence in parentheses; an empty
    // message adds nothing.
    const std::string because = error.message.empty() ? "" : " (" + error.message + ")";
    switch (OpenFailureOf(error)) {
    case OpenFailure::Unreachable:
        return label + ": cannot reach the device" + because;
    case OpenFailure::Missing:
        return label + ": no such port" + because;
    case OpenFailure::Busy:
        return label + ": the port is in use by another program" + because;
    case OpenFailure::Denied:
        // Only a denied open gets advice, and the port's access is looked up here from error.path,
        // so a path stat cannot reach leads to the dialout advice.
        return label + ": no permission to open the port" + because + ". " +
               DeniedAdvice(error.path, PortAccessOf(error.path));
    case OpenFailure::NotATerminal:
        return label + ": not a serial port" + because;
    default:
        return label + ": cannot open the port" + because;
    }
}

std::optional<PortAccess> PortAccessOf(const std::string& path) {
    struct stat facts {};
    // An empty path or a failed stat gives no facts, which DeniedAdvice takes as its dialout case.
    if (path.empty() || ::stat(path.c_str(), &facts) != 0) {
        return std::nullopt;
    }
    PortAccess access;
    const passwd* user = ::getpwuid(facts.st_uid);
    access.owner = user != nullptr ? user->pw_name : std::to_string(facts.st_uid);
    const group* grp = ::getgrgid(facts.st_gid);
    access.group = grp != nullptr ? grp->gr_name : std::to_string(facts.st_gid);
    // Keeps the permission bits (with setuid, setgid and sticky) and drops the file type bits.
    access.mode = facts.st_mode & 07777;
    return access;
}

std::string DeniedAdvice(const std::string& path, const std::optional<PortAccess>& access) {
    // 060 is the group's read and write bits, and the group can open the port only with both: mode
    // 0660 gives 060, mode 0640 gives 040 and fails.
    const bool groupMayOpen = access && (access->mode & 060) == 060;
    if (!access || (access->group == "dialout" && groupMayOpen)) {
        return "Serial ports belong to the group dialout: add yourself with '" +
               std::string(kDialoutCommand) + "' and log in again";
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", access->mode);
    // A group other than dialout that may open: advise joining that group by name.
    if (groupMayOpen) {
        return path + " belongs to " + access->owner + " and the group " + access->group +
               " (mode " + mode + "): add yourself with 'sudo usermod -aG " + access->group +
               " $USER' and log in again";
    }
    // The group lacks read or write, so only the owner is named.
    return path + " belongs to " + access->owner + " and only " + access->owner +
           " may open it (mode " + mode + ")";
}

std::string PrintableReply(std::string_view reply, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < reply.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(reply[i]);
        // A backslash is escaped too, so a literal one never looks like an escape; byte 0x0d
        // becomes \x0d.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    // With the default limit of 24, a 30-byte reply shows its first 24 bytes, then "...".
    if (reply.size() > limit) {
        out += "...";
    }
    return out;
}

} // namespace melvaro
