// The window's own parts for venues: the login dialog by keyboard, and
// tokens kept where no Secret Service answers.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/keyring_store.h"
#include "app/login_dlg.h"

namespace melvaro {
namespace {

// The dialog opens with a problem text to show, so its label must be visible from the start, and
// OK stays disabled while both fields are empty.
TEST(LoginDialog, KeyboardAloneFillsAndSendsIt) {
    CLoginDlg dialog(nullptr, "https://venue.example:8443", "wrong password");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(dialog.ProblemLabel()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), dialog.UserEdit());
    EXPECT_FALSE(dialog.OkButton()->isEnabled()); // nothing to send yet

    QTest::keyClicks(dialog.UserEdit(), "tech");
    // Alt+P has to move focus to the password field, so a keyboard user can reach it without a
    // mouse.
    QTest::keyClick(&dialog, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog.PasswordEdit());
    QTest::keyClicks(dialog.PasswordEdit(), "s3cret");
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    // Return in the password field accepts the dialog, so no click is needed to send it.
    QTest::keyClick(dialog.PasswordEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.User(), "tech");
    EXPECT_EQ(dialog.Password(), "s3cret");
}

TEST(KeyringStore, WithoutASecretServiceTokensGoToThePrivateFile) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("keyring-" + std::to_string(::getpid()));
    // Removing first clears anything left by an earlier run that had the same process id.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // With DBUS_SESSION_BUS_ADDRESS removed just above, no Secret Service is reachable, so the
    // store has to fall back to this file.
    const std::string file = (dir / "tokens.toml").string();

    CKeyringStore store(file);
    std::string error;
    ASSERT_TRUE(store.Save("https://venue.example:8443", {"mvt_abc", "AB:CD"}, error)) << error;
    EXPECT_FALSE(store.UsesKeyring());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the owner may read or write the token file: 0600 once the file-type bits are masked
    // off.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // A second store on the same path must find the token and fingerprint, so they really reached
    // the file.
    CKeyringStore again(file);
    const auto found = again.Find("https://venue.example:8443");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->token, "mvt_abc");
    EXPECT_EQ(found->fingerprint, "AB:CD");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace melvaro
