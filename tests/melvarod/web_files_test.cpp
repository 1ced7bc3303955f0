/*
 * Tests the venue's static web files. Gzip is checked by an independent inflater with its own
 * CRC-32 and length checks, over empty, one-byte, repetitive and random input. A temporary folder
 * holds pages, hidden entries and symlinks pointing inside and outside it. Load reads that folder,
 * and Find must map URL paths to in-memory files with a content type, body, optional gzip body and
 * content-based ETag, serving nothing hidden or outside the folder. ContentTypeOf is checked
 * against file extensions.
 */
#include "melvarod/web_files.h"

#include <gtest/gtest.h>

#include <boost/beast/zlib/inflate_stream.hpp>
#include <boost/crc.hpp>

#include <filesystem>
#include <fstream>
#include <random>

namespace melvaro::venue {
namespace {

namespace fs = std::filesystem;

// Undoes Gzip with the reading side of the same deflate code, checking the
// header and the trailer's checksum and length.
std::string Gunzip(const std::string& packed) {
    // 18 bytes is the smallest gzip stream: a 10-byte fixed header plus an 8-byte trailer.
    EXPECT_GE(packed.size(), 18u);
    EXPECT_EQ(packed.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
    boost::beast::zlib::inflate_stream inflate;
    // Window bits of 15 give deflate's largest window, 32 KiB, so any window the compressor could
    // use is accepted.
    inflate.reset(15);
    boost::beast::zlib::z_params params;
    // The 10-byte header is skipped and the 8-byte trailer held back, so the inflater sees only
    // the deflate data. This assumes the header has no optional fields.
    params.next_in = packed.data() + 10;
    params.avail_in = packed.size() - 18;
    std::string out;
    std::string chunk(4096, '\0');
    // The round limit stops the loop if the stream never reports its end.
    for (int round = 0; round < 100000; ++round) {
        params.next_out = chunk.data();
        params.avail_out = chunk.size();
        boost::system::error_code error;
        // Each pass fills at most one 4 KiB chunk. need_buffers only means the chunk is full or
        // the input is used up, so the loop goes on; end_of_stream ends it.
        inflate.write(params, boost::beast::zlib::Flush::sync, error);
        out.append(chunk.data(), chunk.size() - params.avail_out);
        if (error == boost::beast::zlib::error::end_of_stream) {
            break;
        }
        if (error && error != boost::beast::zlib::error::need_buffers) {
            ADD_FAILURE() << error.message();
            break;
        }
    }
    // Reads four bytes as a little-endian 32-bit value, starting from the last one. For bytes 01
    // 00 00 00 it returns 1.
    const auto le32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(packed[at + i]);
        }
        return value;
    };
    boost::crc_32_type crc;
    crc.process_bytes(out.data(), out.size());
    // The trailer holds the CRC-32 of the uncompressed data and then its length modulo 2^32.
    EXPECT_EQ(le32(packed.size() - 8), crc.checksum());
    EXPECT_EQ(le32(packed.size() - 4), out.size());
    return out;
}

TEST(WebFiles, GzipRoundTripsTextAndNoise) {
    // A fixed seed makes the 70000 bytes of noise the same on every run. The noise is larger than
    // 64 KiB and should not compress.
    std::mt19937 random(7);
    std::string noise(70000, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // 3000 near-identical lines with UTF-8 Chinese text should compress to under a fifth of
        // their size.
        text += "const x" + std::to_string(i) + " = '话筒音量';\n";
    }
    for (const std::string& data : {std::string(), std::string("a"), text, noise}) {
        const std::string packed = Gzip(data);
        EXPECT_EQ(Gunzip(packed), data) << data.size() << " bytes";
    }
    EXPECT_LT(Gzip(text).size(), text.size() / 5);
}

class WebFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and the fixture's address make the folder name differ between runs and
        // between tests running side by side.
        root_ = fs::temp_directory_path() /
                ("melvaro-web-files-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(root_ / "page" / "js");
        fs::create_directories(root_ / "page" / ".git");
        Write("page/index.html", "<!doctype html><title>x</title>");
        Write("page/js/app.js", std::string(4000, 'a'));
        Write("page/js/b.js", std::string(4000, 'a'));
        Write("page/style.css", "body{}");
        Write("page/.git/config", "secret");
        Write("page/.env", "secret");
        Write("outside.txt", "secret");
        // leak.txt points outside the served folder, while same.css points to a file inside it.
        fs::create_symlink(root_ / "outside.txt", root_ / "page" / "leak.txt");
        fs::create_symlink(root_ / "page" / "style.css", root_ / "page" / "same.css");
    }
    void TearDown() override { fs::remove_all(root_); }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(root_ / name, std::ios::binary) << text;
    }
    fs::path root_;
};

TEST_F(WebFolder, ServesThePageAndNothingBesideIt) {
    WebFiles files;
    // Load returns an empty string on success and a message otherwise.
    ASSERT_EQ(files.Load((root_ / "page").string()), "");
    const WebFile* index = files.Find("/");
    ASSERT_NE(index, nullptr);
    // "/" and "/index.html" return the same entry, not two copies.
    EXPECT_EQ(index, files.Find("/index.html"));
    EXPECT_EQ(index->contentType, "text/html; charset=utf-8");
    EXPECT_EQ(index->body, "<!doctype html><title>x</title>");
    // The 4000-byte scripts below do get a gzip body.
    EXPECT_TRUE(index->gzipBody.empty()) << "a small file is sent as it is";

    const WebFile* app = files.Find("/js/app.js");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->contentType, "text/javascript; charset=utf-8");
    EXPECT_EQ(Gunzip(app->gzipBody), app->body);
    // The tag follows the content, not the name.
    EXPECT_EQ(app->etag, files.Find("/js/b.js")->etag);
    EXPECT_NE(app->etag, index->etag);
    EXPECT_EQ(app->etag.front(), '"');
    EXPECT_EQ(app->etag.back(), '"');
    EXPECT_NE(files.Find("/same.css"), nullptr) << "a link inside the folder is followed";

    for (const char* path : {"/.git/config", "/.env", "/leak.txt", "/../outside.txt",
                             "/js/../../outside.txt", "/js", "/js/", "/nothing", ""}) {
        EXPECT_EQ(files.Find(path), nullptr) << path;
    }
    // Five files are served: index.html, app.js, b.js, style.css and same.css. The .git entry,
    // .env and the outside link are not counted.
    EXPECT_EQ(files.Count(), 5u);
}

TEST_F(WebFolder, AMissingFolderIsSaid) {
    WebFiles files;
    // A missing folder is reported in the returned message and leaves nothing to find.
    EXPECT_NE(files.Load((root_ / "nothing").string()).find("no such folder"), std::string::npos);
    EXPECT_EQ(files.Find("/"), nullptr);
}

TEST(WebFiles, ContentTypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.html", "text/html; charset=utf-8"},
        {"a.js", "text/javascript; charset=utf-8"},
        {"a.css", "text/css; charset=utf-8"},
        {"a.svg", "image/svg+xml"},
        {"a.png", "image/png"},
        {"a.bin", "application/octet-stream"},
        {"js", "application/octet-stream"},
    };
    // The type comes from the extension after the last dot. A name with no dot, such as "js",
    // falls back to application/octet-stream.
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(ContentTypeOf(name), type) << name;
    }
}

} // namespace
} // namespace melvaro::venue
