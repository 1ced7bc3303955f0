/*
 * Turns melvaro-sim's argument list into SimOptions, reading each option either as "--name=value"
 * or as a name followed by a separate value argument. Flags reject any value, valued options
 * reject empty ones, and list options go through SplitHeads into frame heads. Parsing stops at the
 * first mistake with a message in `error`. Usage holds the help text shown for --help.
 */
#include "sim_options.h"

#include <charconv>

namespace melvaro::sim {
namespace {

// Longest reply delay accepted: the program gives up on any reply after a second,
// so a minute covers every test and demo while catching a mistyped number.
constexpr long kMaxDelayMs = 60'000;

// Splits a comma list into heads, skipping empty items and adding a missing "{". E.g.
// "read,,{chao," gives "{read" (from 0, comma 4), nothing for the empty item at 5, "{chao" (from
// 6, comma 11), then nothing for the empty tail at 12; an empty list gives no heads at all.
std::vector<std::string> SplitHeads(const std::string& list) {
    std::vector<std::string> heads;
    std::size_t from = 0;
    // The "<=" lets the text after the last comma, or a list with no comma, be read as one more
    // item.
    while (from <= list.size()) {
        std::size_t comma = list.find(',', from);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        std::string head = list.substr(from, comma - from);
        if (!head.empty()) {
            // Heads may be given without their "{": "read,chao".
            if (head.front() != '{') {
                head.insert(0, 1, '{');
            }
            heads.push_back(std::move(head));
        }
        from = comma + 1;
    }
    return heads;
}

} // namespace

std::optional<SimOptions> SimOptions::Parse(const std::vector<std::string>& args,
                                            std::string& error) {
    SimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only arguments beginning with "--" are split at "=", so "-h=x" stays whole and is
        // reported as an unknown option.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Takes the inline value if there is one, otherwise consumes the next argument by
        // advancing i, so the loop does not read it again as an option.
        auto value = [&](std::string& into) {
            if (inlineValue) {
                into = *inlineValue;
            } else if (i + 1 < args.size()) {
                into = args[++i];
            } else {
                error = "option " + name + " needs a value";
                return false;
            }
            // Rejects both "--link=" and an empty separate argument.
            if (into.empty()) {
                error = "option " + name + " needs a non-empty value";
                return false;
            }
            return true;
        };
        // A flag given twice just sets true again; a valued option given twice keeps the last
        // value.
        auto flag = [&](bool& into) {
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            into = true;
            return true;
        };

        bool ok = true;
        if (name == "--help" || name == "-h") {
            ok = flag(options.help);
        } else if (name == "--link") {
            ok = value(options.linkPath);
        } else if (name == "--load") {
            ok = value(options.loadFile);
        } else if (name == "--store") {
            ok = value(options.storeFile);
        } else if (name == "--log") {
            ok = value(options.logFile);
        } else if (name == "--pace") {
            ok = flag(options.pace);
        } else if (name == "--silent") {
            ok = flag(options.faults.silent);
        } else if (name == "--silent-for") {
            std::string list;
            ok = value(list);
            if (ok) {
                // A repeated --silent-for replaces the earlier list rather than adding to it.
                options.faults.silentFor = SplitHeads(list);
                if (options.faults.silentFor.empty()) {
                    error = "option --silent-for needs at least one head, e.g. {read,{chao";
                    ok = false;
                }
            }
        } else if (name == "--refuse-once") {
            std::string list;
            ok = value(list);
            if (ok) {
                options.faults.refuseOnce = SplitHeads(list);
                if (options.faults.refuseOnce.empty()) {
                    error = "option --refuse-once needs at least one head, e.g. {micv";
                    ok = false;
                }
            }
        } else if (name == "--wrong-head") {
            ok = flag(options.faults.wrongHead);
        } else if (name == "--delay") {
            std::string text;
            ok = value(text);
            // -1 never survives: it is only kept when from_chars succeeds and passes the range
            // check.
            long ms = -1;
            if (ok) {
                const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
                // The end check rejects trailing text such as "5ms"; from_chars also refuses a
                // leading "+" or space, and a number too large for long sets ec. E.g. "250" gives
                // 250 ms, "60001" and "-3" are refused.
                if (ec != std::errc{} || end != text.data() + text.size() || ms < 0 ||
                    ms > kMaxDelayMs) {
                    error = "option --delay needs milliseconds from 0 to " +
                            std::to_string(kMaxDelayMs) + ", not '" + text + "'";
                    ok = false;
                } else {
                    options.faults.delay = std::chrono::milliseconds(ms);
                }
            }
        } else if (name == "--noise") {
            ok = flag(options.faults.noise);
        } else if (name == "--split") {
            ok = flag(options.faults.split);
        } else if (name == "--short-read") {
            ok = flag(options.faults.shortRead);
        } else {
            // Anything starting with "-", even "-" alone, is an unknown option; any other word is
            // an unexpected argument.
            error = name.starts_with("-") ? "unknown option " + name
                                          : "unexpected argument '" + name + "'";
            ok = false;
        }
        if (!ok) {
            // Options parsed before the mistake are discarded with it.
            return std::nullopt;
        }
    }
    // No arguments at all give the defaults: no faults, no pacing, no files.
    return options;
}

std::string SimOptions::Usage() {
    // The raw string is printed as it stands, so its option list has to be kept in step with the
    // names Parse accepts.
    return R"(Usage: melvaro-sim [OPTION]...
Plays the Melvaro pre-amplifier on a pseudo-terminal. The first line on standard
output is the terminal's path: point the program's port at it (for example
MELVARO_COM1=/dev/pts/4). Each frame received is then logged, one line each.

  --link PATH        also make PATH a symbolic link to the terminal (an existing
                     symbolic link there is replaced, any other file is refused);
                     removed at exit
  --load FILE        start with the 97-byte parameter block in FILE
                     (default: the device's factory settings)
  --store FILE       on "{save}", write the block to FILE
  --log FILE         log frames to FILE (appended) instead of standard output
  --pace             take and send bytes at the speed of a 9600 baud line with
                     8 data bits, no parity and 2 stop bits (1.15 ms a byte)

Faults, for tests and demos:
  --silent           never answer
  --silent-for KEYS  do not answer frames beginning with one of KEYS, separated
                     by commas, e.g. {read,{chao
  --refuse-once KEYS refuse the first frame beginning with each of KEYS (not
                     applied, answered "{err}"); later ones are taken
  --wrong-head       answer with the first letter of the head in the other case
  --delay MS         hold each reply back MS milliseconds
  --noise            send junk bytes before each reply's "{"
  --split            send each reply in pieces a few milliseconds apart
  --short-read       answer "{read}" one byte short (102 characters)

  -h, --help         show this help and exit

Ends with exit code 0 on SIGTERM, SIGINT or SIGHUP, or when standard input is
closed (when it is a pipe, socket or terminal; /dev/null or a file is not watched).
Warns on standard error when the line is not set to 9600 baud, 8 data bits, no
parity, 2 stop bits. Exit code 2: wrong options or files; 1: the terminal failed.
)";
}

} // namespace melvaro::sim
