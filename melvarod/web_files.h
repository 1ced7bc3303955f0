#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "melvarod/api_types.h"

namespace melvaro::venue {

// One file of the web page as it is served.
struct WebFile {
    std::string contentType;
    std::string etag; // quoted, from the content: a changed file gets a new tag
    std::string body;
    std::string gzipBody; // empty when compressing would not make it smaller
};

// A text served as a file: its tag and, where it is worth it, its gzip form.
WebFile MakeWebFile(std::string contentType, std::string body);

// The web page's files, read once at start and served from memory. Browsers
// keep them and ask again with If-None-Match: the tag from the content answers
// 304 until the package installs other files and the service starts again.
class WebFiles {
public:
    // Reads every regular file below `root` except hidden ones; returns the
    // reason when the folder cannot be read.
    std::string Load(const std::string& root);
    // The file for a URL path: "/" and a folder's path mean its index.html.
    // Nothing for paths that are no file of the page.
    const WebFile* Find(std::string_view path) const;
    std::size_t Count() const { return files_.size(); }

private:
    std::map<std::string, WebFile, std::less<>> files_; // by URL path, "/js/app.js"
};

// The answer to a GET of one of the page's paths: the file (compressed when
// the client takes gzip), 304 when the client's tag is current, 404 for no file.
HttpResponse ServeWebFile(const WebFiles& files, const HttpRequest& request,
                          const std::string& path);

// The same for one text served as a file (a fixed document of the API).
HttpResponse ServeFile(const WebFile& file, const HttpRequest& request);

// The media type served for a file name, by its extension.
std::string_view ContentTypeOf(std::string_view name);

// The gzip form (RFC 1952) of a text.
std::string Gzip(std::string_view data);

} // namespace melvaro::venue
