/*
 * Builds the HTTP answers the API sends. JsonAnswer serialises a JSON value into the body and
 * keeps the response's default JSON content type. ErrorAnswer wraps an error text, plus any
 * suggested names, in such an answer.
 */
#include "melvarod/api_answers.h"

#include <boost/json.hpp>

#include "sets/parameter_json.h"

namespace melvaro::venue {

namespace json = boost::json;

HttpResponse JsonAnswer(int status, const json::value& value) {
    HttpResponse response;
    response.status = status;
    response.body = JsonText(value);
    return response;
}

HttpResponse ErrorAnswer(int status, const std::string& text,
                         const std::vector<std::string>& suggestions) {
    json::object object{{"error", text}};
    // The "suggestions" key appears only when there is at least one name, so a plain error is just
    // {"error": text}.
    if (!suggestions.empty()) {
        json::array list;
        for (const std::string& name : suggestions) {
            list.emplace_back(name);
        }
        object["suggestions"] = std::move(list);
    }
    return JsonAnswer(status, object);
}

} // namespace melvaro::venue
