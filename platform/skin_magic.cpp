#include "platform/skin_magic.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace melvaro::platform {
namespace {

QString gSkin;
QString gDialogObject;

// Tags every dialog with the dialog skin object as it is first shown, so the
// style sheet's dialog rules reach dialogs that the program never names.
class DialogSkinner : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !gDialogObject.isEmpty()) {
            if (auto* dialog = qobject_cast<QDialog*>(watched);
                dialog && dialog->property("skin").toString() != gDialogObject) {
                dialog->setProperty("skin", gDialogObject);
                dialog->style()->unpolish(dialog);
                dialog->style()->polish(dialog);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QPalette DarkPalette() {
    QPalette p;
    const QColor panel(0x1c, 0x22, 0x26), base(0x10, 0x14, 0x16), text(0xe6, 0xe9, 0xeb);
    const QColor accent(0xc8, 0x70, 0x1e);
    p.setColor(QPalette::Window, panel);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, panel);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x42, 0x48));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, QColor(0x10, 0x12, 0x14));
    p.setColor(QPalette::ToolTipBase, panel);
    p.setColor(QPalette::ToolTipText, QColor(0xff, 0xd2, 0x7a));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6b, 0x74, 0x7a));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6b, 0x74, 0x7a));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6b, 0x74, 0x7a));
    return p;
}

} // namespace

bool InitSkinMagicLib() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return false;
    }
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setPalette(DarkPalette());
    return true;
}

bool LoadSkinFromResource(const QString& type, const QString& name) {
    QFile file(QStringLiteral(":/%1/%2").arg(type, name));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    gSkin = QString::fromUtf8(file.readAll());
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(gSkin);
    }
    return true;
}

bool SetWindowSkin(QWidget* window, const QString& skinObject) {
    if (window == nullptr || gSkin.isEmpty()) {
        return false;
    }
    window->setProperty("skin", skinObject);
    window->style()->unpolish(window);
    window->style()->polish(window);
    return true;
}

bool SetDialogSkin(const QString& skinObject) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr || gSkin.isEmpty()) {
        return false;
    }
    if (gDialogObject.isEmpty()) {
        app->installEventFilter(new DialogSkinner(app));
    }
    gDialogObject = skinObject;
    return true;
}

QString CurrentSkin() {
    return gSkin;
}

} // namespace melvaro::platform
