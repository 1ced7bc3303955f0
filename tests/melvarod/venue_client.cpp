/*
 * Blocking test clients built on Boost.Asio and Beast, each running its own io_context on the
 * calling thread. HttpClient::Send opens one connection per request, plain or TLS depending on
 * Endpoint::caFile, does the write-then-read through Exchange, and keeps the Set-Cookie value for
 * later requests. LiveSocket keeps its stream, io_context and read flags in State. Open creates
 * the stream, and Next, Send, Await and the destructor all reach it through State::With.
 * RawExchange writes bytes as given and collects whatever arrives until the peer closes or time
 * runs out.
 */
#include "venue_client.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <optional>

namespace melvaro::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

std::unique_ptr<ssl::context> ClientContext(const std::string& caFile) {
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    context->load_verify_file(caFile);
    context->set_verify_mode(ssl::verify_peer);
    context->set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    return context;
}

// Runs the io_context until `done` or the time is up.
template <class Done> bool RunUntil(asio::io_context& io, Done done, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // After run_one_until runs out of work the context is stopped, and without restart every
        // later call would return at once.
        io.restart();
        // At most one handler runs per call, so `done` is checked again after each handler.
        io.run_one_until(deadline);
    }
    return true;
}

template <class Stream>
HttpReply Exchange(asio::io_context& io, Stream& stream,
                   http::request<http::string_body>& request) {
    HttpReply reply;
    bool done = false;
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    // The read is started only once the write has completed; a write error ends the exchange with
    // status still 0.
    http::async_write(stream, request, [&](beast::error_code error, std::size_t) {
        if (error) {
            done = true;
            return;
        }
        http::async_read(stream, buffer, response, [&](beast::error_code error, std::size_t) {
            done = true;
            if (!error) {
                // Status is set only on a successful read, so 0 marks any failure or timeout.
                reply.status = static_cast<int>(response.result_int());
            }
        });
    });
    // On timeout or failure, body and headers stay empty.
    if (!RunUntil(
            io, [&] { return done; }, 20000) ||
        reply.status == 0) {
        return reply;
    }
    reply.body = response.body();
    // Names are lower-cased, and the map holds one value per name, so a later field overwrites an
    // earlier one of the same name.
    for (const auto& field : response) {
        std::string name(field.name_string());
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Of several cookies set, the session's is the one kept.
        if (name == "set-cookie" && reply.headers[name].starts_with("melvaro_session=")) {
            continue;
        }
        reply.headers[name] = std::string(field.value());
    }
    return reply;
}

} // namespace

HttpReply HttpClient::Send(const std::string& method, const std::string& target,
                           const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
    asio::io_context io;
    http::request<http::string_body> request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(endpoint_.port));
    if (!cookie.empty()) {
        request.set(http::field::cookie, cookie);
    }
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    // POST, PUT and PATCH get a Content-Length even with an empty body (Content-Length: 0).
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        request.body() = body;
        request.prepare_payload();
    }
    const tcp::endpoint to(asio::ip::make_address("127.0.0.1"),
                           static_cast<unsigned short>(endpoint_.port));
    HttpReply reply;
    beast::error_code error;
    if (endpoint_.caFile.empty()) {
        beast::tcp_stream stream(io);
        stream.socket().connect(to, error);
        if (error) {
            // A refused connection returns status 0 with an empty body.
            return reply;
        }
        reply = Exchange(io, stream, request);
    } else {
        auto context = ClientContext(endpoint_.caFile);
        beast::ssl_stream<beast::tcp_stream> stream(io, *context);
        beast::get_lowest_layer(stream).socket().connect(to, error);
        if (error) {
            return reply;
        }
        stream.handshake(ssl::stream_base::client, error);
        if (error) {
            // The status stays 0; the body carries the handshake error so a test can show why.
            reply.body = "TLS: " + error.message();
            return reply;
        }
        reply = Exchange(io, stream, request);
    }
    if (const auto it = reply.headers.find("set-cookie"); it != reply.headers.end()) {
        const std::string& value = it->second;
        // Only NAME=VALUE is kept, e.g. "melvaro_session=abc; HttpOnly" becomes
        // "melvaro_session=abc"; any Set-Cookie replaces the stored cookie.
        cookie = value.substr(0, value.find(';'));
    }
    return reply;
}

HttpReply HttpClient::Login(const std::string& user, const std::string& password) {
    return Send("POST", "/api/login",
                "{\"user\":\"" + user + "\",\"password\":\"" + password + "\"}");
}

std::string RawExchange(int port, const std::string& bytes, int waitMs) {
    asio::io_context io;
    tcp::socket socket(io);
    beast::error_code error;
    socket.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
        error);
    if (error) {
        return {};
    }
    asio::write(socket, asio::buffer(bytes), error);
    std::string out;
    bool closed = false;
    std::array<char, 4096> chunk;
    // Each completed read appends its bytes, including any delivered together with the final
    // error, then re-arms itself; EOF or another error stops it and sets `closed`. On timeout the
    // bytes gathered so far are returned.
    std::function<void()> readMore = [&] {
        socket.async_read_some(asio::buffer(chunk), [&](beast::error_code error, std::size_t n) {
            out.append(chunk.data(), n);
            if (error) {
                closed = true;
                return;
            }
            readMore();
        });
    };
    readMore();
    RunUntil(
        io, [&] { return closed; }, waitMs);
    return out;
}

// At most one of plain and secure is emplaced, by Open; the buffer and flags carry a read across
// calls to Next and Send.
struct LiveSocket::State {
    Endpoint endpoint;
    std::string cookie, origin;
    asio::io_context io;
    std::unique_ptr<ssl::context> context;
    std::optional<websocket::stream<beast::tcp_stream>> plain;
    std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> secure;
    beast::flat_buffer buffer;
    // reading: an async_read is outstanding; gotMessage: a finished message sits in buffer;
    // failed: a read error occurred, after which Next always returns "".
    bool reading = false, gotMessage = false, failed = false;

    // Uses plain when it was emplaced, otherwise secure.
    template <class F> void With(F f) {
        if (plain) {
            f(*plain);
        } else {
            f(*secure);
        }
    }
};

LiveSocket::LiveSocket(Endpoint endpoint, std::string cookie, std::string origin)
    : state_(std::make_unique<State>()) {
    state_->endpoint = std::move(endpoint);
    state_->cookie = std::move(cookie);
    state_->origin = std::move(origin);
}

LiveSocket::~LiveSocket() {
    // Closing the lowest-layer socket ends the connection without a WebSocket close frame; errors
    // are ignored.
    state_->With([](auto& ws) {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    });
}

bool LiveSocket::Open(int& status) {
    status = 0;
    State& s = *state_;
    const tcp::endpoint to(asio::ip::make_address("127.0.0.1"),
                           static_cast<unsigned short>(s.endpoint.port));
    beast::error_code error;
    // Cookie and Origin are added to the upgrade request only when given, so tests can omit either
    // one.
    const auto decorate = [&s](websocket::request_type& request) {
        if (!s.cookie.empty()) {
            request.set(http::field::cookie, s.cookie);
        }
        if (!s.origin.empty()) {
            request.set(http::field::origin, s.origin);
        }
    };
    websocket::response_type response;
    const std::string host = "127.0.0.1:" + std::to_string(s.endpoint.port);
    if (s.endpoint.caFile.empty()) {
        s.plain.emplace(s.io);
        beast::get_lowest_layer(*s.plain).socket().connect(to, error);
        if (error) {
            return false;
        }
        s.plain->set_option(websocket::stream_base::decorator(decorate));
        s.plain->handshake(response, host, "/api/live", error);
    } else {
        // Kept in State because the TLS stream refers to the context for its whole life.
        s.context = ClientContext(s.endpoint.caFile);
        s.secure.emplace(s.io, *s.context);
        beast::get_lowest_layer(*s.secure).socket().connect(to, error);
        if (!error) {
            s.secure->next_layer().handshake(ssl::stream_base::client, error);
        }
        if (error) {
            return false;
        }
        s.secure->set_option(websocket::stream_base::decorator(decorate));
        s.secure->handshake(response, host, "/api/live", error);
    }
    // Taken from the handshake response even when it failed, so a refusal such as 403 is reported
    // together with false; it stays 0 when the connection or the TLS handshake failed first.
    status = static_cast<int>(response.result_int());
    return !error;
}

std::string LiveSocket::Next(int waitMs) {
    State& s = *state_;
    if (s.failed) {
        return {};
    }
    // A message that came while Send ran is already in the buffer.
    if (!s.reading && !s.gotMessage) {
        s.reading = true;
        s.With([&s](auto& ws) {
            ws.async_read(s.buffer, [&s](beast::error_code error, std::size_t) {
                s.reading = false;
                if (error) {
                    s.failed = true;
                    return;
                }
                s.gotMessage = true;
            });
        });
    }
    // Empty on timeout (the read stays pending for the next call) or on a read error.
    if (!RunUntil(
            s.io, [&s] { return !s.reading; }, waitMs) ||
        !s.gotMessage) {
        return {};
    }
    s.gotMessage = false;
    std::string text = beast::buffers_to_string(s.buffer.data());
    // Emptying the buffer keeps one message from leaking into the next read.
    s.buffer.consume(s.buffer.size());
    return text;
}

void LiveSocket::Send(const std::string& text) {
    State& s = *state_;
    bool done = false;
    s.With([&](auto& ws) {
        // Write errors are ignored; Send waits up to 5 s for completion.
        ws.async_write(asio::buffer(text),
                       [&done](beast::error_code, std::size_t) { done = true; });
    });
    RunUntil(
        s.io, [&done] { return done; }, 5000);
}

std::string LiveSocket::Await(const std::vector<std::string>& pieces, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Remaining time is recomputed on each pass, so waitMs bounds the whole search; messages
        // lacking a piece are dropped. With no pieces, the first message matches.
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        if (left <= 0) {
            return {};
        }
        const std::string message = Next(left);
        if (message.empty()) {
            return {};
        }
        bool all = true;
        for (const std::string& piece : pieces) {
            all = all && message.find(piece) != std::string::npos;
        }
        if (all) {
            return message;
        }
    }
}

} // namespace melvaro::test
