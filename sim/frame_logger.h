#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace melvaro::sim {

// Writes one line per received frame: when it came, its bytes in hex, what it means.
class FrameLogger {
public:
    // Lines go to `out`, flushed one by one so a reader follows them as they come.
    explicit FrameLogger(std::FILE* out) : out_(out) {}

    void Log(std::string_view frame, std::string_view meaning);

    // "2026-12-13 07:40:03.123  7B 72 65 61 64 7D  read" (local time).
    static std::string Line(std::chrono::system_clock::time_point when, std::string_view frame,
                            std::string_view meaning);
    static std::string Hex(std::string_view bytes);

private:
    std::FILE* out_;
};

} // namespace melvaro::sim
