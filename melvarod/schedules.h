#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/fwd.hpp>

#include "device/parameter_block.h"
#include "melvarod/changes.h"
#include "melvarod/scenes.h"

namespace melvaro::venue {

class Database;

// A moment in the service's local time, as quiet hours are written.
struct LocalTime {
    std::int64_t day = 0; // days since 1970-01-01 of the local date
    int weekday = 0;      // 0 Monday ... 6 Sunday
    int minute = 0;       // of the day, 0 to 1439
};

// `unixSeconds` in the time zone `zone` (a tz database name such as
// "Europe/Berlin"; empty: the system's, read again each time, so a changed
// /etc/localtime counts at once).
LocalTime LocalTimeAt(std::int64_t unixSeconds, const std::string& zone);

// What one parameter may be while a window is open: the bytes between two
// readings in the order the field shows them.
struct QuietLimit {
    std::size_t offset = 0;
    std::bitset<256> bytes;
    std::uint8_t low = 0, high = 0; // the readings at either end
};

// Quiet hours: from a time to a time on some days (a window that ends at or
// before it starts runs past midnight and belongs to the day it starts),
// limits that hold for everyone while it is open, and a scene recalled when
// it opens.
struct Schedule {
    std::string name;
    RoomSelection rooms;
    std::uint8_t days = 0x7f; // bit 0 Monday ... bit 6 Sunday
    int from = 0, to = 0;     // minutes of the day
    std::vector<QuietLimit> limits;
    std::string scene; // empty: none
};

// One window open now: its schedule and the local day it opened on (two
// openings of one schedule differ by that day).
struct OpenWindow {
    const Schedule* schedule = nullptr;
    std::int64_t openedOn = 0;
};

// The venue's quiet-hours schedules, kept in the database and in memory.
// Loop thread only.
class Schedules {
public:
    explicit Schedules(Database& db) : db_(db) {}

    bool Prepare(std::string& error);
    // Saves `body` ({"rooms", "days", "from", "to", "limits", "scene"}) under
    // `name`. 0 when saved, else the status (400, 503) with the reason.
    int Put(const std::string& name, const boost::json::value& body,
            const std::function<bool(std::string_view)>& knownRoom,
            const std::function<bool(std::string_view)>& knownScene, std::string& error);
    bool Remove(const std::string& name, std::string& error);

    const Schedule* Find(std::string_view name) const;
    const std::map<std::string, Schedule, std::less<>>& All() const { return schedules_; }
    // The schedules that recall `scene`.
    std::vector<std::string> Using(std::string_view scene) const;

    std::vector<OpenWindow> OpenAt(const LocalTime& now) const;

    // Why a change of `room` to these values is refused now ("quiet hours:
    // musicVolume at most -20 dB until 08:00"), or nothing.
    std::optional<std::string> Refusal(std::string_view room, const Changes& changes,
                                       const LocalTime& now) const;
    // The changes that bring what `room` holds within the limits open now.
    Changes Quieting(std::string_view room, const ParameterBlock& block,
                     const LocalTime& now) const;

    static boost::json::object ToJson(const Schedule& schedule);

private:
    Database& db_;
    std::map<std::string, Schedule, std::less<>> schedules_;
};

} // namespace melvaro::venue
