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

#include <chrono>
#include <cstdio>
#include <deque>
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

// Connections per client address, against the configured limit.
class ConnectionCounter {
public:
    explicit ConnectionCounter(int limit) : limit_(limit) {}
    bool Take(const std::string& address) {
        int& count = counts_[address];
        if (count >= limit_) {
            if (count == 0) {
                counts_.erase(address);
            }
            return false;
        }
        ++count;
        return true;
    }
    void Give(const std::string& address) {
        if (const auto it = counts_.find(address); it != counts_.end() && --it->second <= 0) {
            counts_.erase(it);
        }
    }

private:
    int limit_;
    std::map<std::string, int> counts_;
};

// Holds one counted connection for as long as any part of it lives.
struct Slot {
    Slot(ConnectionCounter& counter, std::string address)
        : counter(counter), address(std::move(address)) {}
    ~Slot() { counter.Give(address); }
    ConnectionCounter& counter;
    std::string address;
};

struct Shared {
    Venue& venue;
    ConnectionCounter& counter;
    bool tls;
};

template <class Stream> tcp::socket::lowest_layer_type& Lowest(Stream& stream) {
    return beast::get_lowest_layer(stream).socket();
}

template <class Stream>
class LiveSession final : public LiveClient,
                          public std::enable_shared_from_this<LiveSession<Stream>> {
public:
    LiveSession(Stream&& stream, Shared shared, std::shared_ptr<Slot> slot)
        : ws_(std::move(stream)), shared_(shared), slot_(std::move(slot)) {}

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

    void Close() {
        Closed();
        beast::error_code ignored;
        Lowest(ws_.next_layer()).close(ignored);
    }

    void Closed() {
        closing_ = true;
        if (open_) {
            open_ = false;
            shared_.venue.LiveClosed(*this);
        }
    }

    websocket::stream<Stream> ws_;
    Shared shared_;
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
    HttpSession(Stream&& stream, Shared shared, std::shared_ptr<Slot> slot)
        : stream_(std::move(stream)), shared_(shared), slot_(std::move(slot)) {}

    void Read() {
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
        HttpRequest mine;
        mine.method = std::string(request.method_string());
        mine.target = std::string(request.target());
        mine.cookie = std::string(request[http::field::cookie]);
        mine.origin = std::string(request[http::field::origin]);
        mine.host = std::string(request[http::field::host]);
        mine.acceptEncoding = std::string(request[http::field::accept_encoding]);
        mine.ifNoneMatch = std::string(request[http::field::if_none_match]);
        mine.peer = slot_->address;
        const unsigned version = request.version();
        const bool keepAlive = request.keep_alive();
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
        response->body() = std::move(mine.body);
        response->keep_alive(keepAlive);
        response->prepare_payload();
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
    Shared shared_;
    std::shared_ptr<Slot> slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(asio::io_context& io, ssl::context* tls, Shared shared)
        : io_(io), acceptor_(io), tls_(tls), shared_(shared) {}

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
                }
                if (error != asio::error::operation_aborted) {
                    self->Accept();
                }
            });
    }

private:
    void Start(tcp::socket socket) {
        beast::error_code code;
        const tcp::endpoint peer = socket.remote_endpoint(code);
        if (code) {
            return;
        }
        const std::string address = AddressOf(peer);
        if (!shared_.counter.Take(address)) {
            socket.close(code); // over the limit for this address
            return;
        }
        socket.set_option(tcp::no_delay(true), code);
        auto slot = std::make_shared<Slot>(shared_.counter, address);
        beast::tcp_stream stream(std::move(socket));
        if (tls_ == nullptr) {
            std::make_shared<HttpSession<beast::tcp_stream>>(std::move(stream), shared_, slot)
                ->Read();
            return;
        }
        using TlsStream = beast::ssl_stream<beast::tcp_stream>;
        auto tlsStream = std::make_shared<TlsStream>(std::move(stream), *tls_);
        beast::get_lowest_layer(*tlsStream).expires_after(kIdle);
        tlsStream->async_handshake(ssl::stream_base::server, [tlsStream, shared = shared_,
                                                              slot](beast::error_code error) {
            if (error) {
                return;
            }
            std::make_shared<HttpSession<TlsStream>>(std::move(*tlsStream), shared, slot)->Read();
        });
    }

    asio::io_context& io_;
    tcp::acceptor acceptor_;
    ssl::context* tls_;
    Shared shared_;
};

} // namespace

int RunService(const Config& config) {
    // One thread serves every connection and room: nothing to lock, and a
    // venue's traffic is small next to what one core does.
    // Kept to the end of the process: a helper thread still opening a
    // network port may post to the loop after the service stopped.
    static auto* const keptIo = new asio::io_context(1);
    static auto* const keptLoop = new AsioLoop(*keptIo);
    static auto* const keptCounter = new ConnectionCounter(config.maxConnectionsPerAddress);
    asio::io_context& io = *keptIo;
    AsioLoop& loop = *keptLoop;
    ConnectionCounter& counter = *keptCounter;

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
    const Shared shared{*venue, counter, config.Tls()};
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
    for (auto& listener : listeners) {
        listener->Accept();
    }
    venue->Start();

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
    io.run();
    std::fprintf(stderr, "melvarod: stopped\n");
    // Rooms close their lines before the loop that their helpers post to goes.
    venue.reset();
    return 0;
}

} // namespace melvaro::venue
