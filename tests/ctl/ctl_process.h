#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace melvaro::test {

struct Outcome {
    int exitCode = -1; // -1: killed or did not end in time
    std::string out, err;
};

struct RunOptions {
    std::map<std::string, std::string> environment; // set for the child ("" removes)
    // Drop to uid/gid 65534 first when running as root; the program runs
    // from a copy that user can reach.
    bool asNobody = false;
    // Sends `signal` to the program once `signalWhen` holds (asked every few
    // milliseconds while the program runs).
    std::function<bool()> signalWhen;
    int signal = SIGINT;
};

// Runs a program to its end, capturing both outputs.
Outcome Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// melvaro-sim as a child: started with `args`, its device path read from its
// first line, its frames logged to a file. Ends with the object.
class Simulator {
public:
    Simulator(const std::filesystem::path& dir, std::vector<std::string> args = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& Path() const { return path_; }
    // The frame log so far (one line per frame received).
    std::string Log() const;

private:
    int pid_ = -1;
    int stdin_ = -1;
    std::string path_;
    std::filesystem::path log_;
};

} // namespace melvaro::test
