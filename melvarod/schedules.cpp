/*
 * Keeps named quiet-hours schedules in a database table and in memory, and answers which limits
 * hold at a given local time. A schedule holds a room selection, a weekday bitmask and a from/to
 * window in minutes that may cross midnight. It also holds per-parameter ranges of allowed bytes
 * and an optional scene name. OpenAt finds the windows open now; Refusal uses them to reject a
 * live change that leaves a range, and Quieting works out the changes that bring a room's block
 * back inside. LocalTimeAt turns Unix seconds into the day number, weekday and minute these take.
 */
#include "melvarod/schedules.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"
#include "melvarod/database.h"
#include "sets/parameter_json.h"

namespace melvaro::venue {

namespace json = boost::json;

namespace {

const std::vector<std::string> kMigrations = {
    // The body is the schedule as PUT takes it, written out again: one
    // parser reads both.
    "CREATE TABLE schedules(name TEXT PRIMARY KEY, body TEXT NOT NULL)",
};

// The index is the bit in Schedule::days and matches LocalTime's weekday, with Monday 0.
constexpr const char* kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// 1380 gives "23:00" and 0 gives "00:00", so a "24:00" end is written back as "00:00". ParseTime
// reads that as the same 0.
std::string TimeText(int minute) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
    return text;
}

// "HH:MM"; "24:00" is midnight at the end of the day, for `to`.
std::optional<int> ParseTime(const json::value* value, bool end) {
    // Only exactly five characters, digit digit ':' digit digit, pass: "9:00" and "09:00:00" are
    // refused.
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    const std::string_view text = value->get_string();
    const auto digit = [&text](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) {
        return std::nullopt;
    }
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int minute = (text[3] - '0') * 10 + (text[4] - '0');
    // As an end, "24:00" becomes 0, the same as "00:00". From 00:00 to 24:00 is therefore refused
    // later as equal times.
    if (end && hour == 24 && minute == 0) {
        return 0;
    }
    if (hour > 23 || minute > 59) {
        return std::nullopt;
    }
    // "23:00" gives 23 * 60 + 0 = 1380.
    return hour * 60 + minute;
}

// Where `byte` stands among the field's readings as they are shown; a raw
// byte outside them stands below or above all of them.
bool Below(std::size_t offset, std::uint8_t byte, std::uint8_t than) {
    // The rank is the byte's position in ShownOrder, so "below" follows the order in which
    // readings are shown, not raw byte values. A byte not in that order ranks -1 when it is under
    // the field's min, and one past the last position otherwise.
    const Field field = FieldAtOffset(offset).field;
    const std::vector<std::uint8_t> order = ShownOrder(field);
    const auto rank = [&](std::uint8_t b) -> std::ptrdiff_t {
        const auto at = std::find(order.begin(), order.end(), b);
        if (at != order.end()) {
            return at - order.begin();
        }
        return b < FactsOf(field).min ? -1 : static_cast<std::ptrdiff_t>(order.size());
    };
    return rank(byte) < rank(than);
}

std::string Reads(std::size_t offset, std::uint8_t byte) {
    return ReadingText(ReadingOf(FieldAtOffset(offset).field, byte));
}

bool ParseLimits(const json::value* value, std::vector<QuietLimit>& limits, std::string& error) {
    const std::string usage =
        "limits must name parameters and their lowest and highest readings, e.g. "
        "{\"musicVolume\": [\"-60 dB\", \"-20 dB\"]}";
    // The object must be present and non-empty, and each key needs a two-item array. A schedule
    // without limits is refused.
    const json::object* object = value ? value->if_object() : nullptr;
    if (object == nullptr || object->empty()) {
        error = usage;
        return false;
    }
    for (const auto& [key, range] : *object) {
        const json::array* ends = range.if_array();
        if (ends == nullptr || ends->size() != 2) {
            error = usage;
            return false;
        }
        QuietLimit limit;
        std::uint8_t bytes[2];
        // Each end becomes a byte by running CheckChanges on the one-item object {key: end}, so
        // the ends are read exactly as a live change to that parameter would be.
        for (std::size_t i = 0; i < 2; ++i) {
            // Each end is a value the service itself may have to send.
            Refusal refusal;
            const auto change = CheckChanges(StaffLimits{}, Role::Technician,
                                             json::object{{key, (*ends)[i]}}, refusal);
            if (!change) {
                error = "limits: " + refusal.error;
                return false;
            }
            limit.offset = change->front().first;
            bytes[i] = change->front().second;
        }
        const Field field = FieldAtOffset(limit.offset).field;
        const std::vector<std::uint8_t> order = ShownOrder(field);
        // Both bytes must appear in the shown order, because the allowed range is the stretch of
        // that order between them.
        const auto first = std::find(order.begin(), order.end(), bytes[0]);
        const auto second = std::find(order.begin(), order.end(), bytes[1]);
        if (first == order.end() || second == order.end()) {
            error = "limits: " + ParameterName(limit.offset) + " takes two readings in " +
                    RangeText(field);
            return false;
        }
        // The ends may come either way round: min and max compare the iterators by position. Every
        // byte from low to high, inclusive, is then marked allowed.
        const auto low = std::min(first, second);
        const auto high = std::max(first, second);
        for (auto it = low; it <= high; ++it) {
            limit.bytes.set(*it);
        }
        limit.low = *low;
        limit.high = *high;
        // Offsets are compared, not keys, so the check runs only after both ends are parsed.
        for (const QuietLimit& other : limits) {
            if (other.offset == limit.offset) {
                error = "limits: " + ParameterName(limit.offset) + " is named twice";
                return false;
            }
        }
        limits.push_back(limit);
    }
    return true;
}

bool ParseSchedule(const std::string& name, const json::value& body,
                   const std::function<bool(std::string_view)>& knownRoom,
                   const std::function<bool(std::string_view)>& knownScene, Schedule& schedule,
                   std::string& error) {
    // Checks rooms, days, times, limits and scene in that order and stops at the first problem.
    // rooms, from, to and limits are required; days and scene are optional.
    const json::object* object = body.if_object();
    if (object == nullptr) {
        error = "send {\"rooms\": \"*\" or [names], \"days\": [\"mon\", ...], \"from\": "
                "\"23:00\", \"to\": \"08:00\", \"limits\": {...}, \"scene\": NAME}";
        return false;
    }
    schedule.name = name;
    if (!ParseRoomSelection(object->if_contains("rooms"), knownRoom, schedule.rooms, error)) {
        return false;
    }
    if (const json::value* days = object->if_contains("days")) {
        const std::string usage = "days must be a list of mon, tue, wed, thu, fri, sat, sun";
        const json::array* list = days->if_array();
        if (list == nullptr || list->empty()) {
            error = usage;
            return false;
        }
        // A given list replaces the default mask. Names are lower-cased, so "Mon" works, and
        // repeats set the same bit again: ["mon", "sun"] sets bits 0 and 6, giving 65.
        schedule.days = 0;
        for (const json::value& day : *list) {
            // A non-text item becomes "", which matches no day and is refused.
            std::string text = day.is_string() ? std::string(day.get_string()) : "";
            std::transform(text.begin(), text.end(), text.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
            const auto at = std::find(std::begin(kDays), std::end(kDays), text);
            if (at == std::end(kDays)) {
                error = usage;
                return false;
            }
            schedule.days |= static_cast<std::uint8_t>(1u << (at - std::begin(kDays)));
        }
    }
    const auto from = ParseTime(object->if_contains("from"), false);
    const auto to = ParseTime(object->if_contains("to"), true);
    if (!from || !to) {
        error = "from and to are local times \"HH:MM\", e.g. \"23:00\" and \"08:00\"";
        return false;
    }
    // Equal times would make an empty window. A from later than to means the window crosses
    // midnight, e.g. 23:00 to 08:00.
    if (*from == *to) {
        error = "from and to must differ";
        return false;
    }
    schedule.from = *from;
    schedule.to = *to;
    if (!ParseLimits(object->if_contains("limits"), schedule.limits, error)) {
        return false;
    }
    // A null scene counts as absent. The name is checked only when knownScene is given, so on load
    // a schedule whose scene was removed still loads.
    if (const json::value* scene = object->if_contains("scene"); scene && !scene->is_null()) {
        if (!scene->is_string()) {
            error = "scene must be a scene's name";
            return false;
        }
        schedule.scene = scene->get_string();
        if (knownScene && !knownScene(schedule.scene)) {
            error = "no scene '" + schedule.scene + "'";
            return false;
        }
    }
    return true;
}

} // namespace

LocalTime LocalTimeAt(std::int64_t unixSeconds, const std::string& zone) {
    // The zone reaches localtime_r through TZ, which is the process's: it is
    // set only when the setting changes, from the loop thread, and nothing
    // else in the service reads local time.
    static const char* const original = [] {
        // The TZ the process started with is copied once, on first call, so an empty zone setting
        // puts it back, or leaves TZ unset if there was none.
        const char* tz = std::getenv("TZ");
        return tz ? strdup(tz) : nullptr;
    }();
    // applied starts as nullopt, which differs from every string, so the first call always sets
    // TZ, even for an empty zone.
    static std::optional<std::string> applied;
    if (applied != zone) {
        if (!zone.empty()) {
            ::setenv("TZ", zone.c_str(), 1);
        } else if (original != nullptr) {
            ::setenv("TZ", original, 1);
        } else {
            ::unsetenv("TZ");
        }
        applied = zone;
    }
    // tzset reads the zone's file again when it changed (a new /etc/localtime).
    ::tzset();
    // localtime_r is the reentrant form; it fills local in place instead of using a shared static
    // result.
    const std::time_t time = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&time, &local);
    using namespace std::chrono;
    // The calendar date becomes a count of days since the Unix epoch through chrono's sys_days.
    const sys_days date = year{local.tm_year + 1900} / month{unsigned(local.tm_mon + 1)} /
                          day{unsigned(local.tm_mday)};
    // tm_wday counts from Sunday=0, so (tm_wday + 6) % 7 makes Monday 0 and Sunday 6. The minute
    // counts from midnight: 23:15 gives 1395.
    return {date.time_since_epoch().count(), (local.tm_wday + 6) % 7,
            local.tm_hour * 60 + local.tm_min};
}

bool Schedules::Prepare(std::string& error) {
    schedules_.clear();
    if (!db_.Migrate("schedules", kMigrations, error)) {
        return false;
    }
    Database::Statement& read = db_.Prepare("SELECT name, body FROM schedules");
    while (read.Step()) {
        const std::string name = read.Text(0);
        boost::system::error_code parseError;
        const json::value body = json::parse(read.Text(1), parseError);
        Schedule schedule;
        std::string why;
        // Neither rooms nor scenes are checked on load ({} twice), so a schedule outlives a
        // removed room or scene. A schedule that no longer parses is skipped and logged rather
        // than failing the load.
        if (parseError || !ParseSchedule(name, body, {}, {}, schedule, why)) {
            std::fprintf(stderr, "melvarod: schedule %s is skipped: %s\n", name.c_str(),
                         parseError ? parseError.message().c_str() : why.c_str());
            continue;
        }
        schedules_[name] = std::move(schedule);
    }
    if (read.Failed()) {
        error = "schedules: " + db_.LastError();
        return false;
    }
    return true;
}

int Schedules::Put(const std::string& name, const json::value& body,
                   const std::function<bool(std::string_view)>& knownRoom,
                   const std::function<bool(std::string_view)>& knownScene, std::string& error) {
    // Everything is checked before the write, and the map changes only after it succeeds, so a 400
    // or 503 leaves the old schedule of that name in force.
    if (!IsUrlSafeName(name)) {
        error = "a schedule's name is 1 to 64 letters, digits, '-', '_' or '.'";
        return 400;
    }
    Schedule schedule;
    if (!ParseSchedule(name, body, knownRoom, knownScene, schedule, error)) {
        return 400;
    }
    Database::Statement& save = db_.Prepare("INSERT INTO schedules(name, body) VALUES(?, ?) "
                                            "ON CONFLICT(name) DO UPDATE SET body=excluded.body");
    // The stored body is ToJson's canonical form, which ParseSchedule reads back on the next
    // Prepare.
    if (!save.Bind(1, name).Bind(2, JsonText(ToJson(schedule))).Run()) {
        error = "the schedule cannot be saved: " + db_.LastError();
        return 503;
    }
    schedules_[name] = std::move(schedule);
    return 0;
}

bool Schedules::Remove(const std::string& name, std::string& error) {
    // The map entry goes only after the row is deleted, so a failed delete leaves the schedule
    // active.
    if (!db_.Prepare("DELETE FROM schedules WHERE name=?").Bind(1, name).Run()) {
        error = "the schedule cannot be removed: " + db_.LastError();
        return false;
    }
    schedules_.erase(name);
    return true;
}

const Schedule* Schedules::Find(std::string_view name) const {
    const auto it = schedules_.find(name);
    return it == schedules_.end() ? nullptr : &it->second;
}

std::vector<std::string> Schedules::Using(std::string_view scene) const {
    // The names come in map order, which is sorted by name.
    std::vector<std::string> names;
    for (const auto& [name, schedule] : schedules_) {
        if (schedule.scene == scene) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<OpenWindow> Schedules::OpenAt(const LocalTime& now) const {
    // A window with from < to opens on its own listed day only. A window that crosses midnight is
    // open from `from` on a listed day and until `to` on the next day, and that second part
    // reports the previous day, so both halves carry the same day number. For mon only, 1380 to
    // 480: Monday 23:30 is open, Tuesday 07:00 is open with day-1, Tuesday 23:30 is not. A `to` of
    // 0 has no next-day part.
    std::vector<OpenWindow> open;
    const auto on = [](const Schedule& s, int weekday) { return (s.days >> weekday) & 1; };
    for (const auto& [name, schedule] : schedules_) {
        const int yesterday = (now.weekday + 6) % 7;
        if (schedule.from < schedule.to) {
            if (on(schedule, now.weekday) && now.minute >= schedule.from &&
                now.minute < schedule.to) {
                open.push_back({&schedule, now.day});
            }
        } else if (on(schedule, now.weekday) && now.minute >= schedule.from) {
            open.push_back({&schedule, now.day});
        } else if (on(schedule, yesterday) && now.minute < schedule.to) {
            open.push_back({&schedule, now.day - 1});
        }
    }
    return open;
}

std::optional<std::string> Schedules::Refusal(std::string_view room, const Changes& changes,
                                              const LocalTime& now) const {
    // Returns at the first offending change: an open window covering the room, one of its limits,
    // and a change to that parameter whose byte is outside the range. Changes to unlimited
    // parameters pass, and nullopt means the changes are allowed.
    for (const OpenWindow& window : OpenAt(now)) {
        if (!window.schedule->rooms.Has(room)) {
            continue;
        }
        for (const QuietLimit& limit : window.schedule->limits) {
            for (const auto& [offset, byte] : changes) {
                if (offset != limit.offset || limit.bytes.test(byte)) {
                    continue;
                }
                const bool below = Below(offset, byte, limit.low);
                // The nearer end is chosen by ranking against low. The message gives that end's
                // reading and the window's end time, e.g. "quiet hours: musicVolume at most
                // <high's reading> until 08:00".
                return "quiet hours: " + ParameterName(offset) +
                       (below ? " at least " + Reads(offset, limit.low)
                              : " at most " + Reads(offset, limit.high)) +
                       " until " + TimeText(window.schedule->to);
            }
        }
    }
    return std::nullopt;
}

Changes Schedules::Quieting(std::string_view room, const ParameterBlock& block,
                            const LocalTime& now) const {
    // The copy is clamped in place, so when several open windows limit the same parameter, each
    // clamps the result of the one before.
    ParameterBlock quiet = block;
    for (const OpenWindow& window : OpenAt(now)) {
        if (!window.schedule->rooms.Has(room)) {
            continue;
        }
        for (const QuietLimit& limit : window.schedule->limits) {
            const std::uint8_t byte = quiet[limit.offset];
            if (!limit.bytes.test(byte)) {
                // A byte outside the range moves to low when it ranks below low, and to high
                // otherwise.
                quiet[limit.offset] = Below(limit.offset, byte, limit.low) ? limit.low : limit.high;
            }
        }
    }
    Changes changes;
    // Only offsets whose byte ended up different are returned, in offset order; an empty result
    // means the room is already within every limit.
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        if (quiet[offset] != block[offset]) {
            changes.emplace_back(offset, quiet[offset]);
        }
    }
    return changes;
}

json::object Schedules::ToJson(const Schedule& schedule) {
    // Writes the body in the form ParseSchedule reads back. Days are listed as names in week
    // order, and times go through TimeText. Each limit becomes [low, high] readings in shown
    // order, and scene is written only when set.
    json::array days;
    for (int day = 0; day < 7; ++day) {
        if ((schedule.days >> day) & 1) {
            days.emplace_back(kDays[day]);
        }
    }
    json::object limits;
    for (const QuietLimit& limit : schedule.limits) {
        limits[ParameterName(limit.offset)] =
            json::array{Reads(limit.offset, limit.low), Reads(limit.offset, limit.high)};
    }
    json::object out{{"name", schedule.name},       {"rooms", schedule.rooms.ToJson()},
                     {"days", std::move(days)},     {"from", TimeText(schedule.from)},
                     {"to", TimeText(schedule.to)}, {"limits", std::move(limits)}};
    if (!schedule.scene.empty()) {
        out["scene"] = schedule.scene;
    }
    return out;
}

} // namespace melvaro::venue
