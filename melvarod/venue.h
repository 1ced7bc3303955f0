#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/fwd.hpp>

#include "melvarod/audit.h"
#include "melvarod/config.h"
#include "melvarod/event_loop.h"
#include "melvarod/room.h"
#include "melvarod/sessions.h"
#include "melvarod/users.h"
#include "melvarod/web_files.h"

namespace melvaro::venue {

// A request as the API needs it; the server fills it from the wire.
struct HttpRequest {
    std::string method; // "GET", ...
    std::string target; // path and query
    std::string cookie, origin, host;
    std::string body;
    std::string peer; // the client's address
    std::string acceptEncoding, ifNoneMatch;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// One open WebSocket, as the server keeps it.
class LiveClient {
public:
    virtual ~LiveClient() = default;
    virtual void Send(std::shared_ptr<const std::string> text) = 0;
};

class BlockingWorker;

// The venue: every room, the users and their sessions, the audit trail, and
// the API and live messages on top of them. Loop thread only, except where said.
class Venue final : public RoomObserver {
public:
    Venue(Config config, EventLoop& loop, Room::LinkFactoryFor links);
    ~Venue() override;

    // Reads the users file and the audit trail; false with the reason.
    bool Prepare(std::string& error);
    void Start();
    const Config& Settings() const { return config_; }

    void Handle(const HttpRequest& request, std::function<void(HttpResponse)> reply);

    // The WebSocket upgrade of /api/live: a refusal, or the session to keep.
    struct LiveSession {
        std::string token, user, address;
        Role role = Role::Staff;
    };
    std::optional<HttpResponse> AcceptLive(const HttpRequest& request, bool tls,
                                           LiveSession& session);
    void LiveOpened(LiveClient& client, LiveSession session);
    void LiveMessage(LiveClient& client, std::string_view text);
    void LiveClosed(LiveClient& client);
    std::size_t LiveClients() const { return live_.size(); }

    void StateChanged(const Room& room) override;
    void Changed(const Room& room, std::size_t offset, std::uint8_t oldByte, const Actor& actor,
                 ChangeCause cause) override;
    void HoldingsChanged(const Room& room, const std::vector<std::size_t>& offsets) override;

    Room* FindRoom(std::string_view name);

private:
    struct Caller {
        std::string token, user, address;
        Role role = Role::Staff;
    };
    struct Refusal {
        int status;
        std::string error;
        std::vector<std::string> suggestions;
    };
    using Changes = std::vector<std::pair<std::size_t, std::uint8_t>>;

    void Login(const HttpRequest& request, std::function<void(HttpResponse)> reply);
    std::optional<Caller> Authenticate(const HttpRequest& request);
    void RoomRequest(const Caller& caller, const HttpRequest& request, std::string_view rest,
                     std::function<void(HttpResponse)> reply);
    std::optional<Changes> CheckChanges(const Caller& caller, const boost::json::value& values,
                                        Refusal& refusal) const;
    void Broadcast(const std::string& text);
    void Broadcast(std::shared_ptr<const std::string> text);
    // The room's {"type":"room"} message, made once for every client while
    // the room stays as it was.
    std::shared_ptr<const std::string> RoomMessage(const Room& room);
    void ReloadUsersIfChanged();
    const User* FindUser(const std::string& name) const;
    HttpResponse WebPage(const HttpRequest& request, const std::string& path) const;

    Config config_;
    EventLoop& loop_;
    std::vector<std::unique_ptr<Room>> rooms_;
    std::vector<User> users_;
    std::int64_t usersStamp_ = 0;
    SessionStore sessions_;
    LoginThrottle throttle_;
    AuditTrail audit_;
    WebFiles web_;
    std::unique_ptr<BlockingWorker> worker_;
    std::string dummyHash_; // checked for unknown names, so they take as long as known ones
    std::map<LiveClient*, LiveSession> live_;
    struct RoomText {
        RoomState state;
        std::string error;
        ParameterBlock block;
        Holdings holdings;
        std::shared_ptr<const std::string> text;
    };
    std::map<const Room*, RoomText> roomTexts_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The JSON of a room as GET /api/rooms lists it, with its parameters when asked.
std::string RoomJson(const Room& room, bool parameters, const char* type = nullptr);

// The OpenAPI document of the API.
const std::string& OpenApiDocument();

// A URL's path or query part with its %XX escapes and "+" as a blank undone.
std::string UnescapeUrlPart(std::string_view text);

} // namespace melvaro::venue
