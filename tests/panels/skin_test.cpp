// The program's skin as the program loads it: dialogs wear the whole sheet,
// the main window's own controls none, standard controls outside a dialog the
// rules that reach them once shown.
#include "platform/skin_magic.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace pf = melvaro::platform;

namespace {

bool UnderSheet(const QWidget* widget) {
    return qstrcmp(widget->style()->metaObject()->className(), "QStyleSheetStyle") == 0;
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            pf::LoadSkinFromResource(QStringLiteral("SKINMAGIC"), QStringLiteral("DEFAULT")));
        ASSERT_TRUE(pf::SetDialogSkin(QStringLiteral("Dialog")));
    }
    void TearDown() override { pf::UnloadSkin(); }
};

} // namespace

TEST_F(SkinTest, DialogsWearTheWholeSheetFromTheirFirstControlOn) {
    QDialog dialog;
    auto* label = new QLabel(QStringLiteral("端口"), &dialog);
    auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
    // Made under the sheet, as under an application's sheet.
    EXPECT_TRUE(UnderSheet(button));
    EXPECT_EQ(dialog.styleSheet(), pf::CurrentSkin());
    dialog.ensurePolished();
    EXPECT_EQ(dialog.property("skin").toString(), QStringLiteral("Dialog"));
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(0x1c, 0x22, 0x26));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xe6, 0xe9, 0xeb));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(0xf0, 0xf2, 0xf3));
}

TEST_F(SkinTest, QtsOwnDialogsWearTheSheetOnceBuilt) {
    // A sheet set while their constructors still add controls crashed a message box.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Melvaro"), QStringLiteral("保存吗?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QInputDialog input;
    for (QDialog* dialog : {static_cast<QDialog*>(&box), static_cast<QDialog*>(&input)}) {
        dialog->ensurePolished();
        EXPECT_EQ(dialog->styleSheet(), pf::CurrentSkin());
        EXPECT_EQ(dialog->property("skin").toString(), QStringLiteral("Dialog"));
    }
    EXPECT_TRUE(UnderSheet(box.button(QMessageBox::Yes)));
}

TEST_F(SkinTest, TheMainWindowTakesItsColoursByPaletteAndOnlyShownStandardControlsASheet) {
    QMainWindow frame;
    ASSERT_TRUE(pf::SetWindowSkin(&frame, QStringLiteral("MainFrame")));
    auto* panel = new QWidget;
    frame.setCentralWidget(panel);
    auto* drawn = new QWidget(panel); // a control that paints itself
    drawn->setGeometry(0, 0, 20, 20);
    auto* shown = new QPushButton(QStringLiteral("X"), panel);
    auto* hidden = new QPushButton(QStringLiteral("Y"), panel);
    hidden->hide();
    auto* edit = new QLineEdit(panel);
    auto* list = new QComboBox(panel);
    pf::DressControl(list);
    EXPECT_FALSE(list->styleSheet().isEmpty()) << "a list is dressed when made";
    frame.show();

    // The frame's rule as its palette, inherited by what paints itself.
    EXPECT_TRUE(frame.styleSheet().isEmpty());
    EXPECT_FALSE(UnderSheet(drawn));
    EXPECT_EQ(drawn->palette().color(QPalette::WindowText), QColor(0xd8, 0xdd, 0xe0));
    EXPECT_EQ(drawn->palette().color(QPalette::Window), QColor(0x1c, 0x22, 0x26));
    // Shown standard controls carry their own rules and nothing else.
    EXPECT_TRUE(shown->styleSheet().contains(QStringLiteral("QPushButton")));
    EXPECT_FALSE(shown->styleSheet().contains(QStringLiteral("QMenu")));
    EXPECT_EQ(shown->palette().color(QPalette::ButtonText), QColor(0xf0, 0xf2, 0xf3));
    EXPECT_TRUE(edit->styleSheet().contains(QStringLiteral("QLineEdit")));
    EXPECT_TRUE(list->styleSheet().contains(QStringLiteral("QScrollBar")))
        << "the dropped list's bars";
    EXPECT_TRUE(hidden->styleSheet().isEmpty());
    hidden->show();
    EXPECT_TRUE(hidden->styleSheet().contains(QStringLiteral("QPushButton")));

    // A menu that an edit box pops up is dressed as a menu.
    QMenu* menu = edit->createStandardContextMenu();
    menu->ensurePolished();
    menu->show();
    EXPECT_TRUE(menu->styleSheet().contains(QStringLiteral("QMenu::item")));
    EXPECT_EQ(menu->palette().color(QPalette::Window), QColor(0x25, 0x2b, 0x2f));
    delete menu;
}

// The skin's style reads the extension buttons' arrows only when they are
// drawn; drawn, they are Fusion's own, in every size and mode.
TEST(SkinStyle, ExtensionArrowsAreFusionsWhenDrawn) {
    const QString styleBefore = QApplication::style()->name();
    const QPalette paletteBefore = QApplication::palette();
    ASSERT_TRUE(pf::InitSkinMagicLib());
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);

    QMenuBar bar;
    auto* extension = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(extension, nullptr);
    const struct {
        QIcon ours;
        QStyle::StandardPixmap which;
    } cases[] = {
        {extension->icon(), QStyle::SP_ToolBarHorizontalExtensionButton},
        {QApplication::style()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton),
         QStyle::SP_ToolBarVerticalExtensionButton},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        const QIcon theirs = fusion->standardIcon(c.which);
        EXPECT_FALSE(c.ours.isNull());
        EXPECT_EQ(c.ours.availableSizes(), theirs.availableSizes());
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
            for (int extent : {8, 16, 24}) {
                EXPECT_EQ(c.ours.actualSize(QSize(extent, extent), mode),
                          theirs.actualSize(QSize(extent, extent), mode));
                EXPECT_EQ(c.ours.pixmap(extent, mode).toImage(),
                          theirs.pixmap(extent, mode).toImage())
                    << "mode " << mode << ", " << extent << " px";
            }
        }
    }

    QApplication::setStyle(QStyleFactory::create(styleBefore));
    QApplication::setPalette(paletteBefore);
}
