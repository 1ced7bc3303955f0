#include "platform/skin_magic.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace melvaro::platform {
namespace {

QString gSkin;
QString gDialogObject;
QPointer<QStyle> gPlainStyle; // the skin's style, below the sheet

// Sets the skin object of a window, which the style sheet's rules select on:
// a window the style has not dressed yet only needs the property; one it has
// dressed is dressed again.
void TagWindow(QWidget* window, const QString& skinObject) {
    if (window->property("skin").toString() == skinObject)
        return;
    window->setProperty("skin", skinObject);
    if (window->testAttribute(Qt::WA_WState_Polished)) {
        window->style()->unpolish(window);
        window->style()->polish(window);
    }
}

// Tags every dialog with the dialog skin object, so the style sheet's dialog
// rules reach dialogs that the program never names. The tag goes on just
// before the style first dresses the dialog, so it is dressed once.
class DialogSkinner : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Polish || type == QEvent::Show) && !gDialogObject.isEmpty()) {
            if (auto* dialog = qobject_cast<QDialog*>(watched))
                TagWindow(dialog, gDialogObject);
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

// The application's style without a style sheet, for measuring when the skin
// did not choose the style: the application's own one, or a Fusion style
// when a style sheet sits above it.
QStyle* PlainStyle() {
    QStyle* style = QApplication::style();
    if (qstrcmp(style->metaObject()->className(), "QStyleSheetStyle") != 0)
        return style;
    static QPointer<QStyle> fusion;
    if (!fusion) {
        fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        if (!fusion)
            return style;
        fusion->setParent(QCoreApplication::instance());
    }
    return fusion;
}

} // namespace

bool InitSkinMagicLib() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return false;
    }
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
        gPlainStyle = fusion;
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
    TagWindow(window, skinObject);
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

int UnskinnedComboHeight(const QComboBox& combo) {
    // The box's own style option, as its size hint builds it.
    struct Access : QComboBox {
        static auto InitStyleOption() { return &Access::initStyleOption; }
    };
    QStyleOptionComboBox option;
    (combo.*Access::InitStyleOption())(&option);
    // One line of the box's font, at least 14 pixels, and a pixel above and
    // below: the contents height a list box asks its style to frame.
    const int line =
        std::max(static_cast<int>(std::ceil(QFontMetricsF(combo.font()).height())), 14) + 2;
    QStyle* plain = gPlainStyle ? gPlainStyle.data() : PlainStyle();
    return plain->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(combo.width(), line), &combo)
        .height();
}

} // namespace melvaro::platform
