#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "melvarod/room.h"

namespace melvaro::venue {

// Who reads a room's JSON: a room's port address (a serial path, or a
// ser2net board that takes connections from anyone on its network) is for
// technicians only.
enum class Reader { Technician, Staff };

// The JSON of a room as GET /api/rooms lists it, with its parameters when asked.
std::string RoomJson(const Room& room, bool parameters, Reader reader, const char* type = nullptr);

// Parameters with what the device holds of them: "confirmed" while the
// device is known to hold the listed value, "stored" while it would keep it
// through a power cut.
boost::json::array ParameterEntries(const Room& room, const std::vector<std::size_t>& offsets);

void AddCounts(boost::json::object& object, const Holdings& holdings);

// Each room's texts, made once and served until the room is no longer as it
// was (its state, error, block or holdings). Comparing a room with what a
// text was made of costs a few hundred bytes compared; making it again costs
// 97 readings in JSON.
class RoomTexts {
public:
    // The room's entry in GET /api/rooms.
    const std::string& Entry(const Room& room, Reader reader);
    // GET /api/rooms/NAME.
    std::shared_ptr<const std::string> Detail(const Room& room, Reader reader);
    // The live {"type":"room"} message.
    std::shared_ptr<const std::string> Message(const Room& room, Reader reader);
    void Forget(const Room& room);

private:
    struct Kept {
        RoomState state = RoomState::Connecting;
        std::string error;
        ParameterBlock block{};
        Holdings holdings{};
        bool made = false;
        // By reader: the entry, the detail and the message.
        std::string entry[2];
        std::shared_ptr<const std::string> detail[2], message[2];
    };
    Kept& Current(const Room& room);

    std::map<const Room*, Kept> kept_;
};

// GET /api/fields: every parameter's name, key, index, offset, range, unit,
// the reading of each byte of its range and the bytes in the order the
// window shows them. Made once: it never changes.
const std::string& FieldsJson();

} // namespace melvaro::venue
