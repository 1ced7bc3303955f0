/*
 * Lays out a prompt that names the origin, user and password fields with buddy labels, an optional
 * problem line and OK/Cancel. OK stays disabled until both fields hold text, and User and Password
 * read the fields once the dialog returns.
 */
#include "app/login_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/texts.h"

namespace melvaro {
namespace {

// Builds the string from pointer and length, so the view needs no terminating NUL.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

CLoginDlg::CLoginDlg(QWidget* parent, const QString& origin, const QString& problem)
    : QDialog(parent) {
    setWindowTitle(Q(texts::kLoginTitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Q(texts::kLoginPrompt).arg(origin), this));

    auto* form = new QFormLayout;
    user_ = new QLineEdit(this);
    user_->setObjectName("user");
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    auto* userLabel = new QLabel(Q(texts::kLoginUser), this);
    // setBuddy lets the label's mnemonic move the focus to its field.
    userLabel->setBuddy(user_);
    auto* passwordLabel = new QLabel(Q(texts::kLoginPassword), this);
    passwordLabel->setBuddy(password_);
    form->addRow(userLabel, user_);
    form->addRow(passwordLabel, password_);
    layout->addLayout(form);

    problem_ = new QLabel(problem, this);
    problem_->setStyleSheet("color: #ff6060;");
    problem_->setWordWrap(true);
    // An empty problem hides the label, so a first request shows no red line.
    problem_->setVisible(!problem.isEmpty());
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const auto filled = [this] {
        ok_->setEnabled(!user_->text().isEmpty() && !password_->text().isEmpty());
    };
    connect(user_, &QLineEdit::textChanged, this, filled);
    connect(password_, &QLineEdit::textChanged, this, filled);
    // This runs once now because textChanged fires only on later edits, so with both fields empty
    // OK starts disabled.
    filled();
    user_->setFocus();
}

QString CLoginDlg::User() const {
    return user_->text();
}

QString CLoginDlg::Password() const {
    return password_->text();
}

} // namespace melvaro
