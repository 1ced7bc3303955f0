#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "melvarod/api_types.h"
#include "melvarod/users.h"

namespace melvaro::venue {

class Room;

// Who may use a route: anyone (the login, the API's description, the page),
// anyone signed in, or technicians only.
enum class Access { Anyone, SignedIn, Technician };

// A signed-in client, as a request shows it.
struct Caller {
    std::string token, user, address;
    Role role = Role::Staff;
    // The user's own name: `user` names the token too when one was used
    // ("ana (token 3: ha)"), so that the audit says so.
    std::string account;
    std::int64_t tokenId = 0; // the API token used, 0 for a session
};

// What a handler gets: the request, its path (unescaped) and query, the
// caller (none on routes for anyone) and the room the path names.
struct RouteCall {
    const HttpRequest& request;
    std::string path;
    std::string_view query;
    const Caller* caller = nullptr;
    Room* room = nullptr;
};

struct Route {
    std::string method;  // "*": every method
    std::string pattern; // "/api/rooms/{room}/read"; "/*": every path outside /api
    Access access = Access::SignedIn;
    std::string refusal; // the 403's text, for technicians' routes
    std::function<void(const RouteCall&, Reply)> handler;
};

// Whether a path fits a pattern; a hole (`{room}`, `{scene}`) takes one
// segment (into `room`), and a room's own path may end in '/'.
bool PathMatches(std::string_view pattern, std::string_view path, std::string* room);

// The routes a path fits, in table order (several when methods differ).
std::vector<const Route*> RoutesFor(const std::vector<Route>& table, std::string_view path,
                                    std::string* room);

} // namespace melvaro::venue
