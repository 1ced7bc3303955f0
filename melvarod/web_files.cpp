/*
 * Reads the web page's folder into memory once and answers GET requests from that copy. Load walks
 * the folder, skips hidden names and links that resolve outside it, and turns each file into a
 * WebFile through MakeWebFile. MakeWebFile adds an ETag taken from the content by Tag, and keeps a
 * Gzip form only when it saves more than 64 bytes. Find maps a URL path to a file, adding
 * index.html for folder paths. ServeFile answers 304 when If-None-Match matches the tag, and
 * otherwise sends the plain or gzip body with cache and page-policy headers; ContentTypeOf picks
 * the media type by extension.
 */
#include "melvarod/web_files.h"

#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "melvarod/api_answers.h"

namespace melvaro::venue {
namespace {

namespace fs = std::filesystem;
namespace zlib = boost::beast::zlib;

// Low byte first, as the gzip trailer requires.
void PutLittleEndian32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// A 16-byte BLAKE2b digest of the content, written as 32 lowercase hex digits in double quotes,
// the quoted form an ETag header takes. Equal content always gives an equal tag.
std::string Tag(std::string_view body) {
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size(), nullptr, 0);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string tag = "\"";
    for (unsigned char byte : hash) {
        tag += kDigits[byte >> 4];
        tag += kDigits[byte & 15];
    }
    return tag + '"';
}

} // namespace

std::string_view ContentTypeOf(std::string_view name) {
    struct Type {
        std::string_view extension, type;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff2", "font/woff2"},
    };
    for (const Type& type : kTypes) {
        if (name.ends_with(type.extension)) {
            return type.type;
        }
    }
    return "application/octet-stream";
}

std::string Gzip(std::string_view data) {
    // Header: magic, deflate, no flags, no time, no extra flags, Unix.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    zlib::deflate_stream deflate;
    // Best compression (level 9), a 15-bit window and memory level 8; the gzip header and trailer
    // are written by hand around deflate's output.
    deflate.reset(9, 15, 8, zlib::Strategy::normal);
    zlib::z_params params;
    params.next_in = data.data();
    params.avail_in = data.size();
    std::string chunk(16 * 1024, '\0');
    for (;;) {
        params.next_out = chunk.data();
        params.avail_out = chunk.size();
        boost::system::error_code error;
        // Each pass fills at most one 16 KiB chunk. need_buffers means the chunk is full and
        // another pass follows; end_of_stream means all input is compressed.
        deflate.write(params, zlib::Flush::finish, error);
        out.append(chunk.data(), chunk.size() - params.avail_out);
        if (error == zlib::error::end_of_stream) {
            break;
        }
        if (error && error != zlib::error::need_buffers) {
            // Any other error yields an empty string, and an empty gzipBody means ServeFile sends
            // only the plain body.
            return {};
        }
    }
    boost::crc_32_type crc;
    crc.process_bytes(data.data(), data.size());
    PutLittleEndian32(out, crc.checksum());
    // The trailer's size field is the input length modulo 2^32.
    PutLittleEndian32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

WebFile MakeWebFile(std::string contentType, std::string body) {
    WebFile file;
    file.contentType = std::move(contentType);
    file.etag = Tag(body);
    // The gzip form is kept only if it saves more than 64 bytes: a 1000-byte body keeps a 900-byte
    // form but not a 950-byte one.
    if (std::string packed = Gzip(body); packed.size() + 64 < body.size()) {
        file.gzipBody = std::move(packed);
    }
    file.body = std::move(body);
    return file;
}

std::string WebFiles::Load(const std::string& root) {
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        return root + ": no such folder";
    }
    // Symbolic links are followed only where they stay inside the folder.
    const fs::path base = fs::canonical(root, error);
    // Iteration stops at the first error, which is then reported after the loop.
    for (auto it = fs::recursive_directory_iterator(base, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path relative = it->path().lexically_relative(base);
        // A hidden name is skipped, and for a folder nothing below it is visited.
        if (relative.filename().string().starts_with('.')) {
            if (it->is_directory(error)) {
                it.disable_recursion_pending();
            }
            continue;
        }
        // Links are followed here; anything that does not resolve to a regular file is skipped
        // without an error.
        const fs::path real = fs::canonical(it->path(), error);
        if (error || !fs::is_regular_file(real, error)) {
            error.clear();
            continue;
        }
        const auto inside = real.lexically_relative(base);
        // Skips targets that resolve outside the folder, such as a link into a parent folder.
        if (inside.empty() || inside.begin()->string() == "..") {
            continue;
        }
        std::ifstream in(real, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) {
            return real.string() + ": cannot be read";
        }
        // Keyed by the path as found, so a link is served under its own name with the type taken
        // from its target's name.
        files_["/" + relative.generic_string()] =
            MakeWebFile(std::string(ContentTypeOf(real.filename().string())), text.str());
    }
    if (error) {
        return root + ": " + error.message();
    }
    return {};
}

const WebFile* WebFiles::Find(std::string_view path) const {
    std::string key(path);
    // An empty path, or one ending in '/', means that folder's index.html: "/docs/" looks up
    // "/docs/index.html", while "/docs" is looked up as it stands.
    if (key.empty() || key.back() == '/') {
        key += "index.html";
    }
    const auto it = files_.find(key);
    return it == files_.end() ? nullptr : &it->second;
}

namespace {

// The page runs only what this service sends: no script, style, picture or
// connection from elsewhere, no inline script, and no framing by other sites.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

bool AcceptsGzip(std::string_view header) {
    // "gzip", "gzip;q=0.8", "deflate, gzip"; "gzip;q=0" refuses it.
    for (std::size_t start = 0; start < header.size();) {
        std::size_t end = header.find(',', start);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        std::string_view item = header.substr(start, end - start);
        start = end + 1;
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        if (item.starts_with("gzip") || item.starts_with("*")) {
            const std::size_t q = item.find("q=");
            // Refused only when q= is followed by nothing but zeros and dots: "q=0" and "q=0.0"
            // refuse, while "q=0.5" accepts.
            return q == std::string_view::npos ||
                   item.substr(q + 2).find_first_not_of("0.") != std::string_view::npos;
        }
    }
    return false;
}

} // namespace

HttpResponse ServeWebFile(const WebFiles& files, const HttpRequest& request,
                          const std::string& path) {
    const WebFile* file = files.Find(path);
    if (file == nullptr) {
        return ErrorAnswer(404, "nothing at " + path);
    }
    return ServeFile(*file, request);
}

HttpResponse ServeFile(const WebFile& served, const HttpRequest& request) {
    const WebFile* file = &served;
    HttpResponse response;
    response.contentType = file->contentType;
    // Kept by the browser, asked for again each time: unchanged files cost a 304.
    response.headers = {{"Cache-Control", "no-cache"},
                        {"ETag", file->etag},
                        {"Vary", "Accept-Encoding"},
                        {"Content-Security-Policy", kPagePolicy},
                        {"Referrer-Policy", "no-referrer"}};
    // An exact match with the one stored tag answers 304, with the headers but no body.
    if (request.ifNoneMatch == file->etag) {
        response.status = 304;
        return response;
    }
    // The Vary header above tells caches that the body depends on Accept-Encoding.
    if (!file->gzipBody.empty() && AcceptsGzip(request.acceptEncoding)) {
        response.headers.emplace_back("Content-Encoding", "gzip");
        response.body = file->gzipBody;
    } else {
        response.body = file->body;
    }
    return response;
}

} // namespace melvaro::venue
