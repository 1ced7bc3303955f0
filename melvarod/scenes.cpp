/*
 * Keeps named scenes both in a database table and in an in-memory map. On every change the
 * database is written first, so the map changes only after a successful write. Prepare reloads the
 * map from the table. Put checks a JSON body with ParseScene, stores it in the canonical form
 * ToJson gives, then replaces the map entry; Remove deletes the row, then the entry.
 * ParseRoomSelection and RoomSelection handle the "*"-or-names choice of rooms, which schedules
 * use too.
 */
#include "melvarod/scenes.h"

#include <boost/json.hpp>

#include <cstdio>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"
#include "melvarod/database.h"
#include "sets/parameter_json.h"

namespace melvaro::venue {

namespace json = boost::json;

namespace {

const std::vector<std::string> kMigrations = {
    // The body is the scene as PUT takes it, its values in their canonical
    // names and readings: one parser reads both.
    "CREATE TABLE scenes(name TEXT PRIMARY KEY, body TEXT NOT NULL)",
};

// The scene in `body`; false with the reason.
bool ParseScene(const std::string& name, const json::value& body,
                const std::function<bool(std::string_view)>& knownRoom, Scene& scene,
                std::string& error) {
    // Fields are checked in the order title, rooms, values, staff, and the first problem stops
    // parsing with its message. The title defaults to the name, and staff keeps Scene's default of
    // false when it is absent.
    const json::object* object = body.if_object();
    if (object == nullptr) {
        error = "send {\"title\": ..., \"rooms\": \"*\" or [names], \"values\": {...}, "
                "\"staff\": false}";
        return false;
    }
    scene.name = name;
    scene.title = name;
    if (const json::value* title = object->if_contains("title")) {
        if (!title->is_string()) {
            error = "title must be a text";
            return false;
        }
        scene.title = title->get_string();
    }
    // rooms is required: ParseRoomSelection refuses a missing value.
    if (!ParseRoomSelection(object->if_contains("rooms"), knownRoom, scene.rooms, error)) {
        return false;
    }
    const json::value* values = object->if_contains("values");
    if (values == nullptr) {
        error = "a scene needs \"values\", e.g. {\"micVolume\": \"-10 dB\"}";
        return false;
    }
    // A technician sets a scene's values: they are checked as a
    // technician's live change is, whoever recalls the scene later.
    Refusal refusal;
    const auto changes = CheckChanges(StaffLimits{}, Role::Technician, *values, refusal);
    if (!changes) {
        error = "values: " + refusal.error;
        return false;
    }
    scene.values = *changes;
    if (const json::value* staff = object->if_contains("staff")) {
        if (!staff->is_bool()) {
            error = "staff must be true or false";
            return false;
        }
        scene.staff = staff->get_bool();
    }
    return true;
}

} // namespace

// A linear search. ParseRoomSelection drops duplicates, so each name appears at most once.
bool RoomSelection::Has(std::string_view room) const {
    if (every) {
        return true;
    }
    for (const std::string& name : names) {
        if (name == room) {
            return true;
        }
    }
    return false;
}

// Gives back the same shape ParseRoomSelection reads, "*" or a list, so a saved body parses again.
json::value RoomSelection::ToJson() const {
    if (every) {
        return "*";
    }
    json::array list;
    for (const std::string& name : names) {
        list.emplace_back(name);
    }
    return list;
}

bool ParseRoomSelection(const json::value* value,
                        const std::function<bool(std::string_view)>& known,
                        RoomSelection& selection, std::string& error) {
    const std::string usage = "rooms must be \"*\" (every room) or a list of room names";
    // A missing value, a string other than "*", an empty list and a non-text item all get the same
    // usage text.
    if (value == nullptr) {
        error = usage;
        return false;
    }
    if (value->is_string() && value->get_string() == "*") {
        // {} gives every=true with no names.
        selection = {};
        return true;
    }
    const json::array* list = value->if_array();
    if (list == nullptr || list->empty()) {
        error = usage;
        return false;
    }
    // every is cleared first so that Has checks the list instead of answering true.
    selection.every = false;
    selection.names.clear();
    for (const json::value& item : *list) {
        if (!item.is_string()) {
            error = usage;
            return false;
        }
        const std::string name(item.get_string());
        // With no known function, as when Prepare loads, names are taken unchecked, so a scene
        // naming a room that is gone still loads.
        if (known && !known(name)) {
            error = "no room '" + name + "'";
            return false;
        }
        // Duplicates are dropped: ["a", "b", "a"] keeps ["a", "b"].
        if (!selection.Has(name)) {
            selection.names.push_back(name);
        }
    }
    return true;
}

bool Scenes::Prepare(std::string& error) {
    // The map is cleared first, so calling Prepare again reloads everything from the table.
    scenes_.clear();
    if (!db_.Migrate("scenes", kMigrations, error)) {
        return false;
    }
    Database::Statement& read = db_.Prepare("SELECT name, body FROM scenes");
    while (read.Step()) {
        const std::string name = read.Text(0);
        boost::system::error_code parseError;
        const json::value body = json::parse(read.Text(1), parseError);
        Scene scene;
        std::string why;
        // Room names go unchecked here ({}), so a scene still loads after one of its rooms is
        // gone.
        if (parseError || !ParseScene(name, body, {}, scene, why)) {
            // A scene this program can no longer read stays in the file for
            // a technician to look at; the others are still usable.
            std::fprintf(stderr, "melvarod: scene %s is skipped: %s\n", name.c_str(),
                         parseError ? parseError.message().c_str() : why.c_str());
            continue;
        }
        scenes_[name] = std::move(scene);
    }
    // Failed tells a step error apart from the normal end of rows, so a broken read is not
    // mistaken for a short table.
    if (read.Failed()) {
        error = "scenes: " + db_.LastError();
        return false;
    }
    return true;
}

int Scenes::Put(const std::string& name, const json::value& body,
                const std::function<bool(std::string_view)>& knownRoom, std::string& error) {
    // The name is checked and the body parsed before anything is written, so a bad request leaves
    // both the table and the map untouched.
    if (!IsUrlSafeName(name)) {
        error = "a scene's name is 1 to 64 letters, digits, '-', '_' or '.'";
        return 400;
    }
    Scene scene;
    if (!ParseScene(name, body, knownRoom, scene, error)) {
        return 400;
    }
    Database::Statement& save = db_.Prepare("INSERT INTO scenes(name, body) VALUES(?, ?) "
                                            "ON CONFLICT(name) DO UPDATE SET body=excluded.body");
    // The stored body is ToJson's canonical form, not the client's text. It holds each value under
    // its canonical name and reading, and ParseScene reads it back on the next Prepare.
    if (!save.Bind(1, name).Bind(2, JsonText(ToJson(scene))).Run()) {
        error = "the scene cannot be saved: " + db_.LastError();
        return 503;
    }
    // The map changes only after the write succeeded, so after a 503 the previous scene of that
    // name is still served.
    scenes_[name] = std::move(scene);
    return 0;
}

bool Scenes::Remove(const std::string& name, std::string& error) {
    // The map entry is erased only after the row is deleted, so a failed delete leaves the scene
    // in both.
    if (!db_.Prepare("DELETE FROM scenes WHERE name=?").Bind(1, name).Run()) {
        error = "the scene cannot be removed: " + db_.LastError();
        return false;
    }
    scenes_.erase(name);
    return true;
}

const Scene* Scenes::Find(std::string_view name) const {
    // The std::less<> comparator lets a string_view find a key without building a std::string.
    const auto it = scenes_.find(name);
    return it == scenes_.end() ? nullptr : &it->second;
}

json::object Scenes::ToJson(const Scene& scene) {
    // Each value is written as its parameter's name mapped to the reading text of its byte. That
    // is the form CheckChanges takes back when the body is parsed again.
    json::object values;
    for (const auto& [offset, byte] : scene.values) {
        values[ParameterName(offset)] = ReadingText(ReadingOf(FieldAtOffset(offset).field, byte));
    }
    return {{"name", scene.name},
            {"title", scene.title},
            {"rooms", scene.rooms.ToJson()},
            {"values", std::move(values)},
            {"staff", scene.staff}};
}

} // namespace melvaro::venue
