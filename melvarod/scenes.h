#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/fwd.hpp>

#include "melvarod/changes.h"

namespace melvaro::venue {

class Database;

// The rooms a scene or a schedule is for: every room ("*"), or those named.
struct RoomSelection {
    bool every = true;
    std::vector<std::string> names;

    bool Has(std::string_view room) const;
    boost::json::value ToJson() const;
};

// "*" or a list of room names; with `known`, every name must be a room.
// False with the reason.
bool ParseRoomSelection(const boost::json::value* value,
                        const std::function<bool(std::string_view)>& known,
                        RoomSelection& selection, std::string& error);

// A set of values a technician keeps under a name ("opening", "late") to
// send into rooms at once.
struct Scene {
    std::string name, title;
    RoomSelection rooms;
    Changes values;     // in the order given
    bool staff = false; // staff may recall it
};

// The venue's scenes, kept in the database and in memory. Loop thread only.
class Scenes {
public:
    explicit Scenes(Database& db) : db_(db) {}

    // Makes or migrates the table and reads every scene; false with the reason.
    bool Prepare(std::string& error);

    // Saves `body` ({"title", "rooms", "values", "staff"}) under `name`,
    // replacing a scene of that name. 0 when saved, else the status (400 for
    // a mistake in the body, 503 when it cannot be written) with the reason.
    int Put(const std::string& name, const boost::json::value& body,
            const std::function<bool(std::string_view)>& knownRoom, std::string& error);
    // False with the reason when it cannot be removed from the database.
    bool Remove(const std::string& name, std::string& error);

    const Scene* Find(std::string_view name) const;
    const std::map<std::string, Scene, std::less<>>& All() const { return scenes_; }

    static boost::json::object ToJson(const Scene& scene);

private:
    Database& db_;
    std::map<std::string, Scene, std::less<>> scenes_;
};

} // namespace melvaro::venue
