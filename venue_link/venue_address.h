#pragma once

// A venue room's address is a port address too (the ports' parser knows it);
// the client takes it from there.
#include "ports/venue_address.h"

namespace melvaro::venue_link {

using melvaro::LooksLikeVenueAddress;
using melvaro::ParseVenueOrigin;
using melvaro::ParseVenueRoom;
using melvaro::VenueAddress;

} // namespace melvaro::venue_link
