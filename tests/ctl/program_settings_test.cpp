/*
 * Checks how IniValue reads entries out of QSettings-style INI text and how ProgramSettingsFiles
 * orders the settings files it would look in. IniValue takes the whole file text and a
 * slash-separated key and gives back one text value or nullopt. ProgramSettingsFiles takes a
 * lookup function for environment variables, so each case can set HOME and the XDG variables
 * without touching the real environment.
 */
#include "ctl/program_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace melvaro::ctl {
namespace {

// The entries cover the cases where the matching key is not spelled out plainly: section names and
// key names with percent escapes, a blank line ending in "\r\n", and "CoM2", which must not
// replace COM2 because keys compare case-sensitively.
TEST(ProgramSettings, ReadsEntriesAsQSettingsWritesThem) {
    const std::string file = "[General]\n"
                             "recentFileList\\size=2\n"
                             "ports\\COM1=/dev/ttyUSB1\n"
                             "\n"
                             "[ports]\n"
                             "COM2=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\n"
                             "COM3=\"/dev/odd, name\"\n"
                             "COM4=tcp://10.0.0.7:4001\n"
                             "COM5=a, b\n"
                             "COM6=@@at\n"
                             "COM7=@Variant(\\0\\0\\0\\x7f)\n"
                             "COM8=\"  spaced  \"\n"
                             "COM9=/dev/tty\\x4e01 ; comment\n"
                             "%55nusual=x\n"
                             "CoM2=not the same key\n"
                             "\r\n"
                             "[ports%2Fmore]\n"
                             "COM1=deeper\n";
    // Each expected value shows one reading rule: quotes keep commas and outer spaces; an unquoted
    // comma makes a list, which gives nullopt; a leading "@@" stands for a single "@"; an
    // "@Variant" value is not text; text after " ; " is a comment.
    const std::map<std::string, std::optional<std::string>> cases = {
        {"ports/COM1", "/dev/ttyUSB1"}, // written in [General] with "\" for "/"
        {"ports/COM2", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"ports/COM3", "/dev/odd, name"},
        {"ports/COM4", "tcp://10.0.0.7:4001"},
        {"ports/COM5", std::nullopt}, // a list, not one text
        {"ports/COM6", "@at"},
        {"ports/COM7", std::nullopt},
        {"ports/COM8", "  spaced  "},
        {"ports/COM9", "/dev/tty\xe4\xb8\x81"}, // \x4e01 is U+4E01
        {"ports/Unusual", "x"},
        {"ports/more/COM1", "deeper"},
        {"recentFileList/size", "2"},
        {"ports/COM10", std::nullopt},
        {"COM2", std::nullopt},
    };
    for (const auto& [key, value] : cases) {
        EXPECT_EQ(IniValue(file, key), value) << key;
    }
    // A later entry for the same key wins.
    EXPECT_EQ(IniValue("[ports]\nCOM1=a\nCOM1=b\n", "ports/COM1"), "b");
}

// The home config directory comes first, with the per-program file before the shared one, then the
// system directories, and last the older file name under the home config directory.
TEST(ProgramSettings, FilesInQSettingsOrder) {
    // Builds a getenv-like function from a map; a name not in the map reads as unset and gives
    // nullopt, not an empty string.
    const auto environment = [](std::map<std::string, std::string> values) {
        return [values](const char* name) -> std::optional<std::string> {
            const auto it = values.find(name);
            return it == values.end() ? std::nullopt : std::optional(it->second);
        };
    };
    const std::string earlier = "Local AppWizard-Generated Applications/Melvaro.conf";
    EXPECT_EQ(ProgramSettingsFiles(environment({{"HOME", "/home/ann"}})),
              (std::vector<std::string>{
                  "/home/ann/.config/melvaro/melvaro.conf",
                  "/home/ann/.config/melvaro.conf",
                  "/etc/xdg/melvaro/melvaro.conf",
                  "/etc/xdg/melvaro.conf",
                  "/home/ann/.config/" + earlier,
              }));
    // XDG_CONFIG_DIRS is split on ':' and the relative entry is dropped; every
    // "melvaro/melvaro.conf" across /a and /b comes before any plain "melvaro.conf".
    EXPECT_EQ(ProgramSettingsFiles(environment({{"HOME", "/home/ann"},
                                                {"XDG_CONFIG_HOME", "/cfg"},
                                                {"XDG_CONFIG_DIRS", "/a:relative:/b"}})),
              (std::vector<std::string>{
                  "/cfg/melvaro/melvaro.conf",
                  "/cfg/melvaro.conf",
                  "/a/melvaro/melvaro.conf",
                  "/b/melvaro/melvaro.conf",
                  "/a/melvaro.conf",
                  "/b/melvaro.conf",
                  "/cfg/" + earlier,
              }));
    // A relative XDG_CONFIG_HOME is ignored.
    EXPECT_EQ(ProgramSettingsFiles(environment({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "cfg"}}))[0],
              "/h/.config/melvaro/melvaro.conf");
}

} // namespace
} // namespace melvaro::ctl
