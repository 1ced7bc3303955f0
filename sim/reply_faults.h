#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro::sim {

// Faults the simulated device can put into its replies, for tests and demos.
struct FaultOptions {
    bool silent = false;                // never answers
    std::vector<std::string> silentFor; // frames beginning with one of these get no answer
    bool wrongHead = false;             // the first letter of each reply in the other case
    std::chrono::milliseconds delay{0}; // each reply held back this long
    bool noise = false;                 // junk bytes before each reply's "{"
    bool split = false;                 // each reply in pieces, a few ms apart
    bool shortRead = false;             // the read reply one byte short (102 characters)
    // The first frame beginning with each of these is refused: not applied,
    // answered "{err}"; later ones are taken as usual.
    std::vector<std::string> refuseOnce;
};

// One piece of a reply and when it goes out, counted from the arrival of the frame.
struct ReplyPiece {
    std::chrono::milliseconds after{0};
    std::string bytes;

    bool operator==(const ReplyPiece&) const = default;
};

// Turns the reply the device means to send into what actually goes on the line.
class ReplyFaults {
public:
    // Junk for --noise. It holds no "{" or "}", so the reply that follows still
    // starts where the program expects it to.
    static constexpr std::string_view kNoise{"\x00\x7e\xff\x23\x0d", 5};
    static constexpr std::chrono::milliseconds kSplitGap{5};

    explicit ReplyFaults(FaultOptions options = {}) : options_(std::move(options)) {}

    // The pieces of the reply to `frame`, in order; none when the frame goes unanswered.
    std::vector<ReplyPiece> Shape(std::string_view frame, std::string reply) const;

    // Whether the options hold back the reply to this frame.
    bool Silences(std::string_view frame) const;

    const FaultOptions& Options() const { return options_; }

private:
    FaultOptions options_;
};

} // namespace melvaro::sim
