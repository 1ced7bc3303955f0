#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace melvaro::test {

// A TCP port on 127.0.0.1 that nobody listened on a moment ago.
int FreeLoopbackPort();

// Debian's ser2net in front of one serial device, on 127.0.0.1, as a child
// process with a configuration of its own (no system service involved).
class Ser2net {
public:
    enum class Kind { Raw, Rfc2217 };

    // `line` is the device's line as ser2net sets it when a client connects,
    // in its own notation ("9600n82"). Port 0 picks a free one.
    Ser2net(std::string device, Kind kind, std::string line = "9600n82", int port = 0);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Starts it and waits until it listens. False, with the reason in Error(),
    // when it cannot be started, ends early or does not listen within a few
    // seconds: a test never waits longer than that for it.
    bool Start();
    // Ends it with `signal` and waits for it.
    void Stop(int signal = SIGTERM);
    bool Running() const { return pid_ > 0; }

    // The newest client takes the device from the one before (ser2net's
    // kickolduser); set before Start.
    void SetKickOldUser(bool on) { kickOldUser_ = on; }

    int Port() const { return port_; }
    // "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    std::string Address() const;
    const std::string& Error() const { return error_; }

    // Waits until ser2net has written text ending in `suffix` to the device,
    // by its own record of what it wrote (ser2net flushes the device a few
    // milliseconds after a connection ends, so what it wrote last may never
    // be read from a pseudo-terminal). The record so far.
    std::string WaitForWrittenEnd(const std::string& suffix, std::chrono::milliseconds timeout);

private:
    bool Listening() const;

    std::string device_;
    Kind kind_;
    std::string line_;
    int port_;
    std::filesystem::path dir_;
    bool kickOldUser_ = false;
    pid_t pid_ = -1;
    std::string error_;
};

} // namespace melvaro::test
