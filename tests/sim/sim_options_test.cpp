/*
 * Checks the simulator's command-line parser. Every option, given as --name value or as
 * --name=value, lands in its field, and an empty argument list gives the defaults. Each kind of
 * mistake is refused with an error text that names the cause.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

namespace melvaro::sim {
namespace {

// Passes a scratch string when the caller does not want the error, because SimOptions::Parse
// writes to a reference.
std::optional<SimOptions> Parse(std::vector<std::string> args, std::string* error = nullptr) {
    std::string ignored;
    return SimOptions::Parse(args, error ? *error : ignored);
}

TEST(SimOptions, TakesEveryOption) {
    const auto options =
        Parse({"--link", "/tmp/l", "--load=in.vpz", "--store", "out.vpz", "--log", "frames.log",
               "--silent", "--silent-for", "{read,chao,", "--wrong-head", "--delay", "250",
               "--noise", "--split", "--short-read", "--pace", "--refuse-once", "micv"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->linkPath, "/tmp/l");
    EXPECT_EQ(options->loadFile, "in.vpz");
    EXPECT_EQ(options->storeFile, "out.vpz");
    EXPECT_EQ(options->logFile, "frames.log");
    const FaultOptions& f = options->faults;
    EXPECT_TRUE(f.silent && f.wrongHead && f.noise && f.split && f.shortRead);
    // Comma-separated heads are split, empty items are skipped, and { is put in front only where
    // it is missing: {read stays, chao becomes {chao.
    EXPECT_EQ(f.silentFor, (std::vector<std::string>{"{read", "{chao"}));
    EXPECT_EQ(f.refuseOnce, (std::vector<std::string>{"{micv"}));
    EXPECT_EQ(f.delay, std::chrono::milliseconds(250));
    EXPECT_FALSE(options->help);
    EXPECT_TRUE(options->pace);

    const auto none = Parse({});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->faults.silent);
    EXPECT_FALSE(none->pace);
    EXPECT_EQ(none->faults.delay, std::chrono::milliseconds(0));
    EXPECT_TRUE(Parse({"-h"})->help);
}

TEST(SimOptions, RefusesMistakesWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // A delay must be a plain, non-negative whole number that fits; a flag refuses =value, and an
    // argument that is not an option is refused by name.
    const Case cases[] = {
        {{"--delay", "-5"}, "--delay"},
        {{"--delay", "5ms"}, "--delay"},
        {{"--delay", "99999999999999999999"}, "--delay"},
        {{"--delay"}, "needs a value"},
        {{"--link", ""}, "non-empty"},
        {{"--silent-for", ","}, "at least one head"},
        {{"--noise=yes"}, "takes no value"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"extra"}, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

} // namespace
} // namespace melvaro::sim
