#pragma once

#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "melvarod/api_types.h"

namespace melvaro::venue {

HttpResponse JsonAnswer(int status, const boost::json::value& value);
// {"error": text} with the names meant when there are any.
HttpResponse ErrorAnswer(int status, const std::string& text,
                         const std::vector<std::string>& suggestions = {});

} // namespace melvaro::venue
