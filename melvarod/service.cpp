// The network side of the service: listeners, HTTP/1.1 with its limits, TLS,
// the live WebSocket, and the loop everything runs on. The only place that
// includes Boost.Beast, which is slow to compile.

#include "melvarod/service.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <boost/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <memory>

#include "melvarod/loop_link.h"
#include "melvarod/venue.h"

namespace melvaro::venue {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr std::size_t kBodyLimit = 64 * 1024;
constexpr auto kIdle = std::chrono::seconds(60);
// A live client that lets this much pile up unread is too slow to keep.
constexpr std::size_t kMostQueuedBytes = 4 * 1024 * 1024;
constexpr const char* kHsts = "max-age=31536000";

class AsioTimer final : public LoopTimer {
public:
    explicit AsioTimer(asio::io_context& io) : timer_(io) {}
    void Start(int ms, std::function<void()> fire) override {
        const unsigned generation = ++generation_;
        timer_.expires_after(std::chrono::milliseconds(ms));
        timer_.async_wait([this, generation, alive = std::weak_ptr<bool>(alive_),
                           fire = std::move(fire)](const boost::system::error_code& error) {
            if (!error && alive.lock() && generation == generation_) {
                fire();
            }
        });
    }
    void Cancel() override {
        ++generation_;
        timer_.cancel();
    }

private:
    asio::steady_timer timer_;
    unsigned generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AsioLoop final : public EventLoop {
public:
    explicit AsioLoop(asio::io_context& io) : io_(io) {}
    void Post(std::function<void()> work) override { asio::post(io_, std::move(work)); }
    std::unique_ptr<LoopTimer> NewTimer() override { return std::make_unique<AsioTimer>(io_); }
    std::int64_t NowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    asio::io_context& io_;
};

std::string AddressOf(const tcp::endpoint& endpoint) {
    asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address.to_string();
}

// Every connection the service holds, in the order they came. Each address
// has its own limit, and all of them together one below the descriptor
// limit: when that is reached, a newcomer takes the place of the oldest
// connection that waits for a request and carries no session, so idle
// connections, from however many addresses, never keep out someone signed in.
class Connections {
public:
    struct Entry {
        std::string address;
        // Waiting for a request (or a TLS handshake): nothing is lost by
        // ending it but the client's next round trip.
        bool idle = true;
        bool signedIn = false; // its last request carried a live session
        bool dropped = false;
        // Ends it; set by whatever holds its socket now.
        std::function<void()> drop;
    };
    using Handle = std::list<Entry>::iterator;

    Connections(int perAddress, int total) : perAddress_(perAddress), total_(total) {}

    void SetLimits(int perAddress, int total) {
        perAddress_ = perAddress;
        total_ = total;
    }
    int Total() const { return total_; }

    std::optional<Handle> Take(const std::string& address) {
        int& count = counts_[address];
        if (count >= perAddress_) {
            if (count == 0) {
                counts_.erase(address);
            }
            return std::nullopt;
        }
        if (open_ >= total_ && !DropOne()) {
            if (count == 0) {
                counts_.erase(address);
            }
            return std::nullopt;
        }
        ++count;
        ++open_;
        Entry entry;
        entry.address = address;
        return entries_.insert(entries_.end(), std::move(entry));
    }

    void Give(Handle entry) {
        if (const auto it = counts_.find(entry->address);
            it != counts_.end() && --it->second <= 0) {
            counts_.erase(it);
        }
        if (!entry->dropped) {
            --open_;
        }
        entries_.erase(entry);
    }

private:
    // Ends the oldest idle connection without a session, or failing that
    // the oldest idle one with a session (a browser opens another at once).
    // A connection in the middle of a request, and a live socket, stays.
    bool DropOne() {
        for (const bool withSession : {false, true}) {
            for (Entry& entry : entries_) {
                if (!entry.dropped && entry.idle && entry.signedIn == withSession && entry.drop) {
                    entry.dropped = true;
                    --open_; // its descriptor is closed at once
                    std::function<void()> drop = std::move(entry.drop);
                    drop();
                    return true;
                }
            }
        }
        return false;
    }

    int perAddress_, total_;
    int open_ = 0;
    std::map<std::string, int> counts_;
    std::list<Entry> entries_;
};

// Holds one counted connection for as long as any part of it lives.
struct Slot {
    Slot(Connections& connections, Connections::Handle entry)
        : connections(connections), entry(entry) {}
    ~Slot() { connections.Give(entry); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    const std::string& Address() const { return entry->address; }
    Connections& connections;
    Connections::Handle entry;
};

// The names a request may come for. A DNS name must be one of server_names
// (or a loopback name): a page of another site whose name was pointed at
// this machine would otherwise reach the API as if from this service's own
// pages. Addresses pass: a browser that writes an address in Host was sent
// to that address, so its page comes from here. Without server_names, names
// pass under TLS: the certificate already stands for the names, and a page
// under any other fails its handshake.
bool HostAllowed(const Config& config, std::string_view host) {
    if (host.empty()) {
        return true; // HTTP/1.0; no browser sends that
    }
    std::string name;
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        name = std::string(host.substr(1, close - 1));
    } else {
        const std::size_t colon = host.find(':');
        name = std::string(host.substr(0, colon));
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    beast::error_code code;
    asio::ip::make_address(name, code);
    if (!code) {
        return true;
    }
    if (name == "localhost" || name.ends_with(".localhost")) {
        return true; // browsers keep these on loopback without asking DNS
    }
    if (std::find(config.serverNames.begin(), config.serverNames.end(), name) !=
        config.serverNames.end()) {
        return true;
    }
    return config.serverNames.empty() && config.Tls();
}

std::string ErrorJson(const std::string& text) {
    return boost::json::serialize(boost::json::object{{"error", text}});
}

// What a changed configuration would need a restart for.
std::vector<std::string> NeedsRestart(const Config& running, const Config& read) {
    std::vector<std::string> changes;
    const auto texts = [](const Config& config) {
        std::vector<std::string> out;
        for (const ListenAddress& address : config.listen) {
            out.push_back(address.text);
        }
        return out;
    };
    if (texts(running) != texts(read)) {
        changes.push_back("listen");
    }
    if (running.tlsCertificate != read.tlsCertificate) {
        changes.push_back("tls_certificate");
    }
    if (running.tlsKey != read.tlsKey) {
        changes.push_back("tls_key");
    }
    if (running.allowPlainHttp != read.allowPlainHttp) {
        changes.push_back("allow_plain_http");
    }
    return changes;
}

// What the service itself keeps of the configuration, shared by every
// connection and replaced on a reload.
struct Shared {
    Venue& venue;
    Connections& connections;
    bool tls;
    std::shared_ptr<const Config> config;
};

template <class Stream> tcp::socket::lowest_layer_type& Lowest(Stream& stream) {
    return beast::get_lowest_layer(stream).socket();
}

template <class Stream>
class LiveSession final : public LiveClient,
                          public std::enable_shared_from_this<LiveSession<Stream>> {
public:
    LiveSession(Stream&& stream, Shared& shared, std::shared_ptr<Slot> slot)
        : ws_(std::move(stream)), shared_(shared), slot_(std::move(slot)) {
        // A live socket is a signed-in client's: it is never ended to make room.
        slot_->entry->idle = false;
        slot_->entry->signedIn = true;
        slot_->entry->drop = nullptr;
    }

    void Run(http::request<http::string_body> request, Venue::LiveSession session) {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = std::chrono::seconds(30);
        timeout.idle_timeout = kIdle; // a peer that answers no ping for this long is gone
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.read_message_max(kBodyLimit);
        ws_.text(true);
        // Compressed for browsers that offer it: a room's message is mostly
        // the same names and units, so the opening messages shrink to a
        // tenth or less and a change to a few bytes. A 1 KiB window (instead
        // of 32) still reaches back over those names, and keeps what each
        // client costs the service near 30 KiB: 500 browsers in 24 MB, where
        // an 8 KiB window took 38 MB for a quarter fewer bytes on the wire.
        // The client's own window is left as it offers (some offer no limit
        // at all, and would otherwise get no compression).
        websocket::permessage_deflate deflate;
        deflate.server_enable = true;
        deflate.server_max_window_bits = 10;
        deflate.compLevel = 6;
        deflate.memLevel = 2;
        ws_.set_option(deflate);
        if (shared_.tls) {
            ws_.set_option(
                websocket::stream_base::decorator([](websocket::response_type& response) {
                    response.set(http::field::strict_transport_security, kHsts);
                }));
        }
        session_ = std::move(session);
        ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
            if (error) {
                return;
            }
            self->shared_.venue.LiveOpened(*self, self->session_);
            self->open_ = true;
            self->Read();
        });
    }

    void Send(std::shared_ptr<const std::string> text) override {
        if (closing_) {
            return;
        }
        queuedBytes_ += text->size();
        if (queuedBytes_ > kMostQueuedBytes) {
            Close();
            return;
        }
        queue_.push_back(std::move(text));
        if (queue_.size() == 1) {
            Write();
        }
    }

    void Close() override {
        Closed();
        beast::error_code ignored;
        Lowest(ws_.next_layer()).close(ignored);
    }

private:
    void Read() {
        ws_.async_read(buffer_,
                       [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                           if (error) {
                               self->Closed();
                               return;
                           }
                           const std::string text = beast::buffers_to_string(self->buffer_.data());
                           self->buffer_.consume(self->buffer_.size());
                           self->shared_.venue.LiveMessage(*self, text);
                           self->Read();
                       });
    }

    void Write() {
        ws_.async_write(asio::buffer(*queue_.front()),
                        [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                            self->queuedBytes_ -= self->queue_.front()->size();
                            self->queue_.pop_front();
                            if (error) {
                                self->Closed();
                                return;
                            }
                            if (!self->queue_.empty()) {
                                self->Write();
                            }
                        });
    }

    void Closed() {
        closing_ = true;
        if (open_) {
            open_ = false;
            shared_.venue.LiveClosed(*this);
        }
    }

    websocket::stream<Stream> ws_;
    Shared& shared_;
    std::shared_ptr<Slot> slot_;
    Venue::LiveSession session_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queuedBytes_ = 0;
    bool open_ = false, closing_ = false;
};

template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(Stream&& stream, Shared& shared, std::shared_ptr<Slot> slot)
        : stream_(std::move(stream)), shared_(shared), slot_(std::move(slot)) {}

    void Read() {
        Connections::Entry& entry = *slot_->entry;
        entry.idle = true;
        entry.drop = [weak = this->weak_from_this()] {
            if (const auto self = weak.lock()) {
                beast::error_code ignored;
                Lowest(self->stream_).close(ignored);
            }
        };
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        beast::get_lowest_layer(stream_).expires_after(kIdle);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                             self->OnRead(error);
                         });
    }

private:
    void OnRead(beast::error_code error) {
        if (error == http::error::end_of_stream || error == beast::error::timeout ||
            error == asio::error::operation_aborted || error == asio::error::connection_reset ||
            error == asio::error::eof || error == ssl::error::stream_truncated) {
            return Shut();
        }
        if (error) {
            HttpResponse response;
            if (error == http::error::header_limit) {
                response.status = 431;
                response.body = R"({"error":"the request's header is larger than 8 KiB"})";
            } else if (error == http::error::body_limit) {
                response.status = 413;
                response.body = R"({"error":"the request's body is larger than 64 KiB"})";
            } else {
                response.status = 400;
                response.body = R"({"error":"malformed request"})";
            }
            return Respond(std::move(response), false, 11);
        }
        http::request<http::string_body> request = parser_->release();
        slot_->entry->idle = false;
        slot_->entry->signedIn = shared_.venue.SignedIn(request[http::field::cookie],
                                                        request[http::field::authorization]);
        head_ = request.method() == http::verb::head;
        HttpRequest mine;
        mine.method = std::string(request.method_string());
        mine.target = std::string(request.target());
        mine.cookie = std::string(request[http::field::cookie]);
        mine.origin = std::string(request[http::field::origin]);
        mine.authorization = std::string(request[http::field::authorization]);
        mine.host = std::string(request[http::field::host]);
        mine.acceptEncoding = std::string(request[http::field::accept_encoding]);
        mine.ifNoneMatch = std::string(request[http::field::if_none_match]);
        mine.peer = slot_->Address();
        mine.forwardedFor = std::string(request["X-Forwarded-For"]);
        const unsigned version = request.version();
        const bool keepAlive = request.keep_alive();
        if (!HostAllowed(*shared_.config, mine.host)) {
            HttpResponse response;
            response.status = 421;
            response.body = ErrorJson("this service does not answer for " + mine.host +
                                      " (server_names in its configuration)");
            return Respond(std::move(response), keepAlive, version);
        }
        if (websocket::is_upgrade(request)) {
            Venue::LiveSession session;
            std::string path = mine.target.substr(0, mine.target.find('?'));
            if (path != "/api/live") {
                HttpResponse response;
                response.status = 404;
                response.body = R"({"error":"the WebSocket is at /api/live"})";
                return Respond(std::move(response), false, version);
            }
            if (auto refusal = shared_.venue.AcceptLive(mine, shared_.tls, session)) {
                return Respond(std::move(*refusal), false, version);
            }
            head_ = false;
            std::make_shared<LiveSession<Stream>>(std::move(stream_), shared_, slot_)
                ->Run(std::move(request), std::move(session));
            return;
        }
        mine.body = std::move(request.body());
        // The answer may come much later (a device's reply); the connection
        // waits without a deadline meanwhile, the device's time-outs bound it.
        beast::get_lowest_layer(stream_).expires_never();
        shared_.venue.Handle(
            mine, [self = this->shared_from_this(), keepAlive, version](HttpResponse response) {
                self->Respond(std::move(response), keepAlive, version);
            });
    }

    void Respond(HttpResponse mine, bool keepAlive, unsigned version) {
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(mine.status), version);
        response->set(http::field::server, "melvarod");
        response->set(http::field::content_type, mine.contentType);
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        // The page's files say how long they are kept, replacing the default.
        for (auto& [name, value] : mine.headers) {
            if (beast::iequals(name, "Cache-Control")) {
                response->set(http::field::cache_control, value);
            } else {
                response->insert(name, value);
            }
        }
        if (shared_.tls) {
            response->set(http::field::strict_transport_security, kHsts);
        }
        response->keep_alive(keepAlive);
        if (head_) {
            // The header says what GET would send; no body follows, whatever
            // the status, or a keep-alive client would read it as the start
            // of its next response.
            response->content_length(mine.body.size());
        } else {
            response->body() = std::move(mine.body);
            response->prepare_payload();
        }
        head_ = false;
        beast::get_lowest_layer(stream_).expires_after(kIdle);
        http::async_write(
            stream_, *response,
            [self = this->shared_from_this(), response](beast::error_code error, std::size_t) {
                if (error || !response->keep_alive()) {
                    return self->Shut();
                }
                self->Read();
            });
    }

    void Shut() {
        beast::error_code ignored;
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        } else {
            // No TLS close_notify round trip: it could wait on a peer that is gone.
            Lowest(stream_).shutdown(tcp::socket::shutdown_send, ignored);
        }
    }

    Stream stream_;
    Shared& shared_;
    std::shared_ptr<Slot> slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool head_ = false; // the request being answered is a HEAD
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(asio::io_context& io, ssl::context* tls, Shared& shared)
        : io_(io), acceptor_(io), retry_(io), tls_(tls), shared_(shared) {}

    bool Open(const ListenAddress& address, std::string& error) {
        beast::error_code code;
        const tcp::endpoint endpoint(asio::ip::make_address(address.host, code),
                                     static_cast<unsigned short>(address.port));
        if (!code) {
            acceptor_.open(endpoint.protocol(), code);
        }
        if (!code) {
            acceptor_.set_option(asio::socket_base::reuse_address(true), code);
        }
        if (!code && endpoint.address().is_v6()) {
            // "[::]" means every address, IPv4 included.
            acceptor_.set_option(asio::ip::v6_only(false), code);
        }
        if (!code) {
            acceptor_.bind(endpoint, code);
        }
        if (!code) {
            acceptor_.listen(asio::socket_base::max_listen_connections, code);
        }
        if (code) {
            error = "cannot listen on " + address.text + ": " + code.message();
            return false;
        }
        return true;
    }

    void Accept() {
        acceptor_.async_accept(
            asio::make_strand(io_),
            [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
                if (!error) {
                    self->Start(std::move(socket));
                } else if (error == asio::error::operation_aborted) {
                    return;
                } else if (error == asio::error::no_descriptors ||
                           error == asio::error::no_buffer_space ||
                           error == asio::error::no_memory || error.value() == ENFILE) {
                    // Out of descriptors: accepting again at once would fail
                    // again at once, and spin. The waiting client stays in
                    // the backlog meanwhile.
                    self->retry_.expires_after(std::chrono::milliseconds(100));
                    self->retry_.async_wait([self](const boost::system::error_code& waited) {
                        if (!waited) {
                            self->Accept();
                        }
                    });
                    return;
                }
                self->Accept();
            });
    }

private:
    void Start(tcp::socket socket) {
        beast::error_code code;
        const tcp::endpoint peer = socket.remote_endpoint(code);
        if (code) {
            return;
        }
        const std::optional<Connections::Handle> entry = shared_.connections.Take(AddressOf(peer));
        if (!entry) {
            socket.close(code); // over a limit, and nothing idle to give way
            return;
        }
        socket.set_option(tcp::no_delay(true), code);
        auto slot = std::make_shared<Slot>(shared_.connections, *entry);
        beast::tcp_stream stream(std::move(socket));
        if (tls_ == nullptr) {
            std::make_shared<HttpSession<beast::tcp_stream>>(std::move(stream), shared_, slot)
                ->Read();
            return;
        }
        using TlsStream = beast::ssl_stream<beast::tcp_stream>;
        auto tlsStream = std::make_shared<TlsStream>(std::move(stream), *tls_);
        // Until its handshake is done a connection is as idle as one that
        // waits for a request.
        (*entry)->drop = [weak = std::weak_ptr<TlsStream>(tlsStream)] {
            if (const auto stream = weak.lock()) {
                beast::error_code ignored;
                Lowest(*stream).close(ignored);
            }
        };
        beast::get_lowest_layer(*tlsStream).expires_after(kIdle);
        tlsStream->async_handshake(ssl::stream_base::server, [tlsStream, &shared = shared_,
                                                              slot](beast::error_code error) {
            slot->entry->drop = nullptr;
            if (error) {
                return;
            }
            std::make_shared<HttpSession<TlsStream>>(std::move(*tlsStream), shared, slot)->Read();
        });
    }

    asio::io_context& io_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    ssl::context* tls_;
    Shared& shared_;
};

// Raises the soft descriptor limit to the hard one (systemd's LimitNOFILE,
// or the shell's ulimit -Hn) and returns it.
int RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        // An unlimited hard limit is not a number setrlimit takes for this.
        raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 20);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

// Connections the descriptors leave room for: each room's port (and what
// its link keeps open beside it), the listeners, the users, audit and state
// files, the page's files while they are read, and a margin.
int ConnectionBudget(const Config& config, int descriptorLimit) {
    constexpr int kPerRoom = 4;
    constexpr int kMargin = 64;
    const int reserved = kMargin + kPerRoom * static_cast<int>(config.rooms.size()) +
                         static_cast<int>(config.listen.size());
    const int room = std::max(descriptorLimit - reserved, 1);
    return config.maxConnections > 0 ? std::min(config.maxConnections, room) : room;
}

// SIGHUP: the file is read and checked again; what can change while running
// changes, what cannot is named, and a file with a mistake changes nothing.
void Reload(Shared& shared, int descriptorLimit) {
    const Config& running = *shared.config;
    ConfigResult read = LoadConfig(running.path);
    if (!read.config) {
        std::fprintf(stderr, "melvarod: reload: %s; the running configuration stays\n",
                     read.error.c_str());
        return;
    }
    Config next = std::move(*read.config);
    for (const std::string& setting : NeedsRestart(running, next)) {
        std::fprintf(stderr,
                     "melvarod: reload: %s changed; it takes effect when the service is "
                     "restarted\n",
                     setting.c_str());
    }
    // The listeners and the certificate stay as they were opened.
    next.listen = running.listen;
    next.tlsCertificate = running.tlsCertificate;
    next.tlsKey = running.tlsKey;
    next.allowPlainHttp = running.allowPlainHttp;
    std::string error;
    if (!shared.venue.Reload(next, error)) {
        std::fprintf(stderr, "melvarod: reload: %s; the running configuration stays\n",
                     error.c_str());
        return;
    }
    shared.connections.SetLimits(next.maxConnectionsPerAddress,
                                 ConnectionBudget(next, descriptorLimit));
    std::fprintf(stderr, "melvarod: reload: %s read again: %zu rooms\n", next.path.c_str(),
                 next.rooms.size());
    shared.config = std::make_shared<const Config>(std::move(next));
}

} // namespace

int RunService(const Config& config) {
    // One thread serves every connection and room: nothing to lock, and a
    // venue's traffic is small next to what one core does.
    // Kept to the end of the process: a helper thread still opening a
    // network port may post to the loop after the service stopped.
    static auto* const keptIo = new asio::io_context(1);
    static auto* const keptLoop = new AsioLoop(*keptIo);
    asio::io_context& io = *keptIo;
    AsioLoop& loop = *keptLoop;

    const int descriptorLimit = RaiseDescriptorLimit();
    static auto* const keptConnections =
        new Connections(config.maxConnectionsPerAddress, ConnectionBudget(config, descriptorLimit));
    Connections& connections = *keptConnections;

    std::unique_ptr<ssl::context> tls;
    if (config.Tls()) {
        tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        beast::error_code code;
        tls->use_certificate_chain_file(config.tlsCertificate, code);
        if (code) {
            std::fprintf(stderr, "melvarod: %s: cannot use the certificate: %s\n",
                         config.tlsCertificate.c_str(), code.message().c_str());
            return 2;
        }
        tls->use_private_key_file(config.tlsKey, ssl::context::pem, code);
        if (code) {
            std::fprintf(stderr, "melvarod: %s: cannot use the key: %s\n", config.tlsKey.c_str(),
                         code.message().c_str());
            return 2;
        }
    }

    auto venue = std::make_unique<Venue>(config, loop,
                                         [&io](const RoomConfig&) { return MakeLoopLink(io); });
    std::string error;
    if (!venue->Prepare(error)) {
        std::fprintf(stderr, "melvarod: %s\n", error.c_str());
        return 1;
    }
    Shared shared{*venue, connections, config.Tls(), std::make_shared<const Config>(config)};
    std::vector<std::shared_ptr<Listener>> listeners;
    for (const ListenAddress& address : config.listen) {
        auto listener = std::make_shared<Listener>(io, tls.get(), shared);
        if (!listener->Open(address, error)) {
            std::fprintf(stderr, "melvarod: %s\n", error.c_str());
            return 1;
        }
        if (!config.Tls() && !address.loopback) {
            std::fprintf(stderr,
                         "melvarod: warning: plain HTTP on %s: passwords and session cookies "
                         "cross the network readable by anyone on it\n",
                         address.text.c_str());
        }
        std::fprintf(stderr, "melvarod: listening on %s://%s\n", config.Tls() ? "https" : "http",
                     address.text.c_str());
        listeners.push_back(std::move(listener));
    }
    std::fprintf(stderr, "melvarod: at most %d connections (descriptor limit %d)\n",
                 connections.Total(), descriptorLimit);
    for (auto& listener : listeners) {
        listener->Accept();
    }
    venue->Start();

    asio::signal_set stop(io, SIGINT, SIGTERM);
    stop.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
    asio::signal_set hangUp(io, SIGHUP);
    std::function<void()> awaitHangUp = [&] {
        hangUp.async_wait([&](const boost::system::error_code& waited, int) {
            if (waited) {
                return;
            }
            Reload(shared, descriptorLimit);
            awaitHangUp();
        });
    };
    awaitHangUp();
    io.run();
    std::fprintf(stderr, "melvarod: stopped\n");
    // Rooms close their lines before the loop that their helpers post to goes.
    venue.reset();
    return 0;
}

} // namespace melvaro::venue
