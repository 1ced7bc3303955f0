// The settings file as the desktop program's QSettings writes it, read back
// by melvaro-ctl's own reader: both must see the same port entries.
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ctl/program_settings.h"

namespace melvaro::ctl {
namespace {

// Writes ten awkward port names through QSettings, then checks that QSettings itself, IniValue on
// the raw file text and ProgramSetting each return every name byte for byte.
TEST(QSettingsCompat, WhatTheProgramWritesIsWhatCtlReads) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Before the first QSettings: it looks the folder up once.
    ::setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    // The organisation and application names come from the same constants ctl uses, so QSettings
    // writes into the folder and file name that ctl goes on to look up.
    QCoreApplication::setOrganizationName(
        QString::fromUtf8(kSettingsOrganisation.data(), kSettingsOrganisation.size()));
    QCoreApplication::setApplicationName(
        QString::fromUtf8(kSettingsApplication.data(), kSettingsApplication.size()));
    // Each value tests a different part of the INI format: commas, a leading @, spaces at both
    // ends, multibyte UTF-8, semicolons, double quotes, backslashes and equals signs.
    const char* values[] = {
        "/dev/ttyUSB0",
        "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0",
        "/dev/odd, name",
        "tcp://10.0.0.7:4001",
        "rfc2217://venue:2000",
        "@at",
        "  spaced  ",
        "/dev/tty\xc3\x9c\xe4\xb8\xad",
        "semi;colon \"quoted\"",
        "back\\slash=equals",
    };
    {
        // The inner scope destroys this writer before the reader below is made, so the two never
        // share state in one object.
        QSettings settings;
        int n = 0;
        for (const char* value : values) {
            // Keys run from ports/COM1 to ports/COM10 in the order of values; the reading loop
            // rebuilds the same numbering with its own counter.
            settings.setValue(QStringLiteral("ports/COM%1").arg(++n), QString::fromUtf8(value));
        }
        // A second group, so the port entries are not the only section the readers have to get
        // past.
        settings.setValue(QStringLiteral("recentFileList/file1"), QStringLiteral("/x.vpz"));
        // sync pushes everything to disk, so the status check covers the write itself and the raw
        // file read below sees the final text.
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    // Hands ctl the real environment, so ProgramSettingsFiles sees the XDG_CONFIG_HOME set above.
    const auto environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // Only the first candidate path is read, so it must be the file QSettings just wrote; the
    // ASSERT below names the path if it cannot be opened.
    const std::string file = ProgramSettingsFiles(environment).front();
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::ostringstream text;
    text << in.rdbuf();

    QSettings settings;
    int n = 0;
    for (const char* value : values) {
        const std::string key = "ports/COM" + std::to_string(++n);
        SCOPED_TRACE(key + " " + value);
        // Three independent readers of the same key: QSettings, IniValue on the whole file text,
        // and ProgramSetting going through the environment.
        EXPECT_EQ(settings.value(QString::fromStdString(key)).toString().toStdString(), value);
        EXPECT_EQ(IniValue(text.str(), key), std::string(value)) << text.str();
        EXPECT_EQ(ProgramSetting(key, environment), std::string(value));
    }
    // A key that was never written comes back as nullopt, not as an empty string.
    EXPECT_EQ(ProgramSetting("ports/COM99", environment), std::nullopt);
}

} // namespace
} // namespace melvaro::ctl
