/*
 * Matches request paths against route patterns that have at most two brace holes, and collects
 * every route a path fits. The segment in the first hole is returned as the room's name. A second
 * hole, last in the pattern, only has to hold one non-empty segment, and its text is not kept.
 */
#include "melvarod/routes.h"

#include <algorithm>

namespace melvaro::venue {

// For example, with pattern "/api/rooms/{room}/read" and path "/api/rooms/a1/read", hole is 11 and
// the prefix "/api/rooms/" matches. The name is "a1" and rest is "/read", which equals after.
bool PathMatches(std::string_view pattern, std::string_view path, std::string* room) {
    if (pattern == "/*") {
        return path != "/api" && !path.starts_with("/api/");
    }
    const std::size_t hole = pattern.find('{');
    const std::size_t holeEnd = pattern.find('}', hole);
    if (hole == std::string_view::npos || holeEnd == std::string_view::npos) {
        return pattern == path;
    }
    if (!path.starts_with(pattern.substr(0, hole))) {
        return false;
    }
    path.remove_prefix(hole);
    const std::string_view after = pattern.substr(holeEnd + 1);
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash);
    if (after.empty() && rest == "/") {
        rest = "";
    }
    // A second hole, last in the pattern, takes one more segment (a version's id).
    if (const std::size_t second = after.find('{');
        second != std::string_view::npos && after.ends_with('}')) {
        // When the second hole is at position second in after, the id is whatever in rest follows
        // that literal prefix. An id that is empty or contains '/' fails the match.
        const std::string_view id = rest.substr(std::min(second, rest.size()));
        if (!rest.starts_with(after.substr(0, second)) || id.empty() ||
            id.find('/') != std::string_view::npos) {
            return false;
        }
    } else if (rest != after) {
        return false;
    }
    // room is written only on a match, but RoutesFor passes the same pointer for every route, so
    // it ends up holding the name from the last route that matched.
    if (room != nullptr) {
        *room = std::string(name);
    }
    return true;
}

std::vector<const Route*> RoutesFor(const std::vector<Route>& table, std::string_view path,
                                    std::string* room) {
    std::vector<const Route*> found;
    for (const Route& route : table) {
        if (PathMatches(route.pattern, path, room)) {
            found.push_back(&route);
        }
    }
    return found;
}

} // namespace melvaro::venue
