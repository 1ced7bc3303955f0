// Requests as the service's API takes them below the HTTP parser: the first
// byte says whose session (none, a technician's, staff's) and which Origin
// comes along, then a line with the method, a line with the target and the
// body. Every request gets one answer, with a status the API gives, a JSON
// body where it says JSON, and header values that cannot split the reply.
#include <set>

#include <boost/json.hpp>

#include "venue_fixture.h"

using namespace melvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::VenueFixture fixture;
    if (size == 0) {
        return 0;
    }
    std::string_view text = fuzz::Text(data + 1, size - 1);
    venue::HttpRequest request;
    const auto line = [&text] {
        const std::size_t end = text.find('\n');
        const std::string_view part = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        return std::string(part);
    };
    request.method = line();
    request.target = line();
    request.body = std::string(text);
    request.cookie = (data[0] & 3) == 1 ? fixture.tech : (data[0] & 3) == 2 ? fixture.staff : "";
    request.host = "venue:8080";
    request.origin = (data[0] & 4) ? "http://venue:8080" : (data[0] & 8) ? "http://elsewhere" : "";
    // A logout would end the session the next inputs use.
    if (venue::UnescapeUrlPart(request.target.substr(0, request.target.find('?'))) ==
        "/api/logout") {
        return 0;
    }
    const venue::HttpResponse response = fixture.Call(request);
    static const std::set<int> statuses = {200, 304, 400, 401, 403, 404, 405, 409, 429};
    MELVARO_FUZZ_CHECK(statuses.contains(response.status));
    if (response.contentType == "application/json") {
        boost::system::error_code error;
        const boost::json::value body = boost::json::parse(response.body, error);
        MELVARO_FUZZ_CHECK(!error);
        MELVARO_FUZZ_CHECK(response.status == 200 || body.as_object().contains("error"));
    }
    for (const auto& [name, value] : response.headers) {
        MELVARO_FUZZ_CHECK(value.find_first_of("\r\n", 0, 3) == std::string::npos);
    }
    return 0;
}
