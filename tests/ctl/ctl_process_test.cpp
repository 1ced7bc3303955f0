// melvaro-ctl end to end: the real program, through the real link, against
// melvaro-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "ctl/set_files.h"
#include "ctl_process.h"
#include "device/field_table.h"
#include "device/parameter_file.h"
#include "device/parameter_names.h"
#include "sets/set_text.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::RunOptions;
using test::Simulator;

// True when part occurs anywhere in text; the checks below look for pieces of output, not whole
// outputs.
bool Has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class CtlTest : public ::testing::Test {
protected:
    // Each test gets its own folder named after the process and the test, so tests never share
    // files.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("melvaro-ctl-e2e-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // venue is the reference set the tests compare against: the reset values with four bytes
        // changed.
        ResetParameters(venue);
        venue[*OffsetOfName("micVolume")] = 89; // -10 dB
        venue[*OffsetOfName("keyShift")] = 7;   // b2
        venue[*OffsetOfName("outputMix[6].musicLeftShare")] = 50;
        venue[*OffsetOfName("effectProgram[2].treble")] = 200; // outside the range
        // Saved as venue.vpz, the file the simulator loads and several commands read.
        ASSERT_TRUE(SaveParameterFile(File("venue.vpz"), venue).ok());
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string File(const std::string& name) const { return (dir / name).string(); }

    static Outcome Ctl(std::vector<std::string> args, const RunOptions& options = {}) {
        // A device that answers costs no waiting, and the sanitizer trees on a
        // shared machine can be slow to answer: a generous time-out unless the
        // test is about time-outs.
        if (std::find(args.begin(), args.end(), "--timeout") == args.end()) {
            // Added only when the caller gave none, so a test's own --timeout is never overridden.
            args.insert(args.begin(), {"--timeout", "3000"});
        }
        // The program path goes in front of the inserted time-out, as argv[0].
        args.insert(args.begin(), MELVARO_CTL_PATH);
        return test::Run(args, options);
    }

    // Reads a set in either form; a failed load fails the test and returns a default block, so the
    // comparison after it still runs.
    static ParameterBlock Load(const std::string& path) {
        const ctl::LoadedSet set = ctl::LoadSet(path);
        EXPECT_TRUE(set.block) << set.error;
        return set.block.value_or(ParameterBlock{});
    }

    fs::path dir;
    ParameterBlock venue;
};

TEST_F(CtlTest, ReadPrintsTheSetAndSavesItInBothForms) {
    // The simulator starts holding venue, so everything read back can be compared with it.
    Simulator sim(dir, {"--load", File("venue.vpz")});
    const Outcome table = Ctl({"--port", sim.Path(), "read"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_TRUE(Has(table.out, "micVolume                      -10 dB       89\n")) << table.out;
    EXPECT_TRUE(Has(table.out, "keyShift                       b2            7\n"));
    EXPECT_TRUE(Has(table.out, "effectProgram[2].treble        #200        200\n"));
    // 98 lines: the heading and 97 parameter rows.
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 98); // heading + 97
    // A byte outside its range is the device's: printed and saved as it is, and named.
    const std::string outside = "the device's set: 1 parameter lies outside their ranges: "
                                "effectProgram[2].treble holds #200 (takes -12.0 to 12.0";
    // The warning goes to standard error, prefixed with the port, while the table stays on
    // standard output.
    EXPECT_TRUE(Has(table.err, sim.Path() + ": " + outside)) << table.err;
    const Outcome asked = Ctl({"--port", sim.Path(), "get", "micVolume", "keyShift"});
    ASSERT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_EQ(asked.err, "") << "only what was asked for is worth a word";

    // Saving in both forms must give back exactly venue, the out-of-range byte included.
    for (const char* name : {"read.vpz", "read.toml"}) {
        SCOPED_TRACE(name);
        const Outcome saved = Ctl({"--port", sim.Path(), "read", "-o", File(name)});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        EXPECT_EQ(Load(File(name)), venue);
    }
    EXPECT_EQ(fs::file_size(File("read.vpz")), 97u);

    // With --json the warning travels inside the JSON, so standard error stays empty.
    const Outcome json = Ctl({"--json", "--port", sim.Path(), "read"});
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_TRUE(Has(json.out, R"({"name":"micVolume","reading":-10,"unit":"dB","raw":89})"))
        << json.out;
    EXPECT_TRUE(Has(json.out, R"({"name":"keyShift","reading":"b2","unit":"","raw":7})"));
    EXPECT_TRUE(Has(json.out, R"("warning":")" + outside)) << json.out;
    EXPECT_EQ(json.err, "");
}

TEST_F(CtlTest, WriteAndStoreReachTheDevice) {
    // An empty result from SaveSet means success here.
    ASSERT_TRUE(ctl::SaveSet(File("venue.toml"), venue).empty());
    // The test later loads stored.vpz to see what the device kept after a store.
    Simulator sim(dir, {"--store", File("stored.vpz")});
    // The venue's set holds a byte outside its range: named, and written
    // only when asked for as it is.
    const Outcome refused = Ctl({"--port", sim.Path(), "write", File("venue.toml")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Has(refused.err, "1 parameter lies outside their ranges: "
                                 "effectProgram[2].treble holds #200 (takes -12.0 to 12.0"))
        << refused.err;
    // The refusal points at --raw as the way through.
    EXPECT_TRUE(Has(refused.err, "--raw")) << refused.err;
    // An empty log shows that no frame reached the device for the refused write.
    EXPECT_EQ(sim.Log(), "");
    const Outcome write = Ctl({"--port", sim.Path(), "write", "--raw", File("venue.toml")});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    EXPECT_EQ(write.out, sim.Path() + ": wrote " + File("venue.toml") + "\n");
    const Outcome store = Ctl({"--port", sim.Path(), "store"});
    ASSERT_EQ(store.exitCode, 0) << store.err;
    EXPECT_EQ(store.out, sim.Path() + ": stored\n");
    // store kept what write --raw sent, the treble byte included.
    EXPECT_EQ(Load(File("stored.vpz")), venue);

    // set --store: the change live, then the store, both reported.
    const Outcome setStore = Ctl({"--port", sim.Path(), "set", "--store", "micVolume=-10"});
    ASSERT_EQ(setStore.exitCode, 0) << setStore.err;
    EXPECT_EQ(setStore.out, sim.Path() + ": micVolume = -10 dB\n" + sim.Path() + ": stored\n");
    // -10 dB is raw 89, the value venue already held, so the stored set must still equal venue.
    venue[FieldOffset(Field::MicVolume)] = 89;
    EXPECT_EQ(Load(File("stored.vpz")), venue);

    // A file that is not a set is refused before the device is asked.
    std::ofstream(File("short.vpz")) << "too short";
    // A file that is not a set gives exit code 1, not the 2 of a usage mistake.
    const Outcome bad = Ctl({"--port", sim.Path(), "write", File("short.vpz")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(Has(bad.err, "not a parameter file")) << bad.err;
}

TEST_F(CtlTest, SetSendsEachChangeInOrderAndGetReadsThemBack) {
    Simulator sim(dir);
    // Six changes written in different value forms: decibels, a key name, a percentage, a
    // frequency, a signed decimal and a word.
    const Outcome set = Ctl({"--port", sim.Path(), "set", "micVolume=-10", "keyShift=b2",
                             "outputMix[6].musicLeftShare=50", "highPassPoint=31.5Hz",
                             "effectProgram[0].bass=-1.5", "vocalCancel=both"});
    ASSERT_EQ(set.exitCode, 0) << set.err << sim.Log();
    EXPECT_TRUE(
        Has(set.out, sim.Path() + ": micVolume = -10 dB\n" + sim.Path() + ": keyShift = b2\n"))
        << set.out;
    // The log holds raw bytes, so each change is found by the byte it became: b2 as 7, 31.5 Hz as
    // 9, -1.5 as 21, both as 4.
    const std::string log = sim.Log();
    const std::size_t first = log.find("micVolume = 89");
    const std::size_t last = log.find("vocalCancel = 4");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(last, std::string::npos) << log;
    // The order of their positions in the log shows the changes went out in the order given.
    EXPECT_LT(first, log.find("keyShift = 7"));
    EXPECT_LT(log.find("outputMix[6].musicLeftShare = 50"), log.find("highPassPoint = 9"));
    EXPECT_LT(log.find("effectProgram[0].bass = 21"), last);

    // get prints a header and one row per name, padded to the longest name, with the raw byte
    // last.
    const Outcome get = Ctl({"--port", sim.Path(), "get", "micVolume", "highPassPoint"});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, "parameter      reading     raw\n"
                       "micVolume      -10 dB       89\n"
                       "highPassPoint  31.5 Hz       9\n");

    // Mistakes are refused before anything is sent.
    const std::string before = sim.Log();
    // The frames sent so far, one line each; the refused commands below must leave this count
    // unchanged.
    const std::size_t frames = std::count(before.begin(), before.end(), '\n');
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each mistake is caught before anything is sent, even when it follows a valid change as in
    // the first case, and exits with 2.
    const Case cases[] = {
        {{"set", "micVolume=-10", "micVolum=-5"}, "did you mean micVolume?"},
        {{"set", "micVolume=5"}, "micVolume takes -99 to 0 (dB)"},
        {{"set", "musicSource=CD"}, "musicSource takes auto, VOD, DVD, VCD or BGM"},
        {{"set", "micVolume"}, "is not NAME=VALUE"},
        {{"set", "micVolume=#255"}, "cannot be sent live"},
        {{"get", "outputVolume[8]"}, "did you mean outputVolume["},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--port", sim.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome refused = Ctl(args);
        EXPECT_EQ(refused.exitCode, 2) << c.says;
        EXPECT_TRUE(Has(refused.err, c.says)) << refused.err;
    }
    const std::string after = sim.Log();
    EXPECT_EQ(static_cast<std::size_t>(std::count(after.begin(), after.end(), '\n')), frames);
}

TEST_F(CtlTest, ChangesInQuickSuccessionAreEachAnswered) {
    // A device answers faster than a busy machine runs the program again; no
    // answer may be lost to that, nor wait for the time-out.
    Simulator sim(dir);
    std::vector<std::string> args{"--timeout", "5000", "--port", sim.Path(), "set"};
    // 150 changes cycling from 0 to -98 dB, since i % 99 runs from 0 to 98.
    for (int i = 0; i < 150; ++i) {
        args.push_back("micVolume=" + std::to_string(-(i % 99)));
    }
    const Outcome set = Ctl(args);
    EXPECT_EQ(set.exitCode, 0) << set.err;
    // One confirmation line per change.
    EXPECT_EQ(std::count(set.out.begin(), set.out.end(), '\n'), 150);
    // Each sent once: an answer the program missed would show as a second send.
    const std::string log = sim.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 150) << log;
}

TEST_F(CtlTest, ShowDiffExportAndImportWorkOnFiles) {
    // other differs from venue in micVolume (79, which is -20 dB) and phase, the two rows diff
    // must print.
    ParameterBlock other = venue;
    other[*OffsetOfName("micVolume")] = 79;
    other[*OffsetOfName("phase")] = 1;
    ASSERT_TRUE(SaveParameterFile(File("other.vpz"), other).ok());

    // show works on a file alone, without any --port.
    const Outcome show = Ctl({"show", File("venue.vpz")});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_TRUE(Has(show.out, "outputMix[6].musicLeftShare    50 %         50\n")) << show.out;

    const Outcome exported = Ctl({"export", File("venue.vpz"), "-o", File("venue.toml")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const Outcome imported = Ctl({"import", File("venue.toml"), "-o", File("back.vpz")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // A round trip from .vpz to text and back must give venue byte for byte.
    EXPECT_EQ(Load(File("back.vpz")), venue);

    // Equal sets compare equal across the two forms, with exit 0 and no output.
    const Outcome same = Ctl({"diff", File("venue.vpz"), File("venue.toml")});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, "");
    const Outcome differ = Ctl({"diff", File("venue.toml"), File("other.vpz")});
    EXPECT_EQ(differ.exitCode, 1) << differ.err;
    const std::string a = File("venue.toml");
    // The columns align to the first file name: "-10 dB" (6 characters) plus a.size() − 4 spaces
    // fills a.size() + 2, the width of that name and its two separator spaces.
    EXPECT_EQ(differ.out, "parameter  " + a + "  " + File("other.vpz") + "\n" + "micVolume  " +
                              std::string("-10 dB") + std::string(a.size() - 4, ' ') + "-20 dB\n" +
                              "phase      normal" + std::string(a.size() - 4, ' ') + "inverted\n")
        << differ.out;

    // A text set with mistakes names each line.
    std::string text = ExportSetText(venue);
    // 15 characters are the length of "micVolume = -10", which becomes a positive value outside
    // -99 to 0.
    text.replace(text.find("micVolume = -10"), 15, "micVolume = 10");
    // "keyShift = \"b2\"" is 15 characters as well; b9 must be refused, and the error says what
    // keyShift takes.
    text.replace(text.find("keyShift = \"b2\""), 15, "keyShift = \"b9\"");
    std::ofstream(File("broken.toml")) << text;
    const Outcome broken = Ctl({"import", File("broken.toml"), "-o", File("x.vpz")});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(Has(broken.err, File("broken.toml") + ":")) << broken.err;
    EXPECT_TRUE(Has(broken.err, ": micVolume takes -99 to 0 (dB)")) << broken.err;
    EXPECT_TRUE(Has(broken.err, ": keyShift takes #1")) << broken.err;
    // With any error, no output file is made at all.
    EXPECT_FALSE(fs::exists(File("x.vpz")));
    // diff on a set that cannot be read exits 2, not the 1 that means the sets differ.
    EXPECT_EQ(Ctl({"diff", File("broken.toml"), File("venue.vpz")}).exitCode, 2);
    // An output that would destroy a file is refused before anything is
    // written: the input itself, or a name of the other form.
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string venueText = contents(File("venue.toml"));
    const std::string otherBytes = contents(File("other.vpz"));
    struct Refused {
        std::vector<std::string> args;
        const char* says;
    };
    // Each refusal exits 2: writing onto the input, whether named directly or through "dir/./", or
    // into a name of the other form.
    const Refused refused[] = {
        {{"import", File("venue.toml"), "-o", File("venue.toml")}, "is the input file"},
        {{"import", File("venue.toml"), "-o", (dir / "." / "venue.toml").string()},
         "is the input file"},
        {{"import", File("venue.toml"), "-o", File("new.TOML")}, "go into a .vpz file"},
        {{"export", File("venue.vpz"), "-o", File("other.vpz")}, "goes into a .toml file"},
        {{"export", File("venue.vpz"), "-o", File("venue.vpz")}, "is the input file"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.args[0] + " -o " + r.args[3]);
        const Outcome outcome = Ctl(r.args);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(Has(outcome.err, r.says)) << outcome.err;
    }
    // The files the refused commands named are unchanged, and new.TOML was never created.
    EXPECT_EQ(contents(File("venue.toml")), venueText);
    EXPECT_EQ(contents(File("other.vpz")), otherBytes);
    EXPECT_FALSE(fs::exists(File("new.TOML")));
}

TEST_F(CtlTest, DiffAgainstTheDevice) {
    Simulator sim(dir, {"--load", File("venue.vpz")});
    // The word device stands for the set read from the port, on either side of diff; equal sets
    // exit 0.
    EXPECT_EQ(Ctl({"--port", sim.Path(), "diff", "device", File("venue.vpz")}).exitCode, 0);
    ParameterBlock defaults;
    ResetParameters(defaults);
    ASSERT_TRUE(SaveParameterFile(File("defaults.vpz"), defaults).ok());
    const Outcome differ =
        Ctl({"--json", "--port", sim.Path(), "diff", File("defaults.vpz"), "device"});
    // Reset values against the device: micVolume differs, raw 99 (0 dB) against 89 (-10 dB), as
    // the JSON entry shows.
    EXPECT_EQ(differ.exitCode, 1);
    EXPECT_TRUE(Has(differ.out, R"("equal":false)")) << differ.out;
    EXPECT_TRUE(Has(
        differ.out,
        R"({"a":{"name":"micVolume","reading":0,"unit":"dB","raw":99},"b":{"name":"micVolume","reading":-10,"unit":"dB","raw":89}})"))
        << differ.out;
}

TEST_F(CtlTest, SeveralPortsAreServedAtOnceAndEachIsNamed) {
    ASSERT_TRUE(ctl::SaveSet(File("venue.toml"), venue).empty());
    Simulator good(dir, {"--store", File("good.vpz")});
    // --silent makes this simulator never answer, so every command fails on that port while the
    // other one succeeds.
    Simulator silent(dir, {"--silent"});
    for (const char* command : {"write", "store", "set"}) {
        SCOPED_TRACE(command);
        // Long enough for a loaded machine: the silent port costs twice this.
        std::vector<std::string> args{"--timeout", "500",         "--port", good.Path(),
                                      "--port",    silent.Path(), command};
        if (std::string(command) == "write") {
            args.push_back("--raw");
            args.push_back(File("venue.toml"));
        } else if (std::string(command) == "set") {
            args.push_back("noiseGate=on");
        }
        const Outcome outcome = Ctl(args);
        // One failing port is enough for exit 1, though the good port's results are still printed.
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(Has(outcome.out, good.Path() + ": ")) << outcome.out << outcome.err;
        EXPECT_FALSE(Has(outcome.out, silent.Path())) << outcome.out;
        // The silent port's error goes to standard error with its wait and send count, and nothing
        // of it reaches standard output.
        EXPECT_TRUE(Has(outcome.err,
                        silent.Path() + ": no reply from the device (waited 500 ms, sent twice)"))
            << outcome.err;
    }
    // The good port still got the write and the store, and the set afterwards shows in its log as
    // noiseGate = 1.
    EXPECT_EQ(Load(File("good.vpz")), venue);
    EXPECT_TRUE(Has(good.Log(), "noiseGate = 1"));

    // Both good: 0, and a JSON report with one entry per port.
    Simulator second(dir);
    const Outcome both = Ctl({"--json", "--port", good.Path(), "--port", second.Path(), "store"});
    EXPECT_EQ(both.exitCode, 0) << both.out;
    // In JSON each port gets its own object; with no COM name, the label is the path itself.
    EXPECT_TRUE(Has(both.out, R"({"port":")" + second.Path() + R"(","label":")" + second.Path() +
                                  R"(","ok":true,"done":["stored"]})"))
        << both.out;
}

TEST_F(CtlTest, DeviceFaults) {
    struct Case {
        std::vector<std::string> simOptions;
        std::vector<std::string> command;
        int exitCode;
        const char* says; // on standard error
    };
    // Each case starts a fresh simulator with its fault options and a 300 ms time-out. The
    // expected text is looked for on standard error, and an empty one matches anything.
    const Case cases[] = {
        {{"--silent"}, {"read"}, 1, ": no reply from the device (waited 300 ms, sent twice)"},
        {{"--wrong-head"}, {"read"}, 1, ": the device's reply was not understood: \"{Read"},
        {{"--wrong-head"}, {"set", "micVolume=-3"}, 1, "not understood: \"{Micv"},
        {{"--short-read"}, {"read"}, 1, "not understood"},
        {{"--delay", "100"}, {"read"}, 0, ""},
        // Later than the time-out: the command goes again, and the late reply
        // to the first one is taken.
        {{"--delay", "400"}, {"store"}, 0, ""},
        {{"--noise"}, {"read"}, 0, ""},
        {{"--split"}, {"read"}, 0, ""},
        {{"--noise", "--split"}, {"set", "phase=inverted"}, 0, ""},
        {{"--silent-for", "{save"}, {"store"}, 1, "no reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.simOptions) + " " + c.command[0]);
        Simulator sim(dir, c.simOptions);
        std::vector<std::string> args{"--timeout", "300", "--port", sim.Path()};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const Outcome outcome = Ctl(args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        EXPECT_TRUE(Has(outcome.err, c.says)) << outcome.err;
        // Every failure must carry the port in front of its message.
        if (c.exitCode != 0) {
            EXPECT_TRUE(Has(outcome.err, sim.Path() + ": ")) << "names the port";
        }
    }
}

// A device that answers after 1.5 s: a run sends its read again after its
// 1 s time-out, takes the first answer, and the second is still on its way.
// That one must not become the next run's answer: the next run's own reply
// cannot come sooner than 1.5 s after its command reached the device.
TEST_F(CtlTest, ALateSecondAnswerIsNotTheNextRunsReply) {
    // A 1500 ms delay against a 1000 ms time-out makes each run send twice and leave one answer
    // behind.
    Simulator sim(dir, {"--delay", "1500"});
    const std::vector<std::string> get = {"--timeout", "1000", "--port",
                                          sim.Path(),  "get",  "micVolume"};
    // The first run only leaves its late second answer waiting for the next run.
    const Outcome first = Ctl(get);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto start = std::chrono::steady_clock::now();
    const Outcome second = Ctl(get);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // 1450 ms, a little under 1500, lets timing noise pass while still catching a reply taken too
    // early.
    EXPECT_GE(took, std::chrono::milliseconds(1450)) << "an answer before the device gave one";
    const std::string log = sim.Log();
    // Four frames: two reads from each of the two runs.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << "each run sent its read twice\n"
                                                           << log;
}

// SIGINT or SIGTERM while changes go out: the frame in flight is answered,
// nothing more is sent, and what the device confirmed is written out.
TEST_F(CtlTest, AnInterruptedSetOrWriteSaysWhatWasConfirmed) {
    // Counts newline characters, which here are frames in the log or lines of output.
    const auto lines = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Each frame takes 300 ms to be answered, which leaves time to signal while the changes
        // are still going out.
        Simulator sim(dir, {"--delay", "300"});
        std::vector<std::string> args = {"--port", sim.Path(), "set"};
        for (int i = 1; i <= 8; ++i) {
            args.push_back("micVolume=-" + std::to_string(i));
        }
        RunOptions options;
        options.signal = signal;
        // The signal goes once the log shows three frames, which Run checks every few
        // milliseconds.
        options.signalWhen = [&] { return lines(sim.Log()) >= 3; };
        const Outcome outcome = Ctl(args, options);
        // 130 for either signal.
        EXPECT_EQ(outcome.exitCode, 130) << outcome.err;
        const auto sent = lines(sim.Log());
        EXPECT_GE(sent, 3);
        // Between 3 and 7 frames: the interrupt stopped the run before all eight went out.
        EXPECT_LT(sent, 8);
        std::string report;
        // One report line per confirmed change, from -1 dB up to the number sent, then the count
        // out of 8.
        for (int i = 1; i <= sent; ++i) {
            report += sim.Path() + ": micVolume = -" + std::to_string(i) + " dB\n";
        }
        report +=
            sim.Path() + ": " + std::to_string(sent) + " of 8 changes confirmed; interrupted\n";
        EXPECT_EQ(outcome.out, report);
        EXPECT_EQ(outcome.err, "");
    }

    // A write the device does not answer: its frame is waited for once, not sent again.
    Simulator silent(dir, {"--silent"});
    RunOptions options;
    // Signalled as soon as the single write frame is logged, before the 500 ms time-out could send
    // it again.
    options.signalWhen = [&] { return lines(silent.Log()) >= 1; };
    const Outcome write =
        Ctl({"--timeout", "500", "--port", silent.Path(), "write", "--raw", File("venue.vpz")},
            options);
    EXPECT_EQ(write.exitCode, 130) << write.err;
    EXPECT_EQ(write.out, silent.Path() + ": the write was not confirmed; interrupted\n");
    EXPECT_EQ(lines(silent.Log()), 1) << "not sent again";
}

TEST_F(CtlTest, PortsThatWillNotOpenEachSayWhy) {
    Simulator sim(dir);
    std::ofstream(File("plain")) << "x";
    // Another program holds the port.
    const int holder = ::open(sim.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const Outcome busy = Ctl({"--port", sim.Path(), "store"});
    ::close(holder);
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_TRUE(Has(busy.err, sim.Path() + ": the port is in use by another program")) << busy.err;

    // A path that does not exist is named as no such port.
    const Outcome missing = Ctl({"--port", "/dev/ttyUSB-nonexistent", "read"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Has(missing.err, "/dev/ttyUSB-nonexistent: no such port")) << missing.err;

    // A regular file is told apart from a missing path: it is not a serial port.
    const Outcome plain = Ctl({"--port", File("plain"), "read"});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_TRUE(Has(plain.err, File("plain") + ": not a serial port")) << plain.err;

    // Not ours to open: as an ordinary user, on a device closed to everyone.
    ASSERT_EQ(::chmod(sim.Path().c_str(), 0), 0);
    // Mode 0 keeps out everyone but root, so the run has to be made as nobody to be refused.
    RunOptions nobody;
    nobody.asNobody = true;
    // Without root, asNobody does nothing and the run keeps the test's own user.
    const Outcome denied = Ctl({"--port", sim.Path(), "read"}, nobody);
    ::chmod(sim.Path().c_str(), 0620);
    EXPECT_EQ(denied.exitCode, 1) << denied.err;
    EXPECT_TRUE(Has(denied.err, sim.Path() + ": no permission to open the port")) << denied.err;
    // Closed to everyone, joining dialout would not help: the owner and mode say why.
    EXPECT_TRUE(Has(denied.err, "only")) << denied.err;
    EXPECT_TRUE(Has(denied.err, "(mode 0000)")) << denied.err;
}

// The build tree may lie where only its owner can enter (root's home, a
// folder from mktemp -d): a program run as nobody still starts.
TEST_F(CtlTest, ProgramsRunAsNobodyFromAPrivateFolder) {
    // Only root can switch to uid 65534, so any other user skips the test.
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to become nobody";
    }
    const fs::path hidden = dir / "private";
    fs::create_directories(hidden);
    fs::copy_file(MELVARO_CTL_PATH, hidden / "melvaro-ctl");
    // 0700 keeps every other user out of the folder, so Run has to exec a reachable copy.
    ASSERT_EQ(::chmod(hidden.c_str(), 0700), 0);
    RunOptions nobody;
    nobody.asNobody = true;
    const Outcome outcome = test::Run({(hidden / "melvaro-ctl").string(), "--version"}, nobody);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // Output starting with the program name shows the copy actually ran.
    EXPECT_TRUE(Has(outcome.out, "melvaro-ctl ")) << outcome.out;
}

TEST_F(CtlTest, ComPortsResolveAsTheProgramResolvesThem) {
    Simulator sim(dir);
    Simulator silent(dir, {"--silent"});
    // The desktop program's settings file, as QSettings keeps it.
    const fs::path config = dir / "config";
    fs::create_directories(config / "melvaro");
    // COM4 and COM6 name the simulator and COM5 names the silent one; COM7 ends in \0x, which the
    // message below shows is read as a NUL.
    std::ofstream(config / "melvaro" / "melvaro.conf")
        << "[General]\nrecent=x\n\n[ports]\nCOM4=" << sim.Path() << "\nCOM5=" << silent.Path()
        << "\nCOM6=" << sim.Path() << "\nCOM7=" << sim.Path() << "\\0x\n";
    RunOptions options;
    // XDG_CONFIG_HOME points the program at this settings file; an empty MELVARO_COM4 is removed
    // from the child, so COM4 falls back to the file.
    options.environment = {{"XDG_CONFIG_HOME", config.string()},
                           {"MELVARO_COM6", silent.Path()}, // the environment comes first
                           {"MELVARO_COM4", ""}};
    const Outcome settings = Ctl({"--port", "COM4", "store"}, options);
    EXPECT_EQ(settings.exitCode, 0) << settings.err;
    // A COM name is reported with the path it resolved to, in parentheses.
    EXPECT_EQ(settings.out, "COM4 (" + sim.Path() + "): stored\n");

    // COM5 from the file and COM6 from the environment both lead to the silent simulator.
    for (const char* port : {"COM5", "COM6"}) {
        const Outcome quiet = Ctl({"--timeout", "100", "--port", port, "read"}, options);
        EXPECT_EQ(quiet.exitCode, 1);
        EXPECT_TRUE(Has(quiet.err, std::string(port) + " (" + silent.Path() + "): no reply"))
            << quiet.err;
    }
    // A NUL in an entry would open a shorter path than the one named: the
    // entry is refused, and shown as written.
    const Outcome nul = Ctl({"--port", "COM7", "store"}, options);
    // Exit 2 and no output: the entry is refused before any port is opened.
    EXPECT_EQ(nul.exitCode, 2);
    EXPECT_TRUE(Has(nul.err, "not a port address: COM7 stands for '" + sim.Path() +
                                 "\\x00x' (it holds a NUL byte)"))
        << nul.err;
    EXPECT_EQ(nul.out, "");
    // COM1 is /dev/ttyS0 when nothing else is said.
    options.environment["MELVARO_COM1"] = "";
    // With no --port and MELVARO_COM1 removed, COM1 is used, and the failure names it with
    // /dev/ttyS0.
    const Outcome fallback = Ctl({"--timeout", "100", "read"}, options);
    EXPECT_EQ(fallback.exitCode, 1);
    EXPECT_TRUE(Has(fallback.err, "COM1 (/dev/ttyS0): ")) << fallback.err;
}

TEST_F(CtlTest, UsageMistakesExitWithTwo) {
    // Each case is a usage mistake: no arguments, an unknown command, a zero time-out, two ports
    // for read, an empty port, and import without -o.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--timeout", "0", "store"},
        {"--port", "a", "--port", "b", "read"},
        {"--port", "", "store"},
        {"import", "x.toml"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Ctl(args).exitCode, 2) << testing::PrintToString(args);
    }
    // A malformed address is a mistake too, whether given or stood for by a
    // COM name; it is named, and nothing is tried.
    RunOptions com2;
    // COM2 stands for the same address that is refused when given directly.
    com2.environment = {{"MELVARO_COM2", "tcp://board"}};
    struct Malformed {
        std::vector<std::string> args;
        const char* says;
    };
    const Malformed malformed[] = {
        {{"--port", "tcp://board", "store"}, "not a port address: 'tcp://board' (a network port"},
        {{"--port", "udp://board:7003", "read"},
         "not a port address: 'udp://board:7003' (an unknown scheme"},
        {{"--port", "COM2", "read"}, "not a port address: COM2 stands for 'tcp://board'"},
    };
    for (const Malformed& m : malformed) {
        const Outcome outcome = Ctl(m.args, com2);
        EXPECT_EQ(outcome.exitCode, 2) << testing::PrintToString(m.args);
        EXPECT_TRUE(Has(outcome.err, m.says)) << outcome.err;
    }
    // --version prints the program name and its version on one line, and --help exits 0 as well.
    const Outcome version = Ctl({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "melvaro-ctl 1.02\n");
    EXPECT_EQ(Ctl({"--help"}).exitCode, 0);
}

} // namespace
} // namespace melvaro
