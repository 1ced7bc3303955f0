// A whole "{read}" exchange through the real link and melvaro-sim on a
// pseudo-terminal. A pseudo-terminal does not pace bytes, so unpaced this is
// the program's and the simulator's own cost; on the real line (and with
// --pace) the same 109 bytes (6 out, 103 back) take 109 * 11 bits / 9600 baud
// ~ 125 ms with 8N2 framing.
//
// The same exchange with the simulator behind Debian's ser2net on loopback
// (raw TCP and RFC 2217) measures what the network path adds, and the same
// exchange through a DeviceSession on a blocking loop (as melvaro-ctl and a
// service hold it: chunks handed to the loop's thread, judged there) what
// the session adds to the link.
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "device/protocol.h"
#include "link/com_port.h"
#include "session/blocking_session_loop.h"
#include "session/device_session.h"
#include "tests/support/ser2net_process.h"

extern char** environ;

namespace melvaro {
namespace {

// Assembles replies on the worker thread and wakes the waiting benchmark.
class ReplyCollector : public LinkOwner {
public:
    void OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t,
                       std::stop_token) override {
        if (message != WM_LINK_CHAR) {
            return;
        }
        std::lock_guard lock(mutex_); // guards state_
        OnReplyChar(static_cast<std::uint8_t>(wParam), state_);
        if (state_.replyComplete) {
            done_.notify_one();
        }
    }
    bool WaitForReply(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        const bool ok = done_.wait_for(lock, limit, [this] { return state_.replyComplete; });
        ok_ = ok && IsGoodReadReply(state_.replyText);
        state_.replyComplete = false;
        return ok_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    ProtocolState state_;
    bool ok_ = false;
};

// melvaro-sim on a pseudo-terminal, paced or not; its device path, or empty.
pid_t StartSimulator(bool paced, std::string& path) {
    int out[2];
    if (::pipe(out) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string sim = MELVARO_SIM_PATH;
    char logArg[] = "--log";
    char devNull[] = "/dev/null";
    char pace[] = "--pace";
    char* argv[] = {const_cast<char*>(sim.c_str()), logArg, devNull, paced ? pace : nullptr,
                    nullptr};
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, sim.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c = 0;
    while (rc == 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
        path += c;
    }
    ::close(out[0]);
    return rc == 0 && !path.empty() ? child : -1;
}

class ReadOutcome : public SessionObserver {
public:
    void OnExchangeDone(const ExchangeDone& done) override { read = done.which == Exchange::Read; }
    void OnExchangeFailed(const ExchangeFailed&) override { failed = true; }
    bool read = false;
    bool failed = false;
};

void BM_SessionReadAgainstSimulator(benchmark::State& state) {
    std::string path;
    const pid_t child = StartSimulator(state.range(0) != 0, path);
    if (child < 0) {
        state.SkipWithError("melvaro-sim did not start");
        return;
    }
    {
        BlockingSessionLoop loop;
        ReadOutcome outcome;
        DeviceSession session(loop, outcome);
        session.SetPort(path);
        if (!session.Open()) {
            state.SkipWithError("cannot open the link");
        }
        for (auto _ : state) {
            outcome = {};
            session.Read();
            loop.RunUntil([&outcome] { return outcome.read || outcome.failed; });
            if (!outcome.read) {
                state.SkipWithError("no good read reply");
                break;
            }
        }
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    state.counters["wire_ms_at_9600_8N2"] = 109.0 * 11 * 1000 / 9600;
}
BENCHMARK(BM_SessionReadAgainstSimulator)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ReadRoundTripAgainstSimulator(benchmark::State& state) {
    // Paced, the simulator moves bytes at the device line's speed.
    std::string path;
    const pid_t child = StartSimulator(state.range(0) != 0, path);
    if (child < 0) {
        state.SkipWithError("melvaro-sim did not start");
        return;
    }
    // How the link reaches the simulator: 0 its pseudo-terminal, 1 raw TCP
    // through ser2net, 2 RFC 2217 through ser2net.
    const int via = static_cast<int>(state.range(1));
    std::unique_ptr<test::Ser2net> server;
    if (via != 0) {
        server = std::make_unique<test::Ser2net>(path, via == 1 ? test::Ser2net::Kind::Raw
                                                                : test::Ser2net::Kind::Rfc2217);
        if (!server->Start()) {
            state.SkipWithError(server->Error().c_str());
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
            return;
        }
    }
    ::setenv("MELVARO_COM1", via != 0 ? server->Address().c_str() : path.c_str(), 1);
    {
        ReplyCollector collector;
        CComPort link;
        if (!link.Open(&collector, 1, 9600, 'N', 8, 2, kProgramEventMask, 512) ||
            !link.StartWorker()) {
            state.SkipWithError("cannot open the link");
        } else {
            for (auto _ : state) {
                link.WriteText(command::kRead);
                if (!collector.WaitForReply(std::chrono::seconds(5))) {
                    state.SkipWithError("no good read reply");
                    break;
                }
            }
        }
        link.Close();
    }
    server.reset();
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    state.counters["wire_ms_at_9600_8N2"] = 109.0 * 11 * 1000 / 9600;
}
BENCHMARK(BM_ReadRoundTripAgainstSimulator)
    ->ArgNames({"paced", "via"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
} // namespace melvaro
