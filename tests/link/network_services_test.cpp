// The pieces under a port on the network: what an address says, the telnet
// framing of an RFC 2217 port server, and how an address that leads nowhere
// fails. (Talking to a real ser2net is in ser2net_link_test.cpp.)
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/com_port.h"
#include "link_test_support.h"
#include "ports/network_port.h"
#include "ports/port_address.h"
#include "ports/telnet_codec.h"

namespace melvaro {
namespace {

using namespace std::chrono_literals;
using namespace telnet;

// Builds a byte string from integer values, each narrowed to char, so values above 127 can be
// written as numbers. For example, Bytes({'a', 0xFF}) gives two bytes, the second being '\xFF',
// the telnet IAC.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// Each case is parsed once. A nonzero expected error means no address may come back and that errno
// value must be set. A zero one means the kind must match, plus either the whole text as device
// path or the host and service.
TEST(PortAddressTest, FormsAndFaults) {
    using Kind = PortAddress::Kind;
    struct Case {
        const char* text;
        Kind kind;
        const char* host; // null: a device path
        const char* service;
        int error; // 0: parses
    };
    // The table covers case-insensitive schemes, a trailing slash, bracketed IPv6, ports outside
    // 1..65535, non-digit ports and an unknown scheme. The unknown scheme gets EPROTONOSUPPORT
    // rather than EINVAL.
    const Case cases[] = {
        {"/dev/ttyUSB0", Kind::Device, nullptr, nullptr, 0},
        {"/dev/serial/by-id/usb-FTDI:x", Kind::Device, nullptr, nullptr, 0},
        {"tcp://127.0.0.1:2000", Kind::RawTcp, "127.0.0.1", "2000", 0},
        {"rfc2217://room-3.venue.lan:7001", Kind::Rfc2217, "room-3.venue.lan", "7001", 0},
        {"RFC2217://board:65535/", Kind::Rfc2217, "board", "65535", 0},
        {"tcp://[::1]:2000", Kind::RawTcp, "::1", "2000", 0},
        {"tcp://::1:2000", Kind::RawTcp, nullptr, nullptr, EINVAL}, // IPv6 needs brackets
        {"tcp://board", Kind::RawTcp, nullptr, nullptr, EINVAL},
        {"tcp://:2000", Kind::RawTcp, nullptr, nullptr, EINVAL},
        {"tcp://board:", Kind::RawTcp, nullptr, nullptr, EINVAL},
        {"tcp://board:0", Kind::RawTcp, nullptr, nullptr, EINVAL},
        {"tcp://board:65536", Kind::RawTcp, nullptr, nullptr, EINVAL},
        {"tcp://board:20x0", Kind::RawTcp, nullptr, nullptr, EINVAL},
        {"tcp://[::1]2000", Kind::RawTcp, nullptr, nullptr, EINVAL},
        {"telnet://board:23", Kind::RawTcp, nullptr, nullptr, EPROTONOSUPPORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at -1 means a parser that never sets the error fails the check in both the
        // success and the failure cases.
        int error = -1;
        const std::optional<PortAddress> address = ParsePortAddress(c.text, error);
        EXPECT_EQ(error, c.error);
        if (c.error != 0) {
            EXPECT_FALSE(address);
            continue;
        }
        ASSERT_TRUE(address);
        EXPECT_EQ(address->kind, c.kind);
        if (c.host == nullptr) {
            // A device address keeps the text unchanged as its path.
            EXPECT_EQ(address->path, c.text);
        } else {
            EXPECT_EQ(address->host, c.host);
            EXPECT_EQ(address->service, c.service);
        }
    }
    // A NUL (a "\0" escape in the settings file) would cut the path short.
    for (const std::string_view text :
         {std::string_view("/dev/pts/3\0x", 12), std::string_view("tcp://board:2000\0", 17)}) {
        // Starting at 0 here, only a parser that actually writes EINVAL passes. The explicit
        // lengths 12 and 17 keep the NUL inside each view.
        int error = 0;
        EXPECT_FALSE(ParsePortAddress(text, error));
        EXPECT_EQ(error, EINVAL);
    }
}

TEST(TelnetEncoderTest, IacDoubledEverywhere) {
    std::string out;
    // Every 0xFF in data is doubled, so these 7 bytes with three 0xFF come out as 10.
    AppendTelnetData(Bytes({'{', 'w', 0xFF, 0x00, 0xFF, 0xFF, '}'}), out);
    EXPECT_EQ(out, Bytes({'{', 'w', 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, '}'}));

    out.clear();
    // The baud goes as four big-endian bytes, so 0x00002580 is 9600.
    const std::uint8_t baud[] = {0x00, 0x00, 0x25, 0x80};
    AppendComPortCommand(kSetBaudRate, baud, out);
    // The set-baud command is code 1, framed as IAC SB COM-PORT, value, IAC SE.
    EXPECT_EQ(out, Bytes({kIac, kSb, kComPort, 1, 0x00, 0x00, 0x25, 0x80, kIac, kSe}));

    out.clear();
    const std::uint8_t odd[] = {0xFF};
    // A 0xFF inside a subnegotiation value is doubled as well, so a one-byte value for code 5
    // becomes two bytes.
    AppendComPortCommand(kSetControl, odd, out);
    EXPECT_EQ(out, Bytes({kIac, kSb, kComPort, 5, 0xFF, 0xFF, kIac, kSe}));

    // The greeting offers and requests binary and suppress-go-ahead, then offers COM-PORT, in
    // exactly this order.
    EXPECT_EQ(TelnetClientGreeting(),
              Bytes({kIac, kWill, kBinary, kIac, kWill, kSuppressGoAhead, kIac, kDo, kBinary, kIac,
                     kDo, kSuppressGoAhead, kIac, kWill, kComPort}));
}

struct DecodeCase {
    const char* what;
    std::string in;
    std::string data;    // what reaches the reply assembly
    std::string replies; // what the client answers
};

// Feeds the input to one decoder in pieces of `piece` bytes, each into an output buffer as large
// as the piece, and joins what each Decode call reports written. The decoder keeps state between
// calls, so commands split across pieces must still decode.
std::string DecodeAll(TelnetDecoder& decoder, const std::string& in, std::size_t piece) {
    std::string data;
    for (std::size_t at = 0; at < in.size(); at += piece) {
        const std::string part = in.substr(at, piece);
        std::vector<std::uint8_t> out(part.size());
        const std::size_t n = decoder.Decode(
            std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()), out.data());
        data.append(reinterpret_cast<const char*>(out.data()), n);
    }
    return data;
}

TEST(TelnetDecoderTest, DataNegotiationAndSplits) {
    const std::string ser2netGreeting = Bytes({kIac, kWill, kSuppressGoAhead,
                                               kIac, kDo,   kSuppressGoAhead,
                                               kIac, kWill, kEcho,
                                               kIac, kDont, kEcho,
                                               kIac, kDo,   kBinary,
                                               kIac, kWill, kBinary,
                                               kIac, kDo,   kComPort});
    const std::string modemState = Bytes({kIac, kSb, kComPort, 107, 0x30, kIac, kSe});
    const DecodeCase cases[] = {
        {"plain reply", "{read}", "{read}", ""},
        {"doubled IAC is one data byte", Bytes({1, kIac, kIac, 2, kIac, kIac}),
         Bytes({1, 0xFF, 2, 0xFF}), ""},
        // Echo from the server would feed our commands back into the reply.
        {"ser2net's greeting", ser2netGreeting, "", Bytes({kIac, kDont, kEcho})},
        {"negotiation in the middle of a reply",
         "{re" + modemState + "ad" + Bytes({kIac, 241}) + Bytes({kIac, kWill, kBinary}) + "}",
         "{read}", ""},
        {"options we do not know are refused", Bytes({kIac, kDo, 24, 'x', kIac, kWill, 31}), "x",
         Bytes({kIac, kWont, 24, kIac, kDont, 31})},
        {"server withdraws binary", Bytes({kIac, kWill, kBinary, kIac, kWont, kBinary}), "",
         Bytes({kIac, kDont, kBinary})},
        {"IAC IAC inside a subnegotiation is a value byte",
         Bytes({kIac, kSb, kComPort, 101, 0, 0, 0, kIac, kIac, kIac, kSe, 'z'}), "z", ""},
        {"a command breaks off a subnegotiation",
         Bytes({kIac, kSb, kComPort, 101, 0, kIac, kDo, 24, 'q'}), "q", Bytes({kIac, kWont, 24})},
        {"stray SE and go-ahead", Bytes({'a', kIac, kSe, 'b', kIac, 249, 'c'}), "abc", ""},
    };
    // Every case must give the same data however the stream is cut.
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, then one byte at a time, then cut in two at every point.
        for (std::size_t piece : {c.in.size(), std::size_t{1}}) {
            TelnetDecoder decoder;
            // The max with 1 keeps the step nonzero should an input be empty, since its size would
            // be 0.
            EXPECT_EQ(DecodeAll(decoder, c.in, std::max<std::size_t>(piece, 1)), c.data);
            // Replies are checked only after whole and byte-by-byte decoding. The cut loop below
            // checks data alone.
            EXPECT_EQ(decoder.TakeReplies(), c.replies);
        }
        // Cuts at every point from 1 to size-1, with the same decoder used for both halves.
        for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
            TelnetDecoder decoder;
            std::string data = DecodeAll(decoder, c.in.substr(0, cut), cut);
            data += DecodeAll(decoder, c.in.substr(cut), c.in.size() - cut);
            EXPECT_EQ(data, c.data) << "cut at " << cut;
        }
    }
}

// Agreement and the COM-PORT answers 101..104 produce no data. The decoder instead records that
// COM-PORT was agreed and the baud, data bits, parity and stop bits the server reported.
TEST(TelnetDecoderTest, ComPortAnswers) {
    TelnetDecoder decoder;
    EXPECT_FALSE(decoder.ComPortAgreed());
    EXPECT_FALSE(decoder.ComPortRefused());
    const std::string in =
        Bytes({kIac, kDo, kComPort,                                                // agreed
               kIac, kSb, kComPort, 101, 0x00,        0x00, 0x25, 0x80, kIac, kSe, // 9600 baud
               kIac, kSb, kComPort, 102, 8,           kIac, kSe,                   // 8 data bits
               kIac, kSb, kComPort, 103, kParityNone, kIac, kSe,                   // no parity
               kIac, kSb, kComPort, 104, 2,           kIac, kSe});                 // 2 stop bits
    EXPECT_EQ(DecodeAll(decoder, in, 1), "");
    EXPECT_TRUE(decoder.ComPortAgreed());
    EXPECT_EQ(decoder.Line().baud, 9600u);
    EXPECT_EQ(decoder.Line().dataSize, 8);
    EXPECT_EQ(decoder.Line().parity, kParityNone);
    EXPECT_EQ(decoder.Line().stopSize, 2);
    EXPECT_EQ(decoder.TakeReplies(), "");

    // A DONT for COM-PORT marks it refused, and the decoder must send nothing back.
    TelnetDecoder refused;
    DecodeAll(refused, Bytes({kIac, kDont, kComPort}), 3);
    EXPECT_TRUE(refused.ComPortRefused());
    EXPECT_EQ(refused.TakeReplies(), "") << "an option we only asked for needs no WONT";
}

TEST(TelnetDecoderTest, EveryByteValueRoundTrips) {
    std::string encoded;
    const std::string all = test::AllByteValues();
    AppendTelnetData(all + all, encoded);
    TelnetDecoder decoder;
    // Pieces of 7 bytes make doubled IACs straddle piece edges. Decoding must still return both
    // copies of all 256 values exactly.
    EXPECT_EQ(DecodeAll(decoder, encoded, 7), all + all);
}

// Random server streams: data with IACs doubled, interleaved with random
// negotiation and COM-PORT answers, cut into random pieces. The data must come
// out exactly; and bytes with no structure at all must never make the decoder
// write past its output or grow its answers without end.
TEST(TelnetDecoderTest, Fuzz) {
    // The fixed seed makes every round repeatable, so a failure can be found again by its round
    // number.
    std::mt19937 random(20261213);
    // Returns 0..n-1 by taking the generator's output modulo n.
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 2000; ++round) {
        std::string stream;
        std::string data;
        const int parts = 1 + below(12);
        for (int p = 0; p < parts; ++p) {
            switch (below(4)) {
            // Only plain data counts toward the expected output. About a third of its bytes are
            // 0xFF, so doubling is exercised often.
            case 0: {
                std::string chunk;
                for (int i = below(20); i >= 0; --i) {
                    chunk += static_cast<char>(below(3) == 0 ? 0xFF : below(256));
                }
                data += chunk;
                AppendTelnetData(chunk, stream);
                break;
            }
            case 1:
                // The four codes from WILL upward (WILL, WONT, DO, DONT) with any option byte.
                // Whatever the decoder answers, none of it may show up as data.
                stream += Bytes({kIac, kWill + below(4), below(256)});
                break;
            case 2: {
                std::vector<std::uint8_t> value(static_cast<std::size_t>(below(6)));
                for (auto& v : value) {
                    v = static_cast<std::uint8_t>(below(3) == 0 ? 0xFF : below(256));
                }
                // COM-PORT subnegotiations with codes 100..112 and values of up to 5 bytes, 0xFF
                // included.
                AppendComPortCommand(static_cast<std::uint8_t>(100 + below(13)), value, stream);
                break;
            }
            default:
                stream += Bytes({kIac, 241 + below(9)}); // NOP .. GA, no arguments
                break;
            }
        }
        TelnetDecoder decoder;
        std::string out;
        for (std::size_t at = 0; at < stream.size();) {
            // Pieces are 1 to 9 bytes, capped at what remains.
            const std::size_t piece = std::min<std::size_t>(1 + below(9), stream.size() - at);
            out += DecodeAll(decoder, stream.substr(at, piece), piece);
            at += piece;
        }
        // ASSERT ends the test at the first bad round.
        ASSERT_EQ(out, data) << "round " << round;

        // Noise of up to 299 bytes, about a quarter of them 0xFF, with no structure.
        std::string noise(static_cast<std::size_t>(below(300)), '\0');
        for (char& c : noise) {
            c = static_cast<char>(below(4) == 0 ? 0xFF : below(256));
        }
        TelnetDecoder garbage;
        const std::string decoded = DecodeAll(garbage, noise, 1 + below(40));
        // Only bounds are checked for noise: output no longer than input, and pending replies at
        // most 4096 bytes.
        EXPECT_LE(decoded.size(), noise.size());
        EXPECT_LE(garbage.TakeReplies().size(), 4096u);
    }
}

// An address that leads nowhere takes the path of a missing port, with the
// system's words for why, and within the open time.
TEST(NetworkPortOpenTest, AddressesThatLeadNowhere) {
    struct Case {
        std::string address;
        const char* message; // null: any
    };
    // Nobody listens on port 1 of the loopback.
    const Case cases[] = {
        {"tcp://127.0.0.1:1", "Connection refused"},
        {"rfc2217://127.0.0.1:1", "Connection refused"},
        {"rfc2217://no-such-board.invalid:7000", nullptr},
        {"tcp://board", "Invalid argument"},
        {"ssh://board:22", "Protocol not supported"},
    };
    // One port and one sink serve every case, so each failed open must leave the port fit to open
    // again.
    test::RecordingSink sink;
    CComPort port;
    port.SetErrorSink(&sink);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ::setenv("MELVARO_COM4", c.address.c_str(), 1);
        const auto start = std::chrono::steady_clock::now();
        // COM4 resolves through the MELVARO_COM4 variable set just above. Every address here must
        // make Open fail.
        EXPECT_FALSE(port.Open(nullptr, 4, 9600, 'N', 8, 2, kProgramEventMask, 512));
        // The bound is kNetworkOpenTimeout plus one second of slack. That also covers the name
        // lookup of the .invalid host.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kNetworkOpenTimeout + 1s);
        // Every failure reports NotFound, including bad syntax and an unknown scheme. The path is
        // the address text and the errno is nonzero.
        EXPECT_EQ(port.LastOpenError().status, SerialStatus::NotFound);
        EXPECT_EQ(port.LastOpenError().path, c.address);
        EXPECT_NE(port.LastOpenError().error, 0);
        if (c.message != nullptr) {
            EXPECT_EQ(port.LastOpenError().message, c.message);
        } else {
            // Resolver wording differs between systems, so for that case only a non-empty message
            // is required.
            EXPECT_FALSE(port.LastOpenError().message.empty());
        }
        EXPECT_FALSE(port.IsOpen());
        // After a failed open the port stays closed and refuses writes.
        EXPECT_FALSE(port.WriteText("{read}"));
    }
    ::unsetenv("MELVARO_COM4");
    // Open failures go only into LastOpenError; nothing reaches the sink as a box or a log line.
    EXPECT_TRUE(sink.Boxes().empty());
    EXPECT_TRUE(sink.LogLines().empty());
}

} // namespace
} // namespace melvaro
