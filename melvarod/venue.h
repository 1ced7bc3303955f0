#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <boost/json/fwd.hpp>

#include "melvarod/api_types.h"
#include "melvarod/audit.h"
#include "melvarod/config.h"
#include "melvarod/database.h"
#include "melvarod/event_loop.h"
#include "melvarod/live_hub.h"
#include "melvarod/logins.h"
#include "melvarod/room.h"
#include "melvarod/room_json.h"
#include "melvarod/routes.h"
#include "melvarod/scenes.h"
#include "melvarod/schedules.h"
#include "melvarod/sessions.h"
#include "melvarod/tokens.h"
#include "melvarod/users_file.h"
#include "melvarod/web_files.h"

namespace melvaro::venue {

// The venue: every room, the users and their sessions, the audit trail, and
// the API and live messages on top of them. Loop thread only, except where said.
//
// Its parts: the route table (routes.h) and its handlers (venue_api.cpp),
// logins and their throttle (logins.h, sessions.h), the users file
// (users_file.h), the live sockets (live_hub.h, venue_live.cpp), the rooms'
// JSON (room_json.h), the audit trail and the page's files.
class Venue final : public RoomObserver {
public:
    Venue(Config config, EventLoop& loop, Room::LinkFactoryFor links);
    ~Venue() override;

    // Opens the venue's memory (the `state` file), reads the users file and
    // the audit trail; false with the reason.
    bool Prepare(std::string& error);
    void Start();
    const Config& Settings() const { return config_; }
    // The venue's memory; open from Prepare on.
    Database& Memory() { return *memory_; }

    // A configuration read again (SIGHUP), already checked by the caller:
    // rooms added, removed or changed (a room whose settings are the same
    // keeps running untouched), the users and the staff limits read again.
    // False with the reason when the users file or the audit trail named
    // cannot be used; the venue then keeps what it had.
    bool Reload(Config config, std::string& error);

    // Whether a request with these headers belongs to a live session; cheap
    // (one hash and one look-up), for choosing which connections to drop.
    bool SignedIn(std::string_view cookieHeader, std::string_view authorization) const;

    void Handle(const HttpRequest& request, Reply reply);
    // Every route, for the authorisation test and the API's description.
    const std::vector<Route>& Routes() const { return routes_; }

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
    std::size_t LiveClients() const { return hub_.Size(); }

    void StateChanged(const Room& room) override;
    void Changed(const Room& room, std::size_t offset, std::uint8_t oldByte, const Actor& actor,
                 ChangeCause cause) override;
    void HoldingsChanged(const Room& room, const std::vector<std::size_t>& offsets) override;
    void DriftChanged(const Room& room) override;

    Room* FindRoom(std::string_view name);

    // How often the users file's watch is read and live sockets of ended
    // sessions are closed.
    static constexpr int kTickMs = 1000;

    // The wall clock quiet hours are judged by (seconds since 1970), for tests.
    void SetWallClock(std::function<std::int64_t()> unixSeconds) {
        wallClock_ = std::move(unixSeconds);
    }

private:
    std::vector<Route> MakeRoutes();
    std::optional<Caller> Authenticate(const HttpRequest& request);
    std::optional<Caller> TokenCaller(const HttpRequest& request);
    // The client's address: the peer's, or the one a trusted proxy forwards.
    std::string ClientAddress(const HttpRequest& request) const;
    void Tick();
    // Sessions of users who went or changed, and their sockets.
    void EndUsers(const std::vector<std::string>& users);
    // Tokens of users who went, and the live sockets of tokens whose users
    // went or changed (venue_tokens.cpp).
    void EndTokensOf(const std::vector<std::string>& users);
    // Ends the live sockets' sessions of a token (all ended ones too).
    void EndTokenSessions(std::int64_t tokenId);
    // API tokens (venue_tokens.cpp).
    void CreateToken(const RouteCall& call, Reply reply);
    void ListTokens(const RouteCall& call, Reply reply);
    void DeleteToken(const RouteCall& call, Reply reply);
    void CloseEndedSockets();
    std::unique_ptr<Room> MakeRoom(const RoomConfig& room);

    // Route handlers (venue_api.cpp).
    void Logout(const RouteCall& call, Reply reply);
    void Me(const RouteCall& call, Reply reply);
    void ListRooms(const RouteCall& call, Reply reply);
    void AuditList(const RouteCall& call, Reply reply);
    void GetRoom(const RouteCall& call, Reply reply);
    void Patch(const RouteCall& call, Reply reply);
    void Bulk(const RouteCall& call, BulkKind kind, Reply reply);
    void ExportSet(const RouteCall& call, Reply reply);
    void ImportSet(const RouteCall& call, Reply reply);
    // A room's set history (venue_history.cpp).
    void ListHistory(const RouteCall& call, Reply reply);
    void HistoryVersion(const RouteCall& call, Reply reply);
    void RestoreSet(const RouteCall& call, Reply reply);

    // Scenes and quiet hours (venue_scenes.cpp).
    void ListScenes(const RouteCall& call, Reply reply);
    void PutScene(const RouteCall& call, Reply reply);
    void DeleteScene(const RouteCall& call, Reply reply);
    void RecallScene(const RouteCall& call, Reply reply);
    void ListSchedules(const RouteCall& call, Reply reply);
    void PutSchedule(const RouteCall& call, Reply reply);
    void DeleteSchedule(const RouteCall& call, Reply reply);
    // Sends the scene into each room named; `done` gets each room's outcome.
    void Recall(const Scene& scene, const std::vector<std::string>& rooms, const Actor& actor,
                std::function<void(boost::json::object)> done);
    std::vector<std::string> RoomsOf(const RoomSelection& selection) const;
    // Why quiet hours refuse these changes (or this block written whole) now.
    std::optional<std::string> QuietRefusal(const Room& room, const Changes& changes) const;
    std::optional<std::string> QuietRefusal(const Room& room,
                                            const std::optional<ParameterBlock>& block) const;
    void KeepQuiet();
    std::int64_t WallSeconds() const;
    LocalTime LocalNow() const;

    void Broadcast(const std::string& text);

    Config config_;
    EventLoop& loop_;
    Room::LinkFactoryFor links_;
    // Before everything that keeps its state in it, so it closes last.
    std::unique_ptr<Database> memory_;
    std::unique_ptr<SetHistory> history_;
    std::unique_ptr<TokenStore> tokens_;
    // A live socket opened with a token gets a session of its own, so that it
    // lives and ends as a page's does: its key -> (its token, the API token's id).
    std::map<std::string, std::pair<std::string, std::int64_t>> tokenSessions_;
    std::vector<std::unique_ptr<Room>> rooms_;
    UsersFile users_;
    SessionStore sessions_;
    Logins logins_;
    AuditTrail audit_;
    WebFiles web_;
    LiveHub hub_;
    RoomTexts texts_;
    std::vector<Route> routes_;
    std::unique_ptr<LoopTimer> tick_;
    bool started_ = false;
    std::unique_ptr<Scenes> scenes_;
    std::unique_ptr<Schedules> schedules_;
    std::function<std::int64_t()> wallClock_;
    // Rooms whose values are being brought within quiet limits.
    std::set<std::string> quieting_;
    // The windows whose scene went into a room: schedule, day it opened, room.
    std::set<std::tuple<std::string, std::int64_t, std::string>> recalled_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The OpenAPI document of the API.
const std::string& OpenApiDocument();

// A URL's path or query part with its %XX escapes and "+" as a blank undone.
std::string UnescapeUrlPart(std::string_view text);

} // namespace melvaro::venue
