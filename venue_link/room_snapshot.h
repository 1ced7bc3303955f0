#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "device/parameter_block.h"

namespace melvaro::venue_link {

// A room as the service shows it (GET /api/rooms/NAME, a read's answer, the
// live socket's "room" message).
struct RoomSnapshot {
    std::string name, title;
    std::string state; // "online", "offline", "connecting"
    std::string error; // why it is not online
    int unconfirmed = 0, unstored = 0;
    // Present when the answer listed every parameter (staff see them too).
    std::optional<ParameterBlock> block;
    std::array<bool, ParameterBlock::kSize> confirmed{};
    std::array<bool, ParameterBlock::kSize> stored{};
};

// Parses a room object; nothing with the reason when it is not one.
std::optional<RoomSnapshot> ParseRoomSnapshot(std::string_view json, std::string& error);

} // namespace melvaro::venue_link
