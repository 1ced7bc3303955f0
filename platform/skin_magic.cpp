#include "platform/skin_magic.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace melvaro::platform {
namespace {

QString gSkin;
QString gDialogObject;
QPointer<QStyle> gPlainStyle; // the skin's style, below the sheet

// One rule of the skin: its text, and the widget class each of its selectors
// starts with ("QComboBox" for "QComboBox[panelList=\"true\"] QAbstractItemView").
struct SkinRule {
    QString text;
    QStringList leadingTypes;
};
std::vector<SkinRule> gRules;
// The rules each class of control is dressed with, made once per class.
std::map<const QMetaObject*, QString> gRulesByClass;

QString LeadingType(QStringView selector) {
    selector = selector.trimmed();
    qsizetype n = 0;
    while (n < selector.size() && (selector[n].isLetterOrNumber() || selector[n] == u'_'))
        ++n;
    return selector.first(n).toString();
}

// The skin is plain rules without nesting: comments out, then one rule per
// closing brace.
std::vector<SkinRule> SplitRules(const QString& sheet) {
    QString text;
    text.reserve(sheet.size());
    for (qsizetype from = 0; from < sheet.size();) {
        const qsizetype open = sheet.indexOf(QStringLiteral("/*"), from);
        text += QStringView(sheet).sliced(from, (open < 0 ? sheet.size() : open) - from);
        const qsizetype close = open < 0 ? -1 : sheet.indexOf(QStringLiteral("*/"), open + 2);
        if (close < 0)
            break;
        from = close + 2;
    }
    std::vector<SkinRule> rules;
    qsizetype from = 0;
    for (qsizetype close = text.indexOf(u'}'); close >= 0; close = text.indexOf(u'}', from)) {
        const QStringView rule = QStringView(text).sliced(from, close + 1 - from).trimmed();
        from = close + 1;
        const qsizetype open = rule.indexOf(u'{');
        if (open < 0)
            continue;
        SkinRule entry{rule.toString() + u'\n', {}};
        for (QStringView selector : rule.first(open).split(u','))
            entry.leadingTypes << LeadingType(selector);
        rules.push_back(std::move(entry));
    }
    return rules;
}

QString RulesStartingWith(const QStringList& types) {
    QString sheet;
    for (const SkinRule& rule : gRules) {
        for (const QString& type : rule.leadingTypes) {
            if (types.contains(type)) {
                sheet += rule.text;
                break;
            }
        }
    }
    return sheet;
}

// The rules that reach a control: those for its classes, and for the parts it
// is built of and shows in its own popup (a list's dropped view and its scroll
// bars). A scroll area's bars are dressed as controls of their own, since a
// sheet on the area would reach whatever it scrolls.
const QString& RulesForClass(const QMetaObject* meta) {
    if (auto it = gRulesByClass.find(meta); it != gRulesByClass.end())
        return it->second;
    QStringList types;
    for (const QMetaObject* m = meta; m != nullptr; m = m->superClass()) {
        const QString name = QString::fromLatin1(m->className());
        types << name;
        if (name == u"QComboBox")
            types << QStringLiteral("QAbstractItemView") << QStringLiteral("QListView")
                  << QStringLiteral("QLineEdit") << QStringLiteral("QScrollBar");
    }
    return gRulesByClass.emplace(meta, RulesStartingWith(types)).first->second;
}

bool HasSheetAbove(const QWidget* widget) {
    for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (!w->styleSheet().isEmpty())
            return true;
    }
    return false;
}

bool HasWholeSkinAbove(const QWidget* widget) {
    for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w->styleSheet() == gSkin)
            return true;
    }
    return false;
}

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

bool IsQtsOwn(const QDialog* dialog) {
    const QMetaObject* meta = dialog->metaObject();
    return meta != &QDialog::staticMetaObject && meta->className()[0] == 'Q';
}

void DressDialog(QDialog* dialog) {
    if (!gDialogObject.isEmpty())
        TagWindow(dialog, gDialogObject);
    if (dialog->styleSheet().isEmpty() && !HasWholeSkinAbove(dialog))
        dialog->setStyleSheet(gSkin);
}

// Dressing a widget by a style sheet costs far more than by the palette, and
// a sheet reaches everything below the widget that holds it. So the whole
// sheet goes only on dialogs, as soon as they are given their first child:
// every control of theirs is made under it, as it would be under a sheet of
// the application. Elsewhere each standard control (menu bar, menu, button,
// list, edit box, scroll bar) gets just the rules that can reach it when it is
// first shown, so that hidden ones cost nothing; the main window and the
// program's own controls, which paint themselves, are dressed by the palette.
class SkinDresser : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::ChildAdded && type != QEvent::Polish && type != QEvent::Show) ||
            gSkin.isEmpty() || !watched->isWidgetType())
            return false;
        if (auto* dialog = qobject_cast<QDialog*>(watched)) {
            // Qt's own dialogs (message boxes, file and input dialogs) add
            // their children inside their constructors, and a sheet set then
            // makes them restyle parts they have not made yet (a message
            // box's buttons: a crash). They are dressed once built, before
            // they are first shown; the program's dialogs, whose controls are
            // added after, from their first child on.
            if (type == QEvent::ChildAdded && IsQtsOwn(dialog))
                return false;
            DressDialog(dialog);
        } else if (type == QEvent::Show)
            DressControl(static_cast<QWidget*>(watched));
        return false;
    }
};

// The colours the skin's rule for a window's skin object gives it, as the
// window's palette: the main window is dressed like this rather than by the
// sheet, which would dress every control inside it.
void ApplyWindowColours(QWidget* window, const QString& skinObject) {
    const QString selector = QStringLiteral("[skin=\"%1\"]").arg(skinObject);
    for (const SkinRule& rule : gRules) {
        const qsizetype open = rule.text.indexOf(u'{');
        if (!QStringView(rule.text).first(open).contains(selector))
            continue;
        QColor background, foreground;
        const qsizetype close = rule.text.lastIndexOf(u'}');
        for (QStringView declaration :
             QStringView(rule.text).sliced(open + 1, close - open - 1).split(u';')) {
            const qsizetype colon = declaration.indexOf(u':');
            if (colon < 0)
                continue;
            const QStringView property = declaration.first(colon).trimmed();
            const QColor colour(declaration.sliced(colon + 1).trimmed().toString());
            if (property == u"background-color")
                background = colour;
            else if (property == u"color")
                foreground = colour;
        }
        QPalette palette = window->palette();
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (background.isValid()) {
                for (QPalette::ColorRole role :
                     {QPalette::Base, QPalette::Button, QPalette::Window})
                    palette.setColor(group, role, background);
            }
            if (foreground.isValid()) {
                for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText,
                                                 QPalette::Text, QPalette::PlaceholderText})
                    palette.setColor(group, role, foreground);
            }
        }
        window->setPalette(palette);
        return;
    }
}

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

// A style's icon read from its files only when something first asks for its
// pictures. Qt reads an icon's files as soon as it is made, and reading one
// loads every image plug-in to ask which of them knows the format.
class DeferredStyleIcon : public QIconEngine {
public:
    DeferredStyleIcon(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new DeferredStyleIcon(*this); }

private:
    const QIcon& Icon() {
        if (!read_) {
            if (style_)
                icon_ = style_->standardIcon(which_);
            read_ = true;
        }
        return icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    QIcon icon_;
    bool read_ = false;
};

// Fusion, with the extension buttons' arrows of menu bars and tool bars read
// when first drawn: every menu bar makes its button with the arrow, and shows
// it only when its menus do not fit.
class SkinStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if ((which == SP_ToolBarHorizontalExtensionButton ||
             which == SP_ToolBarVerticalExtensionButton) &&
            option == nullptr)
            return QIcon(new DeferredStyleIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

bool InitSkinMagicLib() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return false;
    }
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        auto* style = new SkinStyle(fusion);
        QApplication::setStyle(style);
        gPlainStyle = style;
    }
    QApplication::setPalette(DarkPalette());
    return true;
}

bool LoadSkinFromResource(const QString& type, const QString& name) {
    QFile file(QStringLiteral(":/%1/%2").arg(type, name));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return false;
    }
    gSkin = QString::fromUtf8(file.readAll());
    gRules = SplitRules(gSkin);
    gRulesByClass.clear();
    static QPointer<SkinDresser> dresser;
    if (!dresser) {
        dresser = new SkinDresser(app);
        app->installEventFilter(dresser);
    }
    return true;
}

void UnloadSkin() {
    gSkin.clear();
    gRules.clear();
    gRulesByClass.clear();
}

bool SetWindowSkin(QWidget* window, const QString& skinObject) {
    if (window == nullptr || gSkin.isEmpty()) {
        return false;
    }
    TagWindow(window, skinObject);
    ApplyWindowColours(window, skinObject);
    return true;
}

bool SetDialogSkin(const QString& skinObject) {
    if (QCoreApplication::instance() == nullptr || gSkin.isEmpty()) {
        return false;
    }
    gDialogObject = skinObject;
    return true;
}

void DressControl(QWidget* control) {
    if (gSkin.isEmpty() || control == nullptr || !control->styleSheet().isEmpty())
        return;
    // A menu pops up from whatever holds it (an edit box's or a scroll bar's
    // own menu, too), so it takes the menu rules unless the whole skin is
    // above it; any other control is dressed by a sheet above it. Other
    // windows take their colours from the palette (SetWindowSkin).
    if (qobject_cast<QMenu*>(control) != nullptr) {
        if (HasWholeSkinAbove(control))
            return;
    } else if (control->isWindow() || HasSheetAbove(control)) {
        return;
    }
    if (const QString& rules = RulesForClass(control->metaObject()); !rules.isEmpty())
        control->setStyleSheet(rules);
}

QString SkinRulesFor(const QWidget& control, const QStringList& alsoFor) {
    if (gSkin.isEmpty())
        return {};
    QString rules = RulesForClass(control.metaObject());
    if (!alsoFor.isEmpty())
        rules += RulesStartingWith(alsoFor);
    return rules;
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
