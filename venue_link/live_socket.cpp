/*
 * Keeps a WebSocket to a venue's /api/live endpoint on a thread of its own and hands each message
 * the service sends to a LiveObserver. LiveSocket picks a worker over plain TCP or TLS from the
 * address and forwards Open, Set and Close to it. Open connects, handshakes and upgrades on the
 * caller's thread through RunStep, then starts a thread that runs the worker's io_context; from
 * then on reads, queued writes and the close all run as handlers on that thread, each holding a
 * shared_ptr to the worker. Dispatch parses each text message and calls the observer's method for
 * its type.
 */
#include "venue_link/live_socket.h"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>

#include "device/parameter_names.h"
#include "sets/parameter_json.h"
#include "venue_link/http_channel.h"
#include "venue_link/tls_trust.h"

namespace melvaro::venue_link {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace json = boost::json;
using tcp = net::ip::tcp;

namespace {

// A missing key or a value of another type reads as an empty string here, as 0 in NumberOf and as
// false in FlagOf.
std::string TextOf(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    return value != nullptr && value->is_string() ? std::string(value->get_string()) : "";
}

int NumberOf(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    // Only int64 values count; the cast to int keeps whatever fits.
    return value != nullptr && value->is_int64() ? static_cast<int>(value->get_int64()) : 0;
}

bool FlagOf(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    return value != nullptr && value->is_bool() && value->get_bool();
}

// Hands one message from the service to the observer; the room's only, when
// the socket is for one room.
void Dispatch(std::string_view text, const std::string& onlyRoom, LiveObserver& observer) {
    boost::system::error_code parseError;
    const json::value value = json::parse(text, parseError);
    // Text that is not a JSON object is dropped without a word.
    const json::object* object = parseError ? nullptr : value.if_object();
    if (object == nullptr) {
        return;
    }
    const std::string type = TextOf(*object, "type");
    // Answers to a set carry its id (0 when absent) and are not filtered by room; an empty error
    // string means acknowledged.
    if (type == "ack" || type == "error") {
        const json::value* id = object->if_contains("id");
        observer.OnAnswer(id != nullptr && id->is_int64() ? id->get_int64() : 0,
                          type == "ack" ? std::string() : TextOf(*object, "error"));
        return;
    }
    // A room snapshot names its room in "name", every other message in "room"; an empty onlyRoom
    // lets all rooms through.
    const std::string room = type == "room" ? TextOf(*object, "name") : TextOf(*object, "room");
    if (!onlyRoom.empty() && room != onlyRoom) {
        return;
    }
    if (type == "room") {
        std::string error;
        // A snapshot that fails to parse is dropped.
        if (auto snapshot = ParseRoomSnapshot(text, error)) {
            observer.OnRoom(*snapshot);
        }
    } else if (type == "change") {
        const json::value* raw = object->if_contains("raw");
        const auto offset = OffsetOfName(TextOf(*object, "name"));
        // A change with an unknown parameter name or a raw value that is not an integer is
        // dropped; the cast below keeps the raw value's low 8 bits.
        if (!offset || raw == nullptr || !raw->is_int64()) {
            return;
        }
        LiveChange change;
        change.room = room;
        change.offset = *offset;
        change.raw = static_cast<std::uint8_t>(raw->get_int64());
        change.user = TextOf(*object, "user");
        change.confirmed = FlagOf(*object, "confirmed");
        change.stored = FlagOf(*object, "stored");
        change.unconfirmed = NumberOf(*object, "unconfirmed");
        change.unstored = NumberOf(*object, "unstored");
        observer.OnChange(change);
    } else if (type == "state" || type == "holdings" || type == "removed") {
        LiveRoomState state;
        state.room = room;
        state.state = type == "removed" ? "removed" : TextOf(*object, "state");
        state.error = TextOf(*object, "error");
        state.unconfirmed = NumberOf(*object, "unconfirmed");
        state.unstored = NumberOf(*object, "unstored");
        if (const json::value* list = object->if_contains("parameters");
            list != nullptr && list->is_array()) {
            for (const json::value& item : list->get_array()) {
                const json::object* entry = item.if_object();
                const auto offset = entry ? OffsetOfName(TextOf(*entry, "name")) : std::nullopt;
                // Entries with unknown names are skipped whole, so offsets, confirmed and stored
                // stay the same length and index alike.
                if (offset) {
                    state.offsets.push_back(*offset);
                    state.confirmed.push_back(FlagOf(*entry, "confirmed"));
                    state.stored.push_back(FlagOf(*entry, "stored"));
                }
            }
        }
        observer.OnRoomState(state);
    }
}

// The "error" text of a JSON body when there is one; otherwise the status, as in "the service
// answered 401".
std::string ReasonOf(const http::response<http::string_body>& response) {
    boost::system::error_code parseError;
    const json::value value = json::parse(response.body(), parseError);
    if (!parseError && value.is_object()) {
        const std::string error = TextOf(value.get_object(), "error");
        if (!error.empty()) {
            return error;
        }
    }
    return "the service answered " + std::to_string(response.result_int());
}

} // namespace

// The interface LiveSocket holds, so that one pointer serves both stream types.
class LiveSocket::Worker {
public:
    virtual ~Worker() = default;
    virtual VenueOutcome Open() = 0;
    virtual std::int64_t Set(const std::vector<std::pair<std::string, std::string>>& values) = 0;
    virtual void Close() = 0;
};

namespace {

template <class Next>
class SocketWorker final : public LiveSocket::Worker,
                           public std::enable_shared_from_this<SocketWorker<Next>> {
public:
    // Any stream other than a plain tcp_stream is taken to be the TLS one.
    static constexpr bool kTls = !std::is_same_v<Next, beast::tcp_stream>;

    // Members are built in declaration order: trust_ reads address_ and credentials_, socket_
    // needs context_ and trust_, and closeTimer_ needs context_, so moving a field above the ones
    // it uses breaks construction.
    SocketWorker(VenueAddress address, Credentials credentials, LiveObserver& observer)
        : address_(std::move(address)), credentials_(std::move(credentials)), observer_(observer),
          trust_(address_.host, credentials_.fingerprint), socket_(MakeStream()) {}

    ~SocketWorker() override {
        // The last owner may be a handler on the socket's own thread.
        if (thread_.joinable()) {
            // Joining from the thread itself is impossible, so when the last owner goes away in
            // one of its handlers, the thread is left to finish alone.
            thread_.detach();
        }
    }

    VenueOutcome Open() override {
        VenueOutcome outcome;
        tcp::socket& socket = beast::get_lowest_layer(socket_).socket();
        // Each step, connect, TLS handshake and upgrade, gets the full 10 seconds on its own.
        const std::chrono::milliseconds timeout = std::chrono::seconds(10);
        if (const auto error = ConnectTo(context_, socket, address_, timeout)) {
            outcome.error = StepFailure(address_, error);
            return outcome;
        }
        if constexpr (kTls) {
            if (!trust_.Prepare(socket_.next_layer(), outcome.error)) {
                return outcome;
            }
            const auto error = RunStep(context_, socket, timeout, [&](auto done) {
                socket_.next_layer().async_handshake(net::ssl::stream_base::client, done);
            });
            if (error) {
                outcome.error = StepFailure(address_, error);
                // An SSL failure after a certificate was seen is reported as a refusal, with its
                // fingerprint, so the front end can offer to pin it.
                if (!trust_.SeenFingerprint().empty() &&
                    error.category() == net::error::get_ssl_category()) {
                    outcome.error = address_.Origin() + ": " + trust_.RefusalText();
                    outcome.untrustedFingerprint = trust_.SeenFingerprint();
                }
                return outcome;
            }
        }
        // Headers added to the upgrade request; with an empty token no Authorization header is
        // sent.
        socket_.set_option(
            websocket::stream_base::decorator([token = credentials_.token](auto& request) {
                request.set(http::field::user_agent, "melvaro-venue-link");
                if (!token.empty()) {
                    request.set(http::field::authorization, "Bearer " + token);
                }
            }));
        // A host containing a colon is taken as an IPv6 literal and bracketed, so "::1" and "8443"
        // give "[::1]:8443".
        const bool v6 = address_.host.find(':') != std::string::npos;
        const std::string host =
            (v6 ? "[" + address_.host + "]" : address_.host) + ":" + address_.service;
        websocket::response_type response;
        const auto error = RunStep(context_, socket, timeout, [&](auto done) {
            socket_.async_handshake(response, host, "/api/live", done);
        });
        if (error) {
            // A status other than 0 and 101 means the service answered the upgrade with an HTTP
            // error, whose body gives the reason; 0 means no answer was read.
            if (response.result_int() != 0 && response.result_int() != 101) {
                outcome.status = static_cast<int>(response.result_int());
                outcome.error = ReasonOf(response);
            } else {
                outcome.error = StepFailure(address_, error);
            }
            return outcome;
        }
        outcome.status = 101;
        // open_ is set before the thread starts, so Set works as soon as Open returns.
        // shared_from_this needs the worker to be owned by a shared_ptr, as LiveSocket makes it.
        open_.store(true);
        thread_ = std::thread([self = this->shared_from_this()] { self->Run(); });
        return outcome;
    }

    // Returns 0 when the socket is not open, so 0 means nothing was sent; real ids start at 1 and
    // come back in OnAnswer.
    std::int64_t Set(const std::vector<std::pair<std::string, std::string>>& values) override {
        if (!open_.load()) {
            return 0;
        }
        const std::int64_t id = ++lastId_;
        json::object message{{"type", "set"}, {"id", id}, {"room", address_.room}};
        json::object given;
        for (const auto& [name, value] : values) {
            given[name] = value;
        }
        message["values"] = std::move(given);
        net::post(context_, [self = this->shared_from_this(), text = JsonText(message)] {
            self->queue_.push_back(text);
            // Only a push onto an empty queue starts a write; otherwise the write in progress
            // picks the message up when it finishes, keeping one write outstanding at a time.
            if (self->queue_.size() == 1) {
                self->WriteNext();
            }
        });
        return id;
    }

    void Close() override {
        std::lock_guard lock(closeMutex_);
        // Nothing to do before Open started the thread, and from the socket's own thread (an
        // observer callback, say) joining would wait on itself.
        if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) {
            return;
        }
        net::post(context_, [self = this->shared_from_this()] { self->StartClose(); });
        // Returns once Run has finished, after OnClosed has been called.
        thread_.join();
    }

private:
    Next MakeStream() {
        if constexpr (kTls) {
            return Next(context_, trust_.Context());
        } else {
            return Next(context_);
        }
    }

    void Run() {
        ReadNext();
        context_.restart();
        // run returns when no work is left: the read has failed and the socket is closed, with the
        // close timer cancelled or fired.
        context_.run();
        open_.store(false);
        // A close asked for by Close reports no reason.
        observer_.OnClosed(closing_ ? std::string() : reason_);
    }

    void ReadNext() {
        socket_.async_read(buffer_, [self = this->shared_from_this()](
                                        boost::system::error_code error, std::size_t) {
            if (error) {
                return self->Ended(error);
            }
            const std::string text = beast::buffers_to_string(self->buffer_.data());
            // The buffer is emptied so the next read starts clean.
            self->buffer_.consume(self->buffer_.size());
            // Messages still arriving after a close began are not passed on.
            if (!self->closing_) {
                Dispatch(text, self->address_.room, self->observer_);
            }
            self->ReadNext();
        });
    }

    void WriteNext() {
        socket_.text(true);
        socket_.async_write(
            net::buffer(queue_.front()),
            [self = this->shared_from_this()](boost::system::error_code error, std::size_t) {
                // The message stays at the queue's front until its write completes, since the
                // write reads from it. After an error nothing more is written and the rest stays
                // queued.
                self->queue_.pop_front();
                if (error) {
                    return;
                }
                if (!self->queue_.empty()) {
                    self->WriteNext();
                }
            });
    }

    void Ended(const boost::system::error_code& error) {
        // The first reason is kept; later failures do not replace it.
        if (reason_.empty()) {
            if (error == websocket::error::closed) {
                const auto& why = socket_.reason();
                reason_ =
                    "the service closed the live connection" +
                    (why.reason.empty() ? std::string() : ": " + std::string(why.reason.c_str()));
            } else {
                reason_ = "the live connection to " + address_.Origin() + " was lost (" +
                          error.message() + ")";
            }
        }
        boost::system::error_code ignored;
        beast::get_lowest_layer(socket_).socket().close(ignored);
        // With the socket closed and the timer cancelled, the context runs out of work and Run
        // ends.
        closeTimer_.cancel();
    }

    void StartClose() {
        if (closing_) {
            return;
        }
        closing_ = true;
        // A service that does not answer the close is not waited for long.
        closeTimer_.expires_after(std::chrono::seconds(1));
        closeTimer_.async_wait([self = this->shared_from_this()](boost::system::error_code error) {
            if (!error) {
                boost::system::error_code ignored;
                beast::get_lowest_layer(self->socket_).socket().close(ignored);
            }
        });
        socket_.async_close(websocket::close_code::normal,
                            [self = this->shared_from_this()](boost::system::error_code) {
                                boost::system::error_code ignored;
                                beast::get_lowest_layer(self->socket_).socket().close(ignored);
                                self->closeTimer_.cancel();
                            });
    }

    VenueAddress address_;
    Credentials credentials_;
    LiveObserver& observer_;
    // A concurrency hint of one: only the socket's thread runs this context once Open has
    // returned.
    net::io_context context_{1};
    TlsTrust trust_;
    websocket::stream<Next> socket_;
    net::steady_timer closeTimer_{context_};
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_; // the socket's thread only
    std::string reason_;            // the socket's thread only
    bool closing_ = false;          // the socket's thread only
    // Read by Set on other threads while the socket's thread clears it in Run.
    std::atomic<bool> open_{false};
    std::atomic<std::int64_t> lastId_{0};
    std::mutex closeMutex_; // guards thread_ against two closers
    std::thread thread_;
};

} // namespace

LiveSocket::LiveSocket(VenueAddress address, Credentials credentials, LiveObserver& observer) {
    // The address's tls flag chooses the TLS stream or the plain one.
    if (address.tls) {
        worker_ = std::make_shared<SocketWorker<beast::ssl_stream<beast::tcp_stream>>>(
            std::move(address), std::move(credentials), observer);
    } else {
        worker_ = std::make_shared<SocketWorker<beast::tcp_stream>>(
            std::move(address), std::move(credentials), observer);
    }
}

LiveSocket::~LiveSocket() {
    // Closing here joins the socket's thread before the socket goes, except when destroyed from
    // that thread.
    Close();
}

VenueOutcome LiveSocket::Open() {
    return worker_->Open();
}

std::int64_t LiveSocket::Set(const std::vector<std::pair<std::string, std::string>>& values) {
    return worker_->Set(values);
}

void LiveSocket::Close() {
    worker_->Close();
}

} // namespace melvaro::venue_link
