// One change to 500 live clients: melvarod on melvaro-sim beside a plain C
// server (fanout_writer) that writes one prebuilt frame of the same bytes to
// 500 loopback WebSocket clients. Both crowds are read by one thread here, with
// the same epoll reader, and their rounds alternate.
//
// Per round and side:
//   first_ms   start -> the first client has the frame (melvarod: PATCH sent,
//              so the device's answer is in it; C: the go byte written);
//   spread_ms  first client -> last client: the fan-out once frames go out;
//   total_ms   start -> the last client;
//   cpu_us     the server's CPU (user + system, every thread) in the round;
//              melvarod's holds the whole change: the PATCH, the device's
//              exchange, the fan-out and the 20 ms after it.
// Counters: median and p90 of each, and the medians' ratios (melvarod / C).

#include <benchmark/benchmark.h>

#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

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

constexpr int kClients = 500;

int FreePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// CPU time of every thread of `pid`, in nanoseconds (schedstat's run time).
long long CpuNs(pid_t pid) {
    long long total = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        long long ns = 0;
        if (in >> ns) {
            total += ns;
        }
    }
    return total;
}

pid_t ServicePid(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (!std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        if (text.starts_with(MELVAROD_PATH) && text.find(dir.string()) != std::string::npos) {
            return std::stoi(name);
        }
    }
    return -1;
}

// A WebSocket handshake with Beast, then the connection's bare descriptor
// (a copy; Beast's own closes with the stream).
int HandshakeAndTake(asio::io_context& io, int port, const std::string& cookie) {
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& r) {
        if (!cookie.empty()) {
            r.set(http::field::cookie, cookie);
        }
        r.set(http::field::origin, "http://127.0.0.1:" + std::to_string(port));
    }));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/api/live");
    return ::dup(ws.next_layer().native_handle());
}

// The crowds' reading side: one epoll over every descriptor, noting when
// each client's stream first holds `piece` (also across two reads).
class Reader {
public:
    Reader() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~Reader() {
        for (const Client& client : clients_) {
            ::close(client.fd);
        }
        ::close(epoll_);
    }
    // Returns the client's index; `group` tells the crowds apart.
    int Add(int fd, int group) {
        clients_.push_back({fd, group, {}, {}});
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = static_cast<std::uint32_t>(clients_.size() - 1);
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        return static_cast<int>(clients_.size() - 1);
    }
    // Reads and drops whatever comes for `ms`.
    void Drain(int ms) {
        piece_.clear();
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            Poll(5);
        }
    }
    // Reads until every client of `group` saw `piece` (or 10 s); their times.
    std::vector<Clock::time_point> Await(int group, const std::string& piece) {
        piece_ = piece;
        group_ = group;
        waiting_ = 0;
        for (Client& client : clients_) {
            client.seen = {};
            client.tail.clear();
            waiting_ += client.group == group;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (waiting_ > 0 && Clock::now() < deadline) {
            Poll(100);
        }
        std::vector<Clock::time_point> seen;
        for (const Client& client : clients_) {
            if (client.group == group) {
                seen.push_back(client.seen);
            }
        }
        return seen;
    }

private:
    struct Client {
        int fd, group;
        Clock::time_point seen;
        std::string tail;
    };

public:
    // Bytes read from `group` since the last call.
    long TakeBytes(int group) { return std::exchange(bytes_[group], 0); }

private:
    void Poll(int ms) {
        epoll_event events[64];
        const int n = ::epoll_wait(epoll_, events, 64, ms);
        for (int i = 0; i < n; ++i) {
            Client& client = clients_[events[i].data.u32];
            const ssize_t got = ::read(client.fd, buffer_, sizeof buffer_);
            if (got <= 0) {
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, client.fd, nullptr);
                continue;
            }
            bytes_[client.group] += got;
            if (piece_.empty() || client.group != group_ || client.seen != Clock::time_point{}) {
                continue;
            }
            const auto now = Clock::now();
            client.tail.append(buffer_, static_cast<std::size_t>(got));
            if (client.tail.find(piece_) != std::string::npos) {
                client.seen = now;
                --waiting_;
            } else if (client.tail.size() > piece_.size()) {
                client.tail.erase(0, client.tail.size() - piece_.size());
            }
        }
    }
    int epoll_;
    std::vector<Client> clients_;
    std::string piece_;
    int group_ = -1, waiting_ = 0;
    std::map<int, long> bytes_;
    char buffer_[65536];
};

// melvarod with one simulator room and one technician logged in.
struct Service {
    fs::path dir;
    int port = FreePort();
    std::optional<Simulator> sim;
    std::optional<ServiceProcess> process;
    std::string cookie;
    pid_t pid = -1;

    Service() {
        dir = fs::temp_directory_path() / ("melvarod-fanout-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        RunService({"passwd", "--users", (dir / "users").string(), "tech", "--role", "technician"},
                   "tech pass\n");
        sim.emplace(dir);
        std::ofstream(dir / "melvarod.toml")
            << "listen = \"127.0.0.1:" << port << "\"\nusers = \"users\"\n"
            << "max_connections_per_address = 2000\n"
            << "[[room]]\nname = \"r0\"\nport = \"" << sim->Path() << "\"\n";
        process.emplace(dir / "melvarod.toml", dir / "melvarod.log");
        process->WaitListening(port);
        pid = ServicePid(dir);
        HttpClient client(Endpoint{port, ""});
        client.Login("tech", "tech pass");
        cookie = client.cookie;
        for (;;) {
            const std::string rooms = client.Send("GET", "/api/rooms").body;
            if (rooms.find("\"online\"") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Service() {
        process.reset();
        sim.reset();
        fs::remove_all(dir);
    }
};

// A keep-alive connection that sends PATCH requests (answers are read and
// dropped by the Reader).
int PatchConnection(int port) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    socket.set_option(tcp::no_delay(true));
    return ::dup(socket.native_handle());
}

std::string PatchRequest(int port, const std::string& cookie, int raw) {
    const std::string body = "{\"micVolume\":\"#" + std::to_string(raw) + "\"}";
    return "PATCH /api/rooms/r0/parameters HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nCookie: " + cookie +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The change frame's text as a live client gets it, for `raw`.
std::string ChangeText(const Service& service, int raw) {
    LiveSocket live(Endpoint{service.port, ""}, service.cookie,
                    "http://127.0.0.1:" + std::to_string(service.port));
    int status = 0;
    live.Open(status);
    live.Next(500);
    HttpClient client(Endpoint{service.port, ""});
    client.cookie = service.cookie;
    client.Send("PATCH", "/api/rooms/r0/parameters",
                "{\"micVolume\":\"#" + std::to_string(raw) + "\"}");
    return live.Await({"\"type\":\"change\"", "\"raw\":" + std::to_string(raw) + ","});
}

// fanout_writer as a child: its go bytes on a pipe, its port from its first line.
struct Writer {
    pid_t pid = -1;
    int go = -1;
    FILE* out = nullptr;
    int port = 0;

    Writer(const fs::path& frame0, const fs::path& frame1) {
        int in[2], from[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) {
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(from[1], STDOUT_FILENO);
            const std::string count = std::to_string(kClients);
            ::execl(FANOUT_WRITER_PATH, FANOUT_WRITER_PATH, count.c_str(), frame0.c_str(),
                    frame1.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(from[1]);
        go = in[1];
        out = ::fdopen(from[0], "r");
        if (std::fscanf(out, "%d", &port) != 1) {
            port = 0;
        }
    }
    bool Ready() {
        char line[32] = {};
        while (std::fgets(line, sizeof line, out)) {
            if (std::string(line).starts_with("ready")) {
                return true;
            }
        }
        return false;
    }
    ~Writer() {
        if (pid > 0) {
            ::close(go);
            ::waitpid(pid, nullptr, 0);
            std::fclose(out);
        }
    }
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct Side {
    std::vector<double> first, spread, total, cpu, bytes;
    int missed = 0;
    void Note(Clock::time_point start, const std::vector<Clock::time_point>& seen, long long cpuNs,
              long clientBytes) {
        const auto late = std::count(seen.begin(), seen.end(), Clock::time_point{});
        if (late > 0) {
            std::fprintf(stderr, "round %zu: %td of %zu clients had nothing in 10 s\n",
                         total.size() + missed, late, seen.size());
            ++missed;
            return;
        }
        bytes.push_back(static_cast<double>(clientBytes) / static_cast<double>(seen.size()));
        const auto [earliest, latest] = std::minmax_element(seen.begin(), seen.end());
        first.push_back(Ms(*earliest - start));
        spread.push_back(Ms(*latest - *earliest));
        total.push_back(Ms(*latest - start));
        cpu.push_back(static_cast<double>(cpuNs) / 1000.0);
    }
    void Report(benchmark::State& state, const std::string& name) const {
        if (total.empty()) {
            return;
        }
        for (const auto& [what, values] :
             {std::pair{"first_ms", &first}, std::pair{"spread_ms", &spread},
              std::pair{"total_ms", &total}, std::pair{"cpu_us", &cpu}}) {
            state.counters[name + "_" + what] = Percentile(*values, 0.5);
            state.counters[name + "_" + what + "_p90"] = Percentile(*values, 0.9);
        }
        state.counters[name + "_missed"] = missed;
        state.counters[name + "_bytes_per_client"] = Percentile(bytes, 0.5);
    }
};

void BM_FanOutBesideC(benchmark::State& state) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    Service service;
    const std::string text[2] = {ChangeText(service, 60), ChangeText(service, 61)};
    if (text[0].empty() || text[1].empty()) {
        state.SkipWithError("no change frame from melvarod");
        return;
    }
    const std::string piece[2] = {"\"raw\":60,", "\"raw\":61,"};
    std::ofstream(service.dir / "frame0") << text[0];
    std::ofstream(service.dir / "frame1") << text[1];
    Writer writer(service.dir / "frame0", service.dir / "frame1");

    enum { kMelvarod = 0, kC = 1, kOther = 2 };
    Reader reader;
    {
        asio::io_context io;
        for (int i = 0; i < kClients; ++i) {
            reader.Add(HandshakeAndTake(io, service.port, service.cookie), kMelvarod);
            reader.Add(HandshakeAndTake(io, writer.port, ""), kC);
        }
    }
    if (!writer.Ready()) {
        state.SkipWithError("fanout_writer did not start");
        return;
    }
    const int patch = PatchConnection(service.port);
    reader.Add(patch, kOther);
    reader.Drain(1000);

    reader.TakeBytes(kMelvarod);
    reader.TakeBytes(kC);
    Side melvarod, c;
    int round = 0;
    for (auto _ : state) {
        // The venue's value must differ from the last one for a change to be told.
        const int which = round++ % 2;
        {
            const std::string request = PatchRequest(service.port, service.cookie, 60 + which);
            const long long cpu = CpuNs(service.pid);
            const auto start = Clock::now();
            if (::write(patch, request.data(), request.size()) !=
                static_cast<ssize_t>(request.size())) {
                state.SkipWithError("PATCH not written");
                break;
            }
            const auto seen = reader.Await(kMelvarod, piece[which]);
            reader.Drain(20); // the PATCH's answer, and the device's pause
            melvarod.Note(start, seen, CpuNs(service.pid) - cpu, reader.TakeBytes(kMelvarod));
        }
        {
            const char go = static_cast<char>('0' + which);
            const long long cpu = CpuNs(writer.pid);
            const auto start = Clock::now();
            if (::write(writer.go, &go, 1) != 1) {
                state.SkipWithError("fanout_writer gone");
                break;
            }
            const auto seen = reader.Await(kC, piece[which]);
            c.Note(start, seen, CpuNs(writer.pid) - cpu, reader.TakeBytes(kC));
            reader.Drain(20);
        }
    }
    melvarod.Report(state, "melvarod");
    c.Report(state, "c");
    if (!melvarod.total.empty() && !c.total.empty()) {
        state.counters["ratio_spread"] =
            Percentile(melvarod.spread, 0.5) / Percentile(c.spread, 0.5);
        state.counters["ratio_total"] = Percentile(melvarod.total, 0.5) / Percentile(c.total, 0.5);
        // melvarod without its device: PATCH -> first client, less what the
        // C side takes from its go byte to its first client.
        const double device = Percentile(melvarod.first, 0.5) - Percentile(c.first, 0.5);
        state.counters["melvarod_device_ms"] = device;
        state.counters["ratio_total_less_device"] =
            (Percentile(melvarod.total, 0.5) - device) / Percentile(c.total, 0.5);
        state.counters["ratio_cpu"] = Percentile(melvarod.cpu, 0.5) / Percentile(c.cpu, 0.5);
    }
    state.counters["frame_bytes"] = static_cast<double>(text[0].size());
}
BENCHMARK(BM_FanOutBesideC)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
