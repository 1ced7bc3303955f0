#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace melvaro {

// Asks for a user name and password for a venue's service, whose origin it
// names; `problem` (why it asks again) shows under them in red. Alt+U and
// Alt+P reach the fields, Enter is OK and Escape cancels; OK waits for both.
class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    CLoginDlg(QWidget* parent, const QString& origin, const QString& problem = {});

    QString User() const;
    QString Password() const;

    QLineEdit* UserEdit() const { return user_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QPushButton* OkButton() const { return ok_; }
    QLabel* ProblemLabel() const { return problem_; }

private:
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace melvaro
