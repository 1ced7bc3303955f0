// melvarod: every room of a venue behind one service.

#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "melvarod/config.h"
#include "melvarod/database.h"
#include "melvarod/service.h"
#include "melvarod/tokens.h"
#include "melvarod/users.h"

using namespace melvaro::venue;

namespace {

// Exit status for a wrong command line or an unusable configuration; failures that happen after
// that point return 1 instead.
constexpr int kExitUsage = 2;

// One line from standard input; without echo on a terminal.
bool ReadSecret(const char* prompt, bool terminal, std::string& out) {
    // Zero-filled so the restore below always writes a defined value; it is only filled and read
    // back when terminal is true.
    termios saved{};
    if (terminal) {
        // The prompt goes to standard error, which keeps standard output free for whatever a
        // caller may capture.
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only echo is cleared and canonical mode stays on, so the line is still read whole, up to
        // Enter.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // False only when nothing could be read: a last line without a newline still counts, but empty
    // input does not.
    const bool ok = static_cast<bool>(std::getline(std::cin, out));
    if (terminal) {
        // Echo is restored whether or not the read worked; the newline stands in for the Enter the
        // terminal did not echo.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    // Drops the carriage return of a CRLF line ending, so a password piped from a file written
    // that way matches the same password typed.
    if (!out.empty() && out.back() == '\r') {
        out.pop_back();
    }
    return ok;
}

int Passwd(const std::string& usersFile, const std::string& name, const std::string& roleName) {
    if (!IsValidUserName(name)) {
        std::fprintf(stderr,
                     "melvarod: '%s' is no valid user name (1 to 64 letters, digits, '.', '-', "
                     "'_', '@')\n",
                     name.c_str());
        // Bad names and roles are usage errors (2); a failure after the password has been asked
        // for returns 1.
        return kExitUsage;
    }
    // CLI11 already limits --role to technician or staff; this converts the name and refuses
    // anything RoleFromName does not map.
    const auto role = RoleFromName(roleName);
    if (!role) {
        std::fprintf(stderr, "melvarod: the role must be technician or staff\n");
        return kExitUsage;
    }
    // Decides both echo and the second prompt: piped input gives one line, and that line is not
    // confirmed.
    const bool terminal = isatty(STDIN_FILENO) == 1;
    std::string password, again;
    if (!ReadSecret("Password: ", terminal, password) || password.empty()) {
        std::fprintf(stderr, "melvarod: no password given\n");
        return 1;
    }
    if (terminal) {
        if (!ReadSecret("Again: ", terminal, again) || again != password) {
            std::fprintf(stderr, "melvarod: the passwords differ; nothing changed\n");
            return 1;
        }
    }
    const std::string hash = HashPassword(password);
    // Both plain texts are overwritten as soon as the hash exists, before any of the exits below.
    std::fill(password.begin(), password.end(), '\0');
    std::fill(again.begin(), again.end(), '\0');
    // An empty hash is how HashPassword reports failure, and nothing is saved then.
    if (hash.empty()) {
        std::fprintf(stderr, "melvarod: cannot hash the password (out of memory?)\n");
        return 1;
    }
    // SaveUser answers an empty string on success and a message otherwise, which is printed as it
    // stands.
    if (const std::string error = SaveUser(usersFile, {name, *role, hash}); !error.empty()) {
        std::fprintf(stderr, "melvarod: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "melvarod: %s is a %s now (%s)\n", name.c_str(), roleName.c_str(),
                 usersFile.c_str());
    return 0;
}

int Users(const std::string& usersFile) {
    const UsersResult users = LoadUsers(usersFile);
    if (!users.error.empty()) {
        std::fprintf(stderr, "melvarod: %s\n", users.error.c_str());
        return 1;
    }
    // The name is left-aligned in 24 columns, then the role's name follows; for example, 'tech1'
    // gets 19 spaces and then 'technician'. A longer name just pushes the role to the right.
    for (const User& user : users.users) {
        std::printf("%-24s %s\n", user.name.c_str(), std::string(RoleName(user.role)).c_str());
    }
    return 0;
}

// Makes an API token for a user of the configuration's users file, in the
// venue's memory, and prints its secret (for set-up scripts). The running
// service takes it at once: it looks tokens up in the same file.
int CreateToken(const std::string& configPath, const std::string& user, const std::string& name) {
    // An unreadable configuration is a usage error (2), as it is for the service itself.
    const ConfigResult config = LoadConfig(configPath);
    if (!config.config) {
        std::fprintf(stderr, "melvarod: %s\n", config.error.c_str());
        return kExitUsage;
    }
    const UsersResult users = LoadUsers(config.config->usersFile);
    if (!users.error.empty()) {
        std::fprintf(stderr, "melvarod: %s\n", users.error.c_str());
        return 1;
    }
    bool known = false;
    // A plain scan over every user; once a match is found, known stays true.
    for (const User& each : users.users) {
        known = known || each.name == user;
    }
    if (!known) {
        std::fprintf(stderr, "melvarod: %s names no user '%s'\n", config.config->usersFile.c_str(),
                     user.c_str());
        return 1;
    }
    // Counts bytes, not characters, so a 64-character name in a multibyte encoding can be refused.
    if (name.empty() || name.size() > 64) {
        std::fprintf(stderr, "melvarod: a token's name is 1 to 64 characters\n");
        return kExitUsage;
    }
    std::string error;
    const auto memory = Database::Open(config.config->state, error);
    if (!memory) {
        std::fprintf(stderr, "melvarod: cannot open the venue's memory (state = %s): %s\n",
                     config.config->state.c_str(), error.c_str());
        return 1;
    }
    // One error string serves both steps: if the store cannot open, token stays empty and the
    // message printed is the one Open left.
    const auto tokens = TokenStore::Open(*memory, error);
    std::string secret;
    const auto token = tokens ? tokens->Create(user, name, secret, error) : std::nullopt;
    if (!token) {
        std::fprintf(stderr, "melvarod: %s\n", error.c_str());
        return 1;
    }
    // Only the secret goes to standard output, on one line, so a script can capture it while the
    // messages stay on standard error.
    std::printf("%s\n", secret.c_str());
    std::fprintf(stderr, "melvarod: token %lld '%s' of %s; it is shown only now\n",
                 static_cast<long long>(token->id), name.c_str(), user.c_str());
    return 0;
}

// A copy of the venue's memory taken while the service may be running: WAL
// lets this reader copy one consistent moment beside the service's writes.
int Backup(const std::string& configPath, const std::string& out) {
    const ConfigResult config = LoadConfig(configPath);
    if (!config.config) {
        std::fprintf(stderr, "melvarod: %s\n", config.error.c_str());
        return kExitUsage;
    }
    const std::string& state = config.config->state;
    std::error_code code;
    // A state of ':memory:' names no file. A state path that is not a regular file, or cannot be
    // examined, also has nothing to copy; in that case the error code takes the failure instead of
    // an exception.
    if (state == ":memory:" || !std::filesystem::is_regular_file(state, code)) {
        std::fprintf(stderr, "melvarod: %s: no venue memory to copy (state)\n", state.c_str());
        return 1;
    }
    // equivalent is false when out does not exist yet, so a new path passes; the copy is refused
    // only when out is the state file itself under any name or link.
    if (std::filesystem::equivalent(state, out, code)) {
        std::fprintf(stderr, "melvarod: %s is the memory itself\n", out.c_str());
        return kExitUsage;
    }
    std::string error;
    const auto memory = Database::Open(state, error);
    // A failed open and a failed copy both report through error.
    if (!memory || !memory->BackupTo(out, error)) {
        std::fprintf(stderr, "melvarod: backup: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "melvarod: %s copied to %s\n", state.c_str(), out.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Serves every room of a venue: an HTTP/1.1 JSON API and a live WebSocket for "
                 "the pre-amplifier of each room, with logins, roles and an audit trail.",
                 "melvarod"};
    // MELVARO_VERSION comes from the build; --version prints it and ends parsing.
    app.set_version_flag("--version", std::string("melvarod ") + MELVARO_VERSION);
    std::string configPath = "/etc/melvaro/melvarod.toml";
    app.add_option("-c,--config", configPath, "the configuration")
        ->type_name("FILE")
        ->capture_default_str();
    bool check = false;
    app.add_flag("--check", check, "check the configuration and exit");

    // passwd and users bind the same usersFile variable, and only one of them is acted on below.
    std::string usersFile, name, role;
    CLI::App* passwd = app.add_subcommand(
        "passwd", "add a user or set a password (read from standard input, twice on a terminal)");
    passwd->add_option("--users", usersFile, "the users file")->required()->type_name("FILE");
    passwd->add_option("NAME", name, "the user's name")->required();
    passwd->add_option("--role", role, "technician or staff")
        ->required()
        ->check(CLI::IsMember({"technician", "staff"}));
    CLI::App* users = app.add_subcommand("users", "list the users and their roles");
    users->add_option("--users", usersFile, "the users file")->required()->type_name("FILE");

    CLI::App* token = app.add_subcommand("token", "API tokens for programs");
    // -c is also accepted after 'token', writing into the same configPath as the top-level option.
    token->add_option("-c,--config", configPath, "the configuration")
        ->type_name("FILE")
        ->capture_default_str();
    // 'token' on its own is a parse error, because exactly one of its subcommands must follow.
    token->require_subcommand(1);
    std::string tokenUser, tokenName;
    CLI::App* tokenCreate =
        token->add_subcommand("create", "make a token for a user and print it (shown only once)");
    tokenCreate->add_option("USER", tokenUser, "the user it acts as")->required();
    tokenCreate->add_option("--name", tokenName, "what it is for, e.g. 'home automation'")
        ->required();

    std::string backupOut;
    CLI::App* backup = app.add_subcommand(
        "backup", "copy the venue's memory (the state file) while the service runs");
    backup->add_option("-c,--config", configPath, "the configuration")
        ->type_name("FILE")
        ->capture_default_str();
    backup->add_option("OUT", backupOut, "the copy")->required()->type_name("FILE");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version requests arrive here too: app.exit prints them and yields 0, while
        // every real parse error prints its message and becomes 2.
        return app.exit(error) == 0 ? 0 : kExitUsage;
    }
    // Commands that need no running service are checked first; passwd and users never read the
    // configuration.
    if (*passwd) {
        return Passwd(usersFile, name, role);
    }
    if (*users) {
        return Users(usersFile);
    }
    if (*tokenCreate) {
        return CreateToken(configPath, tokenUser, tokenName);
    }
    // Anything not handled above needs a valid configuration.
    const ConfigResult config = LoadConfig(configPath);
    if (!config.config) {
        std::fprintf(stderr, "melvarod: %s\n", config.error.c_str());
        return kExitUsage;
    }
    if (check) {
        // --check only loads the configuration and counts its rooms, e.g.
        // '/etc/melvaro/melvarod.toml: 3 rooms', and starts nothing.
        std::printf("%s: %zu rooms\n", configPath.c_str(), config.config->rooms.size());
        return 0;
    }
    // RunService's result becomes the process's exit status.
    return RunService(*config.config);
}
