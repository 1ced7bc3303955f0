// melvaro-ctl: the pre-amplifier from the command line.

#include <CLI/CLI.hpp>
#include <boost/json.hpp>

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ctl/device_link.h"
#include "ctl/port_link.h"
#include "ctl/program_settings.h"
#include "ctl/report.h"
#include "ctl/set_files.h"
#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/outside_text.h"
#include "device/parameter_names.h"
#include "device/protocol.h"
#include "device/range_report.h"
#include "ports/port_address.h"
#include "ports/port_resolver.h"
#include "sets/parameter_json.h"
#include "sets/set_text.h"
#include "venue_link/token_file.h"
#include "venue_link/venue_client.h"

using namespace melvaro;
using namespace melvaro::ctl;

namespace {

namespace json = boost::json;

// The process ends with one of these. For diff, kExitFailure also means "the sets differ", and in
// ServeAll kExitInterrupted overrides every per-port outcome once a signal was taken.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;       // the device or a file failed
constexpr int kExitUsage = 2;         // the command line was wrong
constexpr int kExitInterrupted = 130; // SIGINT or SIGTERM, as a shell reports it

// These options are shared by every command and filled by CLI11 before any command runs. ports
// gets COM1 added in main when none was given, and the option's check keeps timeoutMs within 1 to
// 60000.
struct Global {
    std::vector<std::string> ports;
    int timeoutMs = 1000;
    bool json = false;

    // Each link gets this as its reply time-out. Login adds 30 s to it for the venue client.
    std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(timeoutMs); }
};

// Every JSON answer is a single line on standard output, whatever the command or its outcome.
void Print(const json::value& value) {
    std::printf("%s\n", JsonText(value).c_str());
}

// A failure before any device was asked: said once, in the chosen form.
int Fail(const Global& global, int code, const std::string& message) {
    // With --json a failure is an object with ok false on standard output, not on standard error,
    // so a script reads one answer from one stream.
    if (global.json) {
        Print(json::object{{"ok", false}, {"error", message}});
    } else {
        std::fprintf(stderr, "melvaro-ctl: %s\n", message.c_str());
    }
    return code;
}

// read, get and diff with the device take a single port, while write, store and set go through
// ServeAll for any number. With "-p COM1 -p COM2 read" the message names read, and main exits with
// kExitUsage.
bool OnePort(const Global& global, const char* command, std::string& error) {
    if (global.ports.size() != 1) {
        error = std::string(command) + " talks to one device: give one --port";
        return false;
    }
    return true;
}

// Reads the whole set from the device at `port`; with `current`, a venue
// room's set as its service holds it (staff may not read whole sets).
std::optional<ParameterBlock> ReadDevice(const Global& global, const std::string& port,
                                         std::string& error, std::string* label = nullptr,
                                         bool current = false) {
    // MakePortLink chooses the link kind from the port text. The label is taken before Open, so a
    // caller can still name the port when opening fails.
    const std::unique_ptr<PortLink> link = MakePortLink(port, global.Timeout());
    if (label != nullptr) {
        *label = link->Label();
    }
    if (!link->Open(error)) {
        return std::nullopt;
    }
    // current asks for the room's set as the service holds it instead of a full read. get passes
    // true; read and diff pass false.
    const ExchangeResult result = current ? link->Current() : link->Read();
    if (!result.ok) {
        error = result.message;
        return std::nullopt;
    }
    return link->Block();
}

// A device that holds bytes outside their fields' ranges: the set is taken as
// it is (it is what the device holds), and said on standard error, or handed
// back for the JSON answer. Empty when every byte lies in its range.
std::string TellOutside(const Global& global, const std::string& label,
                        const ParameterBlock& block) {
    // OutOfRangeText is empty when every byte is in range. Then nothing is printed, and the empty
    // warning makes PrintParameters and read leave the warning field out.
    std::string outside = OutOfRangeText(block);
    if (!outside.empty()) {
        outside = "the device's set: " + outside;
        // In JSON mode the text is only returned, so it travels in the answer's warning field
        // instead of on standard error.
        if (!global.json) {
            std::fprintf(stderr, "melvaro-ctl: %s: %s\n", label.c_str(), outside.c_str());
        }
    }
    return outside;
}

std::string NameError(std::string_view name) {
    std::string message = "unknown parameter " + Quoted(name);
    const std::vector<std::string> nearest = NearestNames(name);
    if (!nearest.empty()) {
        message += " (did you mean ";
        for (std::size_t i = 0; i < nearest.size(); ++i) {
            // No separator goes before the first name, " or " goes before the last, and ", " goes
            // between the rest. With a, b and c this gives "a, b or c"; with one name it gives
            // just "a".
            message += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
        }
        message += "?)";
    }
    return message + "; 'melvaro-ctl show FILE' lists every name";
}

void PrintParameters(const Global& global, const ParameterBlock& block,
                     const std::vector<std::size_t>& offsets, const std::string& source,
                     const std::string& warning = {}) {
    // The whole block is handed on with the offsets to show, so the table or array holds only the
    // parameters that were asked for.
    if (global.json) {
        json::object answer{
            {"ok", true}, {"source", source}, {"parameters", ParameterArray(block, offsets)}};
        if (!warning.empty()) {
            answer["warning"] = warning;
        }
        Print(answer);
    } else {
        std::fputs(ParameterTable(block, offsets).c_str(), stdout);
    }
}

// ---- commands on several ports at once -------------------------------------

// SIGINT and SIGTERM while devices are being changed. The first lets every
// link finish the frame in flight, so that the program can say what the
// devices confirmed; a second ends the program at once. The signals are
// taken by a thread of their own (they stay blocked everywhere else, the
// links' threads included), so nothing runs in a signal handler.
class SignalWatch {
public:
    // The mask is set on this thread before the watch thread or any port thread exists. Threads
    // inherit their creator's mask, so all of them are born with the three signals blocked, and
    // sigwait in the watch thread is the only place they are taken.
    SignalWatch() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // kWake is in the set only so the destructor can wake sigwait. Because it is blocked like
        // the others, pthread_kill leaves it pending for sigwait instead of running its default
        // action, which would end the process.
        sigaddset(&signals_, kWake);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        thread_ = std::thread([this] { Watch(); });
    }
    // The signals stay blocked: one that comes while the report is written
    // waits, unheard, for the program's end.
    ~SignalWatch() {
        // done_ is set before the wake signal is sent, so the watch sees it true when sigwait
        // returns kWake and leaves. A kWake that arrives while done_ is false is ignored.
        done_.store(true);
        pthread_kill(thread_.native_handle(), kWake);
        thread_.join();
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    static constexpr int kWake = SIGUSR2; // ends the watch

    // taken counts SIGINT and SIGTERM together. The first asks every link to stop through
    // InterruptAll. The second calls _Exit, which runs no destructors and flushes no buffered
    // output.
    void Watch() {
        int taken = 0;
        for (;;) {
            int signal = 0;
            // A failing sigwait is retried rather than ending the loop. The destructor's join
            // relies on the loop returning only through kWake with done_ set.
            if (sigwait(&signals_, &signal) != 0) {
                continue;
            }
            if (signal == kWake) {
                if (done_.load()) {
                    return;
                }
                continue;
            }
            if (++taken > 1) {
                std::_Exit(kExitInterrupted);
            }
            DeviceLink::InterruptAll();
        }
    }

    sigset_t signals_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Each port has one report. Only that port's thread writes it while running, and ServeAll reads it
// only after every join, so no lock guards it.
struct PortReport {
    std::string port;
    std::string label;
    bool ok = false;
    std::vector<std::string> done; // what succeeded, in order
    std::string error;
    // Stopped by SIGINT or SIGTERM before everything was done; `error` then
    // says what was confirmed.
    bool interrupted = false;
};

using PortJob = std::function<bool(PortLink&, PortReport&)>;

// Serves every port at once, each in its own thread with its own link, and
// reports each line with its port. 0 only when every port succeeded.
int ServeAll(const Global& global, const char* command, const PortJob& job) {
    // reports is sized up front and never resized, so the reference each thread holds into it
    // stays valid while the threads run.
    std::vector<PortReport> reports(global.ports.size());
    // The watch is made before the port threads so they inherit the blocked signals. It is reset
    // only after the joins, so a signal during the report no longer reaches InterruptAll.
    std::optional<SignalWatch> watch(std::in_place);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < global.ports.size(); ++i) {
        reports[i].port = global.ports[i];
        // job and global are captured by reference. Both outlive the threads, because every thread
        // is joined before ServeAll goes on.
        threads.emplace_back([&job, &global, &report = reports[i]] {
            const std::unique_ptr<PortLink> link = MakePortLink(report.port, global.Timeout());
            report.label = link->Label();
            std::string error;
            // A port that fails to open keeps ok false and the open's message. The job never runs
            // for it, and its done list stays empty.
            if (!link->Open(error)) {
                report.error = error;
                return;
            }
            report.ok = job(*link, report);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    watch.reset();
    // This is read after the joins. It is true when any signal was taken during the run, even if
    // no exchange was under way at that moment.
    const bool interrupted = DeviceLink::InterruptRequested();
    bool allOk = true;
    // One object covers the whole run, with ports in command-line order. error appears only for a
    // failed port; for an interrupted job it holds the text saying what was confirmed.
    if (global.json) {
        json::array ports;
        for (const PortReport& report : reports) {
            allOk = allOk && report.ok;
            json::array done;
            for (const std::string& line : report.done) {
                done.emplace_back(line);
            }
            json::object entry{{"port", report.port},
                               {"label", report.label},
                               {"ok", report.ok},
                               {"done", std::move(done)}};
            if (!report.ok) {
                entry["error"] = report.error;
            }
            if (report.interrupted) {
                entry["interrupted"] = true;
            }
            ports.push_back(std::move(entry));
        }
        json::object answer{{"command", command}, {"ports", std::move(ports)}};
        if (interrupted) {
            answer["interrupted"] = true;
        }
        Print(answer);
    } else {
        // Successes go to standard output, one line each with the label in front, for example
        // "COM1 (/dev/ttyS0): stored". Failures go to standard error.
        for (const PortReport& report : reports) {
            allOk = allOk && report.ok;
            for (const std::string& line : report.done) {
                std::printf("%s: %s\n", report.label.c_str(), line.c_str());
            }
            if (report.interrupted) {
                // The report of what was done, beside what was done.
                std::printf("%s: %s\n", report.label.c_str(), report.error.c_str());
            } else if (!report.ok) {
                // The link's message already begins with the port.
                const bool named = report.error.starts_with(report.label);
                // A message that already starts with the label is printed as it is. A job's own
                // error without the label gets "LABEL: " put in front.
                std::fprintf(stderr, "%s%s\n", named ? "" : (report.label + ": ").c_str(),
                             report.error.c_str());
            }
        }
        std::fflush(stdout);
    }
    // An interruption overrides every per-port result. The exit is 130 even when all ports
    // succeeded, for example when the signal came just after the last exchange.
    if (interrupted) {
        return kExitInterrupted;
    }
    return allOk ? kExitOk : kExitFailure;
}

// This records a finished exchange. On success its description is appended to report.done; on
// failure the link's message replaces report.error. The returned bool lets a job stop at its first
// failure.
bool Step(PortReport& report, const ExchangeResult& result, const std::string& what) {
    if (!result.ok) {
        report.error = result.message;
        return false;
    }
    report.done.push_back(what);
    return true;
}

// Stopped by a signal: says so, with what was confirmed. False, so the job ends.
bool Interrupted(PortReport& report, const std::string& confirmed) {
    report.interrupted = true;
    // For example, Interrupted(report, "2 of 3 changes confirmed") leaves error as "2 of 3 changes
    // confirmed; interrupted".
    report.error = confirmed + "; interrupted";
    return false;
}

// NAME=VALUE as a live command, or why not.
std::optional<ParameterChange> ParseChange(const std::string& text, std::string& error) {
    // The text is split at the first '=', so everything after it, further '=' included, is the
    // value text. "micVolume=-10" gives the name micVolume and the value text -10.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        error = Quoted(text) + " is not NAME=VALUE";
        return std::nullopt;
    }
    const std::string name = text.substr(0, equals);
    const std::optional<std::size_t> offset = OffsetOfName(name);
    if (!offset) {
        error = NameError(name);
        return std::nullopt;
    }
    const FieldAt at = FieldAtOffset(*offset);
    // ParseReading yields the field's stored byte, or no byte and a reason. The reason is reported
    // after the parameter's name.
    const ParsedReading parsed = ParseReading(at.field, text.substr(equals + 1));
    if (!parsed.byte) {
        error = ParameterName(*offset) + " " + parsed.error;
        return std::nullopt;
    }
    // The stored byte and the byte sent live can differ for a field. Only the live byte is checked
    // for being sendable.
    const std::uint8_t live = LiveValue(at.field, *parsed.byte);
    // Only a raw byte can come out so.
    if (!IsSendableValueByte(live)) {
        error = ParameterName(*offset) + "=#" + std::to_string(*parsed.byte) +
                " cannot be sent live: its value byte would be " + std::to_string(live);
        return std::nullopt;
    }
    // The change keeps the stored byte, which the set job uses to describe what was set, and the
    // key and live byte to send.
    return ParameterChange{*offset, *parsed.byte, LiveKey(at.field, at.index), live};
}

// One line from standard input, after a prompt on a terminal; without echo
// for a password.
bool AskLine(const char* prompt, bool secret, std::string& out) {
    // The prompt and the echo handling apply only when standard input is a terminal. Piped input
    // is read as a plain line with no prompt.
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        if (secret) {
            // The terminal's settings are saved so they can be put back after the read, whether or
            // not getline succeeded.
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, out));
    if (terminal && secret) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // A newline is printed because the user's Enter was not echoed.
        std::fprintf(stderr, "\n");
    }
    // A trailing carriage return from CRLF input is dropped, so it never becomes part of a name or
    // password.
    if (!out.empty() && out.back() == '\r') {
        out.pop_back();
    }
    return ok;
}

// The login subcommand fills these. An empty user means ask for it, an empty fingerprint means use
// the one kept for the origin, and an empty name means use the default token name.
struct LoginOptions {
    std::string service, user, fingerprint, name;
};

// Logs in to a venue's service with a user's name and password, makes an API
// token and keeps it (with an accepted certificate's fingerprint) for the
// service's origin.
int Login(const Global& global, const LoginOptions& options) {
    std::string problem;
    // A malformed service address is a usage error (exit 2), with the parser's reason in brackets.
    const auto address = venue_link::ParseVenueOrigin(options.service, &problem);
    if (!address) {
        return Fail(global, kExitUsage,
                    "not a venue's service: " + Quoted(options.service) + " (" + problem + ")");
    }
    const std::string origin = address->Origin();
    std::string pin;
    // A fingerprint given on the command line takes precedence over a kept one. It must normalise,
    // or the run stops before a password is asked for.
    if (!options.fingerprint.empty()) {
        const auto normalized = venue_link::NormalizedFingerprint(options.fingerprint);
        if (!normalized) {
            return Fail(global, kExitUsage,
                        "--accept-fingerprint takes 32 bytes in hex (AB:CD:... or abcd...)");
        }
        pin = *normalized;
    }
    venue_link::TokenFile file(venue_link::TokenFile::DefaultPath());
    // With no fingerprint given, the one kept with an earlier token for this origin is reused.
    // With none kept either, the pin is passed empty.
    if (pin.empty()) {
        if (const auto kept = file.Find(origin)) {
            pin = kept->fingerprint;
        }
    }
    std::string user = options.user, password;
    // The user name is asked for only when --user was not given. End of input or an empty answer
    // ends with exit 2, as does an empty password.
    if (user.empty() && (!AskLine("User: ", false, user) || user.empty())) {
        return Fail(global, kExitUsage, "no user name given");
    }
    if (!AskLine("Password: ", true, password) || password.empty()) {
        return Fail(global, kExitUsage, "no password given");
    }
    // The client's time-out is --timeout plus 30 s, for example 31 s with the default 1000 ms.
    venue_link::VenueClient client(*address, {"", pin},
                                   global.Timeout() + std::chrono::seconds(30));
    venue_link::VenueOutcome outcome = client.Login(user, password);
    // The password is overwritten as soon as Login has used it. CreateToken is called only after a
    // successful login.
    std::fill(password.begin(), password.end(), '\0');
    std::string token;
    if (outcome.Ok()) {
        std::string name = options.name;
        if (name.empty()) {
            char host[256] = {};
            // The last byte of host is never written by gethostname, so the name is always
            // terminated. An empty host name gives "melvaro-ctl on this computer".
            gethostname(host, sizeof host - 1);
            name = std::string("melvaro-ctl on ") + (host[0] != '\0' ? host : "this computer");
        }
        outcome = client.CreateToken(name, token);
    }
    if (!outcome.Ok()) {
        std::string message = origin + ": " + outcome.error;
        // When the certificate was not trusted, the outcome carries its fingerprint, and the
        // message tells how to accept it on the next run.
        if (!outcome.untrustedFingerprint.empty()) {
            message += "; if that is the venue's own certificate, run again with "
                       "--accept-fingerprint " +
                       outcome.untrustedFingerprint;
        }
        return Fail(global, kExitFailure, message);
    }
    std::string error;
    // The token is kept with the pin used for this login, so later runs for the same origin find
    // both. A failed save exits 1 even though the service already made the token.
    if (!file.Save(origin, {token, pin}, error)) {
        return Fail(global, kExitFailure, "the token cannot be kept: " + error);
    }
    if (global.json) {
        Print(
            json::object{{"ok", true}, {"service", origin}, {"user", user}, {"file", file.Path()}});
    } else {
        std::fprintf(stderr, "melvaro-ctl: logged in to %s as %s; the token is kept in %s\n",
                     origin.c_str(), user.c_str(), file.Path().c_str());
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    Global global;
    CLI::App app{"Reads, writes and compares the parameter sets of a Melvaro pre-amplifier.\n"
                 "A set is a 97-byte .vpz file or, when its name ends in .toml, text.",
                 "melvaro-ctl"};
    app.set_version_flag("--version", std::string("melvaro-ctl ") + MELVARO_VERSION);
    // default_str only shows COM1 in the help. ports is a vector that may hold several ports, so
    // the default itself is added after parsing when none was given.
    app.add_option("-p,--port", global.ports,
                   "COM1 to COM9 (resolved as the desktop program resolves them), a device "
                   "path, tcp://HOST:PORT, rfc2217://HOST:PORT or a venue's room "
                   "https://HOST:PORT/rooms/NAME; repeat for write, store and set to serve "
                   "several devices at once")
        ->type_name("PORT")
        ->default_str("COM1");
    app.add_option("-t,--timeout", global.timeoutMs,
                   "how long to wait for a reply before sending once more, in ms")
        ->check(CLI::Range(1, 60000))
        ->type_name("MS")
        ->default_str("1000");
    app.add_flag("--json", global.json, "print machine-readable results");
    // For the shell's completion of set and get; not for people.
    app.add_flag_callback("--list-names",
                          [] {
                              for (std::size_t offset = 0; offset < ParameterBlock::kSize;
                                   ++offset) {
                                  std::printf("%s\n", ParameterName(offset).c_str());
                              }
                              // CLI::Success is thrown out of parse and caught below, where
                              // app.exit reports code 0. The names are printed and the process
                              // ends with kExitOk.
                              throw CLI::Success();
                          })
        ->group("");
    // Exactly one subcommand is required. fallthrough lets the main options, such as --port or
    // --json, also come after the subcommand's name.
    app.require_subcommand(1);
    app.fallthrough();

    std::string readOutput;
    CLI::App* read = app.add_subcommand("read", "read the device's set and print or save it");
    read->add_option("-o,--output", readOutput, "save to FILE (.vpz, or text for .toml)")
        ->type_name("FILE");

    std::string writeFile;
    CLI::App* write = app.add_subcommand("write", "write a set into the device (bulk write)");
    write->add_option("FILE", writeFile, "a .vpz or .toml set")->required();
    bool writeRaw = false;
    write->add_flag("--raw", writeRaw,
                    "write the set even where bytes lie outside their parameters' ranges");

    CLI::App* store = app.add_subcommand("store", "tell the device to keep its settings");

    std::vector<std::string> changes;
    CLI::App* set = app.add_subcommand(
        "set", "change parameters live, in the order given, each confirmed before the next");
    set->add_option("NAME=VALUE", changes,
                    "e.g. micVolume=-10 keyShift=b2 outputMix[0].micShare=50")
        ->required();
    bool setAndStore = false;
    set->add_flag("--store", setAndStore,
                  "then tell the device to keep its settings, so they outlive a power cut");

    std::vector<std::string> names;
    CLI::App* get = app.add_subcommand("get", "read the device and print some parameters");
    get->add_option("NAME", names, "parameter names, e.g. micVolume outputVolume[3]")->required();

    std::string showFile;
    CLI::App* show = app.add_subcommand("show", "print a set as a table");
    show->add_option("FILE", showFile, "a .vpz or .toml set")->required();

    std::string diffA, diffB;
    CLI::App* diff = app.add_subcommand(
        "diff", "compare two sets by name and reading; exit 0 when equal, 1 when they differ");
    diff->add_option("A", diffA, "a set file or the word 'device'")->required();
    diff->add_option("B", diffB, "a set file or the word 'device'")->required();

    std::string exportFile, exportOutput;
    CLI::App* exportCommand = app.add_subcommand("export", "turn a .vpz set into text");
    exportCommand->add_option("FILE", exportFile, "a .vpz set")->required();
    exportCommand->add_option("-o,--output", exportOutput, "the .toml file (default: print it)")
        ->type_name("FILE");

    std::string importFile, importOutput;
    CLI::App* importCommand = app.add_subcommand("import", "turn a text set into a .vpz file");
    importCommand->add_option("FILE", importFile, "a .toml set")->required();
    importCommand->add_option("-o,--output", importOutput, "the .vpz file")
        ->required()
        ->type_name("FILE");

    LoginOptions loginOptions;
    CLI::App* login = app.add_subcommand(
        "login", "log in to a venue's service (user name and password asked on the terminal) and "
                 "keep an API token for it");
    login->add_option("SERVICE", loginOptions.service, "the service, https://HOST:PORT")
        ->required();
    login->add_option("--user", loginOptions.user, "the user name (asked when not given)")
        ->type_name("NAME");
    login
        ->add_option("--accept-fingerprint", loginOptions.fingerprint,
                     "trust the service's certificate with this SHA-256 fingerprint (a venue's "
                     "self-signed one) and keep it for the service")
        ->type_name("SHA256");
    login
        ->add_option("--name", loginOptions.name,
                     "the token's name in the service's list (default: melvaro-ctl on HOST)")
        ->type_name("NAME");

    try {
        // Help, version and parse errors all arrive as exceptions. app.exit prints them; a zero
        // code becomes kExitOk and any other becomes kExitUsage.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }
    // login runs before the port default and the port checks, since it uses no port.
    if (*login) {
        return Login(global, loginOptions);
    }
    if (global.ports.empty()) {
        global.ports.push_back("COM1");
    }
    for (const std::string& port : global.ports) {
        if (port.empty()) {
            return Fail(global, kExitUsage, "--port needs a port, e.g. COM1 or /dev/ttyUSB0");
        }
    }
    // COMn means what it means to the desktop program, settings file included.
    SetPortSettingsLookup([](std::string_view key) {
        // ProgramSetting is given the environment as its source of named values; an unset variable
        // yields nullopt.
        return ProgramSetting(key, [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        });
    });

    // A malformed address is a mistake on the command line (or in the
    // settings entry a COM name stands for), not a device out of reach.
    for (const std::string& port : global.ports) {
        // Every port is resolved and checked before any is opened. With several ports, one bad
        // address stops the run before any device is touched.
        const std::string resolved = ResolvePort(port);
        if (const std::string problem = PortAddressProblem(resolved); !problem.empty()) {
            // A COM name that resolved to something else is named too, as "COM1 stands for ...",
            // so the user can tell the address came from a settings entry.
            const std::string named = resolved == port ? "" : port + " stands for ";
            return Fail(global, kExitUsage,
                        "not a port address: " + named + Quoted(resolved) + " (" + problem + ")");
        }
    }

    std::string error;
    if (*read) {
        if (!OnePort(global, "read", error)) {
            return Fail(global, kExitUsage, error);
        }
        std::string label;
        const auto block = ReadDevice(global, global.ports[0], error, &label);
        if (!block) {
            return Fail(global, kExitFailure, error);
        }
        // The warning is worked out first. A set with bytes out of range is still printed or saved
        // exactly as read.
        const std::string warning = TellOutside(global, label, *block);
        if (readOutput.empty()) {
            PrintParameters(global, *block, AllOffsets(), label, warning);
            return kExitOk;
        }
        // SaveSet picks the file's form from its name. On success without --json nothing is
        // printed.
        if (error = SaveSet(readOutput, *block); !error.empty()) {
            return Fail(global, kExitFailure, error);
        }
        if (global.json) {
            json::object answer{{"ok", true}, {"source", label}, {"file", readOutput}};
            if (!warning.empty()) {
                answer["warning"] = warning;
            }
            Print(answer);
        }
        return kExitOk;
    }
    if (*write) {
        const LoadedSet set = LoadSet(writeFile);
        if (!set.block) {
            return Fail(global, kExitFailure, set.error);
        }
        // Out-of-range bytes stop the write before any port is opened unless --raw is given. The
        // check runs once for all ports.
        if (const std::string outside = OutOfRangeText(*set.block); !outside.empty() && !writeRaw) {
            return Fail(global, kExitFailure,
                        writeFile + ": " + outside + "; --raw writes the set as it is");
        }
        return ServeAll(global, "write", [&](PortLink& link, PortReport& report) {
            // A signal may come while other ports are still opening. Checking first keeps this
            // port from starting its write.
            if (DeviceLink::InterruptRequested()) {
                return Interrupted(report, "not written");
            }
            const bool wrote = Step(report, link.Write(*set.block), "wrote " + writeFile);
            // After an interruption the link stops sending the frame again. The failure is
            // reported as unconfirmed rather than as a device error.
            if (!wrote && DeviceLink::InterruptRequested()) {
                return Interrupted(report, "the write was not confirmed");
            }
            return wrote;
        });
    }
    if (*store) {
        return ServeAll(global, "store", [&](PortLink& link, PortReport& report) {
            if (DeviceLink::InterruptRequested()) {
                return Interrupted(report, "not stored");
            }
            const bool stored = Step(report, link.Store(), "stored");
            if (!stored && DeviceLink::InterruptRequested()) {
                return Interrupted(report, "the store was not confirmed");
            }
            return stored;
        });
    }
    if (*set) {
        // Every change is checked before the first is sent.
        std::vector<ParameterChange> parsed;
        for (const std::string& change : changes) {
            // One bad change ends the run with exit 2 before any port is opened, so no device
            // receives part of the list.
            auto live = ParseChange(change, error);
            if (!live) {
                return Fail(global, kExitUsage, error);
            }
            parsed.push_back(std::move(*live));
        }
        return ServeAll(global, "set", [&](PortLink& link, PortReport& report) {
            // confirmed counts the changes this port acknowledged. tally turns it into text such
            // as "2 of 3 changes confirmed" for an interrupted report.
            std::size_t confirmed = 0;
            const auto tally = [&] {
                return std::to_string(confirmed) + " of " + std::to_string(parsed.size()) +
                       " changes confirmed";
            };
            for (const ParameterChange& change : parsed) {
                // The check runs before every change, so after a signal the list stops between two
                // changes.
                if (DeviceLink::InterruptRequested()) {
                    return Interrupted(report, tally());
                }
                const Field field = FieldAtOffset(change.offset).field;
                const std::string what = ParameterName(change.offset) + " = " +
                                         ReadingText(ReadingOf(field, change.byte));
                if (!Step(report, link.Live(change), what)) {
                    if (DeviceLink::InterruptRequested()) {
                        return Interrupted(report, tally());
                    }
                    // An ordinary failure keeps the link's message and adds the change that
                    // failed. The later changes are not sent.
                    report.error += " (setting " + what + ")";
                    return false;
                }
                ++confirmed;
            }
            // The store is sent only after every change was confirmed on this port.
            if (setAndStore) {
                if (DeviceLink::InterruptRequested()) {
                    return Interrupted(report, tally() + ", not stored");
                }
                if (!Step(report, link.Store(), "stored")) {
                    if (DeviceLink::InterruptRequested()) {
                        return Interrupted(report, tally() + ", the store not confirmed");
                    }
                    report.error += " (storing after the changes)";
                    return false;
                }
            }
            return true;
        });
    }
    if (*get) {
        // Names are checked before the port count and before any read. A misspelt name is
        // therefore a usage error even when the device is out of reach.
        std::vector<std::size_t> offsets;
        for (const std::string& name : names) {
            const auto offset = OffsetOfName(name);
            if (!offset) {
                return Fail(global, kExitUsage, NameError(name));
            }
            offsets.push_back(*offset);
        }
        if (!OnePort(global, "get", error)) {
            return Fail(global, kExitUsage, error);
        }
        std::string label;
        // get reads with current set to true, so a venue room is answered from the set its service
        // holds.
        const auto block = ReadDevice(global, global.ports[0], error, &label, true);
        if (!block) {
            return Fail(global, kExitFailure, error);
        }
        // Only the parameters asked for are worth a word.
        ParameterBlock asked = *block;
        // The copy starts from ResetParameters and takes the device's bytes only at the asked
        // offsets. The table still comes from the full block; only the warning uses the copy.
        ResetParameters(asked);
        for (const std::size_t offset : offsets) {
            asked[offset] = (*block)[offset];
        }
        PrintParameters(global, *block, offsets, label, TellOutside(global, label, asked));
        return kExitOk;
    }
    if (*show) {
        const LoadedSet set = LoadSet(showFile);
        if (!set.block) {
            return Fail(global, kExitFailure, set.error);
        }
        PrintParameters(global, *set.block, AllOffsets(), showFile);
        return kExitOk;
    }
    if (*diff) {
        // Like diff(1): 0 equal, 1 different, 2 trouble.
        const bool device = diffA == "device" || diffB == "device";
        if (device && !OnePort(global, "diff with the device", error)) {
            return Fail(global, kExitUsage, error);
        }
        std::optional<ParameterBlock> deviceBlock;
        std::string deviceLabel;
        const auto load = [&](const std::string& which,
                              std::string& label) -> std::optional<ParameterBlock> {
            if (which == "device") {
                if (!deviceBlock) {
                    deviceBlock = ReadDevice(global, global.ports[0], error, &deviceLabel);
                    // In JSON mode the out-of-range text is dropped, since the diff answer has no
                    // warning field.
                    if (deviceBlock && !global.json) {
                        TellOutside(global, deviceLabel, *deviceBlock);
                    }
                }
                label = deviceLabel;
                return deviceBlock;
            }
            label = which;
            LoadedSet set = LoadSet(which);
            error = set.error;
            return set.block;
        };
        std::string aLabel, bLabel;
        const auto a = load(diffA, aLabel);
        // A set that cannot be loaded, or a device that cannot be read, exits 2 here, unlike read,
        // which exits 1 for a device failure.
        if (!a) {
            return Fail(global, kExitUsage, error);
        }
        const auto b = load(diffB, bLabel);
        if (!b) {
            return Fail(global, kExitUsage, error);
        }
        // Differences gives the offsets where the sets differ. When there are none, the text form
        // prints nothing and the exit code alone gives the answer.
        const std::vector<std::size_t> offsets = Differences(*a, *b);
        if (global.json) {
            json::array differences;
            for (std::size_t offset : offsets) {
                differences.push_back(json::object{{"a", ParameterObject(*a, offset)},
                                                   {"b", ParameterObject(*b, offset)}});
            }
            Print(json::object{{"ok", true},
                               {"equal", offsets.empty()},
                               {"a", aLabel},
                               {"b", bLabel},
                               {"differences", std::move(differences)}});
        } else if (!offsets.empty()) {
            std::fputs(DiffTable(*a, *b, aLabel, bLabel).c_str(), stdout);
        }
        return offsets.empty() ? kExitOk : kExitFailure;
    }
    if (*exportCommand) {
        if (!exportOutput.empty()) {
            // The output name is checked before the input is read. The last argument is true for
            // export and false for import.
            if (error = ConversionOutputProblem(exportFile, exportOutput, true); !error.empty()) {
                return Fail(global, kExitUsage, error);
            }
        }
        // export accepts only a binary set, unlike show and write, which take either form.
        const LoadedSet set = LoadBinarySet(exportFile);
        if (!set.block) {
            return Fail(global, kExitFailure, set.error);
        }
        const std::string text = ExportSetText(*set.block);
        if (exportOutput.empty()) {
            std::fputs(text.c_str(), stdout);
            return kExitOk;
        }
        if (error = SaveText(exportOutput, text); !error.empty()) {
            return Fail(global, kExitFailure, error);
        }
        return kExitOk;
    }
    if (*importCommand) {
        if (error = ConversionOutputProblem(importFile, importOutput, false); !error.empty()) {
            return Fail(global, kExitUsage, error);
        }
        const LoadedSet set = LoadTextSet(importFile);
        if (!set.block) {
            return Fail(global, kExitFailure, set.error);
        }
        if (error = SaveBinarySet(importOutput, *set.block); !error.empty()) {
            return Fail(global, kExitFailure, error);
        }
        return kExitOk;
    }
    // This is reached only if a parsed subcommand matched none of the branches above.
    return kExitUsage;
}
