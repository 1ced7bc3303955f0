#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace melvaro::test {

// melvarod as a child process, its output in a file; stopped with the object.
class ServiceProcess {
public:
    // `descriptors`: when not 0, the soft and hard limit of open files the
    // service starts with (as systemd's LimitNOFILE sets them).
    ServiceProcess(const std::filesystem::path& config, const std::filesystem::path& log,
                   int descriptors = 0);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // True once it accepts connections on 127.0.0.1:port (within 20 s).
    bool WaitListening(int port) const;
    std::string Log() const;
    // Waits until the log holds `piece` (true) or `waitMs` passed.
    bool AwaitLog(const std::string& piece, int waitMs = 10000) const;
    void Signal(int signal) const;
    bool Running() const;
    // Ends it with SIGTERM; its exit code (-1 when killed or hung).
    int Stop();

private:
    int pid_ = -1;
    std::filesystem::path log_;
};

// Runs melvarod with `args` to its end.
struct ServiceOutcome {
    int exitCode = -1;
    std::string out, err;
};
ServiceOutcome RunService(const std::vector<std::string>& args, const std::string& input = "");

} // namespace melvaro::test
