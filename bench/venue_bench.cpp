// melvarod as a whole process against melvaro-sim: one PATCH to the frame,
// one change fanned out to many live clients, and a venue of 64 rooms with
// 500 clients (memory, idle CPU, time until every room is online).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "ctl_process.h"
#include "service_process.h"
#include "venue_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace melvaro::test;

int FreePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

pid_t PidOf();
long PeakKb(pid_t pid);

// A venue of `rooms` simulators and a running service with one technician.
struct Venue {
    fs::path dir;
    int port = FreePort();
    std::vector<std::unique_ptr<Simulator>> sims;
    std::optional<ServiceProcess> service;
    std::string cookie;
    Clock::time_point started;
    long startPeakKb = 0, loginPeakKb = 0;

    explicit Venue(int rooms, const std::string& name) {
        dir = fs::temp_directory_path() /
              ("melvarod-bench-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        RunService({"passwd", "--users", (dir / "users").string(), "tech", "--role", "technician"},
                   "tech pass\n");
        std::ostringstream config;
        config << "listen = \"127.0.0.1:" << port << "\"\nusers = \"users\"\n"
               << "max_connections_per_address = 1000\n";
        for (int i = 0; i < rooms; ++i) {
            sims.push_back(std::make_unique<Simulator>(dir));
            config << "[[room]]\nname = \"r" << i << "\"\nport = \"" << sims.back()->Path()
                   << "\"\n";
        }
        std::ofstream(dir / "melvarod.toml") << config.str();
        started = Clock::now();
        service.emplace(dir / "melvarod.toml", dir / "melvarod.log");
        service->WaitListening(port);
        const pid_t pid = PidOf();
        startPeakKb = PeakKb(pid);
        HttpClient client(Endpoint{port, ""});
        client.Login("tech", "tech pass");
        cookie = client.cookie;
        // A login's password check takes argon2id's 64 MiB for its moment,
        // whatever the venue holds: its peak is noted apart (clear_refs 5
        // starts the high-water mark again from what the process holds now).
        loginPeakKb = PeakKb(pid);
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    }
    ~Venue() {
        service.reset();
        sims.clear();
        fs::remove_all(dir);
    }
    // Seconds from the start until every room is online.
    double WaitOnline() {
        HttpClient client(Endpoint{port, ""});
        client.cookie = cookie;
        for (;;) {
            const std::string rooms = client.Send("GET", "/api/rooms").body;
            if (rooms.find("\"connecting\"") == std::string::npos &&
                rooms.find("\"offline\"") == std::string::npos) {
                return std::chrono::duration<double>(Clock::now() - started).count();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

struct ProcessFigures {
    long rssKb = 0, peakKb = 0;
    long ticks = 0; // user + system
};

long PeakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

ProcessFigures Figures(pid_t pid) {
    ProcessFigures figures;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            figures.rssKb = std::stol(line.substr(6));
        } else if (line.starts_with("VmHWM:")) {
            figures.peakKb = std::stol(line.substr(6));
        }
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            figures.ticks += std::stol(field);
        }
    }
    return figures;
}

pid_t PidOf() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (!std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        // The configuration's path names the bench's folder; one service runs at a time.
        if (text.starts_with(MELVAROD_PATH) && text.find("melvarod-bench-") != std::string::npos) {
            return std::stoi(name);
        }
    }
    return -1;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

// PATCH of one parameter until the device's answer came back through the service
// (the median and p99 counters; the time column includes the quiet moments).
void BM_PatchToTheFrame(benchmark::State& state) {
    Venue venue(1, "patch");
    venue.WaitOnline();
    HttpClient client(Endpoint{venue.port, ""});
    client.cookie = venue.cookie;
    std::vector<double> ms;
    int value = -10;
    for (auto _ : state) {
        // One change after a quiet moment, as a person makes it: a change
        // right after another waits for the device's pause (10 ms) first.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        state.ResumeTiming();
        value = value == -10 ? -11 : -10;
        const auto start = Clock::now();
        const HttpReply reply = client.Send("PATCH", "/api/rooms/r0/parameters",
                                            "{\"micVolume\":" + std::to_string(value) + "}");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (reply.status != 200) {
            state.SkipWithError("PATCH failed");
            break;
        }
    }
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
}
BENCHMARK(BM_PatchToTheFrame)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Many live clients on one io_context, each noting when a message arrived.
class Crowd {
public:
    // `deflate`: each offers permessage-deflate, as browsers do.
    Crowd(int port, const std::string& cookie, int count, bool deflate = false) {
        for (int i = 0; i < count; ++i) {
            auto member = std::make_unique<Member>(io_);
            if (deflate) {
                websocket::permessage_deflate offer;
                offer.client_enable = true;
                member->ws.set_option(offer);
            }
            member->ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                                          static_cast<unsigned short>(port)));
            member->ws.set_option(
                websocket::stream_base::decorator([&](websocket::request_type& r) {
                    r.set(http::field::cookie, cookie);
                    r.set(http::field::origin, "http://127.0.0.1:" + std::to_string(port));
                }));
            member->ws.handshake("127.0.0.1:" + std::to_string(port), "/api/live");
            members_.push_back(std::move(member));
        }
        for (auto& member : members_) {
            Read(*member);
        }
    }
    // Runs until every member saw a message holding `piece` after `since`, or 10 s.
    std::vector<double> Await(const std::string& piece, Clock::time_point since) {
        for (auto& member : members_) {
            member->piece = piece;
            member->seen = {};
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            io_.run_for(std::chrono::milliseconds(5));
            if (std::all_of(members_.begin(), members_.end(),
                            [](const auto& m) { return m->seen != Clock::time_point{}; })) {
                break;
            }
        }
        std::vector<double> ms;
        for (auto& member : members_) {
            ms.push_back(std::chrono::duration<double, std::milli>(member->seen - since).count());
        }
        return ms;
    }
    void Drain(int ms) { io_.run_for(std::chrono::milliseconds(ms)); }

private:
    struct Member {
        explicit Member(asio::io_context& io) : ws(io) {}
        websocket::stream<tcp::socket> ws;
        beast::flat_buffer buffer;
        std::string piece;
        Clock::time_point seen{};
    };
    void Read(Member& member) {
        member.ws.async_read(member.buffer, [this, &member](beast::error_code error, std::size_t) {
            if (error) {
                return;
            }
            const auto now = Clock::now();
            if (!member.piece.empty() && member.seen == Clock::time_point{} &&
                beast::buffers_to_string(member.buffer.data()).find(member.piece) !=
                    std::string::npos) {
                member.seen = now;
            }
            member.buffer.consume(member.buffer.size());
            Read(member);
        });
    }
    asio::io_context io_;
    std::vector<std::unique_ptr<Member>> members_;
};

// One client's change, from its send until each of 200 others has it.
void BM_ChangeSeenByTwoHundredClients(benchmark::State& state) {
    Venue venue(1, "fanout");
    venue.WaitOnline();
    Crowd crowd(venue.port, venue.cookie, 200);
    crowd.Drain(500);
    LiveSocket sender(Endpoint{venue.port, ""}, venue.cookie,
                      "http://127.0.0.1:" + std::to_string(venue.port));
    int status = 0;
    sender.Open(status);
    std::vector<double> all;
    int raw = 60;
    for (auto _ : state) {
        raw = raw == 60 ? 61 : 60;
        const auto start = Clock::now();
        sender.Send("{\"type\":\"set\",\"room\":\"r0\",\"values\":{\"micVolume\":\"#" +
                    std::to_string(raw) + "\"}}");
        const auto ms = crowd.Await("\"raw\":" + std::to_string(raw) + ",", start);
        all.insert(all.end(), ms.begin(), ms.end());
    }
    state.counters["median_ms"] = Percentile(all, 0.5);
    state.counters["p99_ms"] = Percentile(all, 0.99);
}
BENCHMARK(BM_ChangeSeenByTwoHundredClients)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 64 rooms and 500 live clients: time to online, memory, and CPU while idle.
void BM_SixtyFourRoomsFiveHundredClients(benchmark::State& state) {
    for (auto _ : state) {
        Venue venue(64, "venue");
        state.counters["online_s"] = venue.WaitOnline();
        const pid_t pid = PidOf();
        Crowd crowd(venue.port, venue.cookie, 500, state.range(0) != 0);
        crowd.Drain(2000);
        const ProcessFigures before = Figures(pid);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const ProcessFigures after = Figures(pid);
        state.counters["rss_MB"] = after.rssKb / 1024.0;
        // The whole process's peak, and the parts: until it listens, its
        // first login, and the venue's own (rooms, clients, idle) after it.
        state.counters["peak_MB"] = std::max(after.peakKb, venue.loginPeakKb) / 1024.0;
        state.counters["start_peak_MB"] = venue.startPeakKb / 1024.0;
        state.counters["login_peak_MB"] = venue.loginPeakKb / 1024.0;
        state.counters["venue_peak_MB"] = after.peakKb / 1024.0;
        state.counters["idle_ticks_10s"] = static_cast<double>(after.ticks - before.ticks);
        state.counters["service_cpu_s"] =
            static_cast<double>(after.ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
}
// Argument 1: the clients offer compression, as browsers do (the service then
// keeps a compressor for each).
BENCHMARK(BM_SixtyFourRoomsFiveHundredClients)
    ->ArgName("deflate")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
