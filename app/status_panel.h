#pragma once

#include "platform/window_message.h"
#include "widgets/color_edit.h"
#include "widgets/dib_image.h"
#include "widgets/font_label.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace melvaro {

// The status strip under the main panel (template 145): the port state, the
// outcome of the last device or file operation, and the parameter file in use.
// A frameless child of the view; the view writes its fields directly.
class CStatusPanel : public platform::MessageWindow<QWidget> {
    Q_OBJECT

public:
    // currentFilePath: the file named on the command line, empty when none.
    CStatusPanel(QWidget* parent, const QString& currentFilePath);

    void ShowPortOnline(int portNumber);
    // A venue room instead of a COM port: its title.
    void ShowRoomOnline(const QString& title);
    void ShowPortOffline();
    // Green for a good outcome, red for a bad one.
    void ShowMessage(const QString& text, bool good);
    void ShowFile(const QString& text);
    // "未保存到设备 (N)" in amber and "未确认 (N)" in red, each only while N > 0.
    void ShowHoldings(int unconfirmed, int unstored);

    QString PortText() const;
    QString MessageText() const;
    QColor MessageColor() const;
    QString FileText() const;
    QString UnstoredText() const;
    QString UnconfirmedText() const;

    // The fields themselves, for the view's tests and screenshots.
    const CFontLabel& PortField() const { return portField_; }
    const CFontLabel& MessageField() const { return messageField_; }
    const CColorEdit& FileField() const { return fileField_; }
    const CFontLabel& UnstoredField() const { return unstoredField_; }
    const CFontLabel& UnconfirmedField() const { return unconfirmedField_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CColorEdit fileField_;    // 1068
    CFontLabel messageField_; // 1067
    CFontLabel portField_;    // 1066
    CDibImage background_;    // bitmap 144
    // Right of the file field, over the strip's logo: a plain cover of the
    // strip's colour while either shows, then one line in its middle or two
    // lines one above the other.
    CFontLabel holdingsCover_;
    CFontLabel unstoredField_;
    CFontLabel unconfirmedField_;
};

} // namespace melvaro
