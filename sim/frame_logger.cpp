/*
 * Turns received frames into log lines. Log stamps each frame with the current time and hands it
 * to Line, which joins a local date and time with milliseconds, the frame's bytes from Hex and its
 * meaning, two spaces apart. Log writes nothing when the stream is null and flushes after every
 * line.
 */
#include "frame_logger.h"

#include <ctime>

namespace melvaro::sim {

std::string FrameLogger::Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The space goes only between bytes, so an empty frame gives empty text and a one-byte
        // frame has no spaces.
        if (!text.empty()) {
            text += ' ';
        }
        // High nibble first: the byte 0x7B becomes "7" and then "B".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

std::string FrameLogger::Line(std::chrono::system_clock::time_point when, std::string_view frame,
                              std::string_view meaning) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(when);
    // Milliseconds are taken from the epoch count: 1234567 ms gives 567, written ".567".
    const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[40];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // The milliseconds go straight after the text strftime wrote; 19 characters plus 4 fit in the
    // 40-byte stamp.
    std::snprintf(stamp + length, sizeof stamp - length, ".%03d", static_cast<int>(millis));

    std::string line = stamp;
    line += "  ";
    line += Hex(frame);
    line += "  ";
    line += meaning;
    return line;
}

void FrameLogger::Log(std::string_view frame, std::string_view meaning) {
    if (out_ == nullptr) {
        return;
    }
    const std::string line = Line(std::chrono::system_clock::now(), frame, meaning);
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

} // namespace melvaro::sim
