/*
 * Implements the blocking HTTP client over Boost.Beast. VenueClient builds each request's headers
 * and body and passes it to a lazily created Connection, which keeps one plain or TLS stream open
 * between requests. Exchange calls Once, which opens the stream when needed (connect, server name,
 * certificate check, handshake), writes the request, reads the answer and turns its status into a
 * VenueOutcome. A failure on a reused stream gets one more try on a new stream. The room calls add
 * the room's path to Request and parse the answer through ParseRoomSnapshot.
 */
#include "venue_link/venue_client.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>

#include "sets/parameter_json.h"
#include "sets/set_text.h"
#include "venue_link/http_channel.h"
#include "venue_link/tls_trust.h"

namespace melvaro::venue_link {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace json = boost::json;
using tcp = net::ip::tcp;

namespace {

// The service's reason from an {"error": ...} answer, else the status line.
std::string ReasonOf(int status, const std::string& body) {
    // A body that is not JSON, not an object, or lacks a string "error" falls back to, for
    // example, "the service answered 503".
    boost::system::error_code parseError;
    const json::value value = json::parse(body, parseError);
    if (!parseError && value.is_object()) {
        if (const json::value* error = value.get_object().if_contains("error")) {
            if (error->is_string()) {
                return std::string(error->get_string());
            }
        }
    }
    return "the service answered " + std::to_string(status);
}

// The session cookie from a login's Set-Cookie ("melvaro_session=...; Path=/...").
std::string SessionCookie(const http::response<http::string_body>& response) {
    // Walks every header because an answer may carry several Set-Cookie fields. The first
    // melvaro_session one wins, cut to its name=value: "melvaro_session=abc; Path=/; HttpOnly"
    // gives "melvaro_session=abc".
    for (const auto& field : response) {
        if (field.name() != http::field::set_cookie) {
            continue;
        }
        const std::string_view value = field.value();
        if (value.starts_with("melvaro_session=")) {
            return std::string(value.substr(0, value.find(';')));
        }
    }
    return {};
}

} // namespace

// One kept connection, plain or TLS.
class VenueClient::Connection {
public:
    Connection(const VenueAddress& address, const Credentials& credentials,
               std::chrono::milliseconds timeout)
        : address_(address), timeout_(timeout) {
        // trust_ exists only for TLS addresses, and its presence makes Open choose the TLS stream.
        if (address_.tls) {
            trust_.emplace(address_.host, credentials.fingerprint);
        }
    }

    ~Connection() { Drop(); }

    VenueOutcome Exchange(http::request<http::string_body>& request,
                          http::response<http::string_body>& response) {
        // A kept connection may have been closed by the service meanwhile
        // (idle connections are the first it lets go): once more on a new one.
        const bool reused = open_;
        // `reused` is taken before Once, because Once opens or drops the stream and changes open_.
        VenueOutcome outcome = Once(request, response);
        // Retries only when no HTTP answer came (status 0), the certificate was not refused, and
        // the step did not time out, since another try would wait the whole timeout again.
        if (reused && outcome.status == 0 && outcome.untrustedFingerprint.empty() && !timedOut_) {
            Drop();
            // Cleared so nothing from the failed try is left in the answer.
            response = {};
            outcome = Once(request, response);
        }
        return outcome;
    }

private:
    tcp::socket& Socket() {
        // Precondition: one of the streams exists. With TLS the TCP socket lies beneath the SSL
        // stream.
        return secure_ ? beast::get_lowest_layer(*secure_).socket() : plain_->socket();
    }

    void Drop() {
        // Drop may run with neither stream, for instance from the destructor before any request.
        if (plain_ || secure_) {
            boost::system::error_code ignored;
            Socket().close(ignored);
        }
        plain_.reset();
        secure_.reset();
        open_ = false;
    }

    VenueOutcome Fail(const boost::system::error_code& error) {
        // Every failure records whether it timed out, for Exchange's retry choice, and drops the
        // stream so the next Once reopens it.
        timedOut_ = error == net::error::timed_out;
        VenueOutcome outcome;
        outcome.error = StepFailure(address_, error);
        Drop();
        return outcome;
    }

    VenueOutcome Open() {
        timedOut_ = false;
        if (trust_) {
            secure_.emplace(context_, trust_->Context());
        } else {
            plain_.emplace(context_);
        }
        if (const auto error = ConnectTo(context_, Socket(), address_, timeout_)) {
            return Fail(error);
        }
        if (secure_) {
            VenueOutcome outcome;
            // A server name that cannot be set ends with status 0 and the reason from Prepare.
            if (!trust_->Prepare(*secure_, outcome.error)) {
                Drop();
                return outcome;
            }
            const auto error = RunStep(context_, Socket(), timeout_, [&](auto done) {
                secure_->async_handshake(net::ssl::stream_base::client, done);
            });
            if (error) {
                outcome = Fail(error);
                // A refused certificate is named only for an SSL-category error after a leaf was
                // seen. The fingerprint it sets also keeps Exchange from retrying.
                if (!trust_->SeenFingerprint().empty() &&
                    error.category() == net::error::get_ssl_category()) {
                    outcome.error = address_.Origin() + ": " + trust_->RefusalText();
                    outcome.untrustedFingerprint = trust_->SeenFingerprint();
                }
                return outcome;
            }
        }
        // Set only once the connect and any handshake have succeeded.
        open_ = true;
        return {};
    }

    template <class Stream>
    boost::system::error_code Talk(Stream& stream, http::request<http::string_body>& request,
                                   http::response<http::string_body>& response) {
        auto error = RunStep(context_, Socket(), timeout_,
                             [&](auto done) { http::async_write(stream, request, done); });
        if (error) {
            return error;
        }
        http::response_parser<http::string_body> parser;
        // A fresh parser for each answer. A body over 16 MiB makes the read fail, and the
        // connection is then dropped.
        parser.body_limit(16 * 1024 * 1024);
        error = RunStep(context_, Socket(), timeout_,
                        [&](auto done) { http::async_read(stream, buffer_, parser, done); });
        if (!error) {
            // The response is replaced only after a complete read.
            response = parser.release();
        }
        return error;
    }

    VenueOutcome Once(http::request<http::string_body>& request,
                      http::response<http::string_body>& response) {
        if (!open_) {
            if (VenueOutcome opened = Open(); !opened.error.empty()) {
                return opened;
            }
        }
        // Discards any bytes left over from an earlier read, so they cannot be parsed as the start
        // of this answer.
        buffer_.clear();
        const auto error =
            secure_ ? Talk(*secure_, request, response) : Talk(*plain_, request, response);
        if (error) {
            return Fail(error);
        }
        // When the service will close the connection, it is dropped at once so the next request
        // reopens it.
        if (!response.keep_alive()) {
            Drop();
        }
        VenueOutcome outcome;
        outcome.status = static_cast<int>(response.result_int());
        outcome.body = response.body();
        // A non-2xx answer keeps its status and body and adds the service's reason, for example
        // 401 with {"error":"..."} gives that text.
        if (outcome.status < 200 || outcome.status >= 300) {
            outcome.error = ReasonOf(outcome.status, outcome.body);
        }
        return outcome;
    }

    VenueAddress address_;
    std::chrono::milliseconds timeout_;
    net::io_context context_{1};
    std::optional<TlsTrust> trust_;
    std::optional<beast::tcp_stream> plain_;
    std::optional<beast::ssl_stream<beast::tcp_stream>> secure_;
    beast::flat_buffer buffer_;
    bool open_ = false;
    bool timedOut_ = false;
};

VenueClient::VenueClient(VenueAddress address, Credentials credentials,
                         std::chrono::milliseconds timeout)
    : address_(std::move(address)), credentials_(std::move(credentials)), timeout_(timeout) {}

VenueClient::~VenueClient() = default;

VenueOutcome VenueClient::Request(const std::string& method, const std::string& target,
                                  const std::string& body, const std::string& contentType) {
    // The connection, and with it the TLS setup, is made on the first request.
    if (!connection_) {
        connection_ = std::make_unique<Connection>(address_, credentials_, timeout_);
    }
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    // The Host header leaves out the default port and brackets IPv6. For example, ::1 on 8443 with
    // TLS gives "[::1]:8443", while venue.example on 443 gives "venue.example".
    const bool defaultPort = address_.service == (address_.tls ? "443" : "80");
    const bool v6 = address_.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + address_.host + "]" : address_.host;
    request.set(http::field::host, defaultPort ? host : host + ":" + address_.service);
    request.set(http::field::user_agent, "melvaro-venue-link");
    // A token takes precedence; the session cookie is sent only when there is no token.
    if (!credentials_.token.empty()) {
        request.set(http::field::authorization, "Bearer " + credentials_.token);
    } else if (!cookie_.empty()) {
        request.set(http::field::cookie, cookie_);
    }
    // POST, PUT and PATCH carry a Content-Type even with an empty body.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        request.set(http::field::content_type, contentType);
        request.body() = body;
    }
    request.keep_alive(true);
    request.prepare_payload();
    http::response<http::string_body> response;
    VenueOutcome outcome = connection_->Exchange(request, response);
    // Only a successful login replaces the cookie, and an answer with no session cookie clears it.
    if (outcome.status != 0 && target == "/api/login" && outcome.Ok()) {
        cookie_ = SessionCookie(response);
    }
    return outcome;
}

VenueOutcome VenueClient::Login(const std::string& user, const std::string& password) {
    return Request("POST", "/api/login",
                   JsonText(json::object{{"user", user}, {"password", password}}));
}

VenueOutcome VenueClient::CreateToken(const std::string& name, std::string& token) {
    VenueOutcome outcome = Request("POST", "/api/tokens", JsonText(json::object{{"name", name}}));
    if (!outcome.Ok()) {
        return outcome;
    }
    boost::system::error_code parseError;
    const json::value value = json::parse(outcome.body, parseError);
    // The answer must be an object with a string "token"; otherwise the outcome keeps its 2xx
    // status but gains an error, and `token` is untouched.
    const json::value* given =
        !parseError && value.is_object() ? value.get_object().if_contains("token") : nullptr;
    if (given == nullptr || !given->is_string()) {
        outcome.error = "the service's answer holds no token";
        return outcome;
    }
    token = std::string(given->get_string());
    return outcome;
}

namespace {

VenueOutcome WithRoom(VenueOutcome outcome, RoomSnapshot& room) {
    // A failed request passes through unchanged. A body that does not parse sets outcome.error,
    // leaves `room` as it was and keeps the 2xx status.
    if (!outcome.Ok()) {
        return outcome;
    }
    if (auto parsed = ParseRoomSnapshot(outcome.body, outcome.error)) {
        room = std::move(*parsed);
    }
    return outcome;
}

} // namespace

VenueOutcome VenueClient::Read(RoomSnapshot& room) {
    return WithRoom(Request("POST", address_.RoomPath() + "/read"), room);
}

VenueOutcome VenueClient::Get(RoomSnapshot& room) {
    return WithRoom(Request("GET", address_.RoomPath()), room);
}

VenueOutcome VenueClient::Write(const ParameterBlock& block) {
    return Request("PUT", address_.RoomPath() + "/set", ExportSetText(block),
                   "application/toml; charset=utf-8");
}

VenueOutcome VenueClient::Store() {
    return Request("POST", address_.RoomPath() + "/store");
}

VenueOutcome VenueClient::Patch(const std::vector<std::pair<std::string, std::string>>& values) {
    json::object body;
    for (const auto& [name, value] : values) {
        // Each value goes as a JSON string; a name given twice keeps its later value.
        body[name] = value;
    }
    return Request("PATCH", address_.RoomPath() + "/parameters", JsonText(body));
}

} // namespace melvaro::venue_link
