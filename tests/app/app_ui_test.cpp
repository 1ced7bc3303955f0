/*
 * Drives the status strip, the view, the main frame, the dialogs, the port-failure text and window
 * opacity through real Qt widgets, and checks what they show and what they store. Controls are
 * found by their template ids, UTF-8 literals become QString, and pictures are checked by counting
 * pixels of one exact colour. A picture a widget loads is registered under its id just before that
 * widget is built and cleared right after, so later tests never see it. Tests that change
 * environment variables or settings put them back before they end.
 */
#include "app/about_dlg.h"
#include "app/link_mode_dlg.h"
#include "app/main_frame.h"
#include "app/port_dlg.h"
#include "app/port_open_reason.h"
#include "app/status_panel.h"
#include "app/tervox_view.h"
#include "platform/window_opacity.h"

#include "platform/fonts.h"
#include "platform/resources.h"
#include "platform/static_control.h"
#include "platform/window_message.h"
#include "ports/port_resolver.h"
#include "res/menus.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace melvaro {
namespace {

namespace pf = platform;

// The port dialog keeps its choices in the settings: this binary's go to a
// folder of its own, never to the user's.
QTemporaryDir settingsFolder;
// Runs during static initialisation, before any test. settingsFolder is defined earlier in this
// file, so it already exists when its path is read. Native-format user-scope QSettings then
// resolve inside it, and QTemporaryDir removes that folder when the program exits.
const bool settingsIsolated = [] {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    return true;
}();

// Builds a QString from UTF-8 bytes, so literals with Chinese text compare equal to the widgets'
// strings.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// qobject_cast yields null if the control is missing or is not a button. Callers dereference the
// result at once, so the id must name a button. Id 1 is OK and id 2 is Cancel in the tests below.
QAbstractButton* Button(QWidget& dialog, int id) {
    return qobject_cast<QAbstractButton*>(pf::FindControl(&dialog, id));
}

// Shows the dialog as the modal run would, and gives it the keyboard.
void ShowActive(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    // Focus-driven tests need a real active window. Without it, key clicks sent to
    // QApplication::focusWidget() would go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// QRect::right() and bottom() are inclusive, so both loops use <= and cover exactly width x height
// pixels. An empty rectangle counts 0. Only an exact match with ink counts, so anti-aliased edge
// pixels are left out.
int CountInk(const QImage& picture, QRect area, QRgb ink) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += picture.pixel(x, y) == ink ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------- status strip

constexpr pf::ColorRef kStrip = pf::Rgb(16, 24, 24);
// The port field's offline text colour, checked again after the field goes back offline.
constexpr pf::ColorRef kSilver = pf::Rgb(192, 192, 192);

TEST(StatusPanel, StartsOfflineWithAnEmptyMessageOnTheStripColour) {
    QWidget view;
    CStatusPanel strip(&view, QString());
    // The size is twice the template's dialog units in each direction: 511 x 24 gives 1022 x 48.
    EXPECT_EQ(strip.size(), QSize(1022, 48)) << "template 145 is 511 x 24 units";
    EXPECT_FALSE(strip.isWindow());

    const CFontLabel& port = strip.PortField();
    // The offline text here starts with one space. ShowPortOffline later gives three, so the two
    // strings are compared separately.
    EXPECT_EQ(strip.PortText(), U(" 通讯口状态: 未打开 (脱机)"));
    EXPECT_EQ(port.GetFaceName(), U("宋体"));
    EXPECT_EQ(port.GetFontHeight(), 16);
    EXPECT_EQ(port.GetTextColour(), kSilver);
    EXPECT_FALSE(port.IsBold());
    EXPECT_EQ(port.GetAlignment(), CFontLabel::Alignment::Left);
    EXPECT_TRUE(port.HasBackground());

    const CFontLabel& message = strip.MessageField();
    EXPECT_EQ(strip.MessageText(), QString());
    EXPECT_EQ(strip.MessageColor(), QColor(0, 255, 0));
    EXPECT_EQ(message.GetFontHeight(), 16);
    EXPECT_TRUE(message.IsBold());
    EXPECT_EQ(message.GetAlignment(), CFontLabel::Alignment::Centred);

    const CColorEdit& file = strip.FileField();
    EXPECT_EQ(file.GetBkColor(), kStrip);
    EXPECT_EQ(file.GetTextColor(), pf::Rgb(255, 255, 255));
    // The file field takes the strip colour kStrip as its background, with white read-only text.
    EXPECT_TRUE(file.isReadOnly());

    // The fields are the template's controls, at the template's places.
    EXPECT_EQ(pf::FindControl(&strip, 1066), &port);
    EXPECT_EQ(pf::FindControl(&strip, 1067), &message);
    EXPECT_EQ(pf::FindControl(&strip, 1068), &file);
    EXPECT_EQ(port.geometry(), QRect(42, 18, 292, 20));
    // Ids 1 and 2 are still present in the strip's template but must not be shown. The returned
    // pointers are dereferenced, so both controls must exist.
    EXPECT_FALSE(pf::FindControl(&strip, 1)->isVisibleTo(&strip)) << "OK stays hidden";
    EXPECT_FALSE(pf::FindControl(&strip, 2)->isVisibleTo(&strip)) << "Cancel stays hidden";
}

TEST(StatusPanel, FileFieldShowsTheStartUpFileOrNone) {
    struct Case {
        QString startUpPath;
        QString shown;
    };
    // A null start-up path shows the placeholder text. A real path, including non-ASCII folders,
    // is shown exactly as given.
    const Case cases[] = {
        {QString(), U("打开的配置文件:  无.........")},
        {U("/home/karaoke/设置/hall.vpz"), U("/home/karaoke/设置/hall.vpz")},
    };
    QWidget view;
    for (const Case& c : cases) {
        CStatusPanel strip(&view, c.startUpPath);
        EXPECT_EQ(strip.FileText(), c.shown);
    }
    // ShowFile replaces whatever was shown at construction.
    CStatusPanel strip(&view, QString());
    strip.ShowFile(U("/tmp/a.vpz"));
    EXPECT_EQ(strip.FileText(), U("/tmp/a.vpz"));
}

TEST(StatusPanel, PortFieldGoesOnlineInWhiteAndBackInSilverStayingBold) {
    QWidget view;
    CStatusPanel strip(&view, QString());
    const CFontLabel& port = strip.PortField();

    // Port numbers are one-based here: 3 is shown as COM3.
    strip.ShowPortOnline(3);
    EXPECT_EQ(strip.PortText(), U("通讯口状态:  COM3 打开 (联机)"));
    EXPECT_EQ(port.GetTextColour(), pf::Rgb(255, 255, 255));
    EXPECT_TRUE(port.IsBold());
    EXPECT_EQ(port.GetAlignment(), CFontLabel::Alignment::Left);

    strip.ShowPortOffline();
    EXPECT_EQ(strip.PortText(), U("   通讯口状态: 未打开 (脱机)"));
    EXPECT_EQ(port.GetTextColour(), kSilver);
    // The test expects bold to stay on after going offline, even though the strip started with a
    // non-bold port field.
    EXPECT_TRUE(port.IsBold()) << "a style bit once set stays set";
    EXPECT_EQ(port.GetAlignment(), CFontLabel::Alignment::Left);
}

TEST(StatusPanel, MessagesAreGreenWhenGoodRedWhenBadBoldAndLeft) {
    struct Case {
        const char* text;
        bool good;
        QColor colour;
    };
    // The colour depends only on the good flag, never on the text. The first two strings keep
    // their leading spaces, which must reach MessageText unchanged.
    const Case cases[] = {
        {"     应答正确", true, QColor(0, 255, 0)},
        {"     应答错误...!", false, QColor(255, 0, 0)},
        {"下载设备数据成功", true, QColor(0, 255, 0)},
    };
    QWidget view;
    CStatusPanel strip(&view, QString());
    for (const Case& c : cases) {
        strip.ShowMessage(U(c.text), c.good);
        EXPECT_EQ(strip.MessageText(), U(c.text));
        EXPECT_EQ(strip.MessageColor(), c.colour) << c.text;
        EXPECT_TRUE(strip.MessageField().IsBold());
        // The message field starts out centred (see the first test), but ShowMessage leaves it
        // left-aligned.
        EXPECT_EQ(strip.MessageField().GetAlignment(), CFontLabel::Alignment::Left);
    }

    // What the user sees: red ink inside the message field, none elsewhere.
    strip.ShowMessage(U("     应答错误...!"), false);
    // grab() paints the strip into a pixmap without showing it on screen, so the check does not
    // depend on any window being mapped.
    const QImage picture = strip.grab().toImage();
    const QRect field = strip.MessageField().geometry();
    EXPECT_GT(CountInk(picture, field, qRgb(255, 0, 0)), 0);
    // Zero pure-red pixels in the port field shows the red ink stays inside the message field.
    EXPECT_EQ(CountInk(picture, strip.PortField().geometry(), qRgb(255, 0, 0)), 0);
}

TEST(StatusPanel, BackgroundPictureIsCentredTruncatingTowardZero) {
    // A picture whose every pixel tells where it came from.
    QImage art(1024, 53, QImage::Format_RGB32);
    // Red holds the low eight bits of x, green the rest of x, and blue y. The values stay in range
    // because x < 1024 and y < 53, so each pixel is unique.
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x)
            art.setPixel(x, y, qRgb(x & 0xFF, x >> 8, y));
    // The strip reads picture 144 while it is being built. Clearing the registration right
    // afterwards keeps it from leaking into later tests.
    pf::RegisterBitmap(144, art);
    QWidget view;
    CStatusPanel strip(&view, QString());
    pf::ClearRegisteredBitmaps();

    // (1022 - 1024) / 2 = -1 and (48 - 53) / 2 = -2.
    const QImage picture = strip.grab().toImage();
    // Integer division truncates toward zero, so the offsets are -1 and -2; flooring would give -3
    // for the height. Strip pixel (0,0) then shows art (0+1, 0+2), and (1021,47) shows (1022,49).
    EXPECT_EQ(picture.pixel(0, 0), art.pixel(1, 2));
    EXPECT_EQ(picture.pixel(1021, 47), art.pixel(1022, 49));
    EXPECT_EQ(picture.pixel(20, 30), art.pixel(21, 32));
}

// ------------------------------------------------------------------ the view

TEST(TervoxView, BackgroundTilesTheWholeClientAreaAndScrollsWhenItIsSmaller) {
    // A tile whose every pixel tells where it came from.
    QImage tile(200, 200, QImage::Format_RGB32);
    // x and y are both below 200, so each pixel of the tile is distinct and shows where it came
    // from.
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, qRgb(x, y, 77));
    // Picture 131 must be registered before the view is built or set and cleared right after.
    // InitialUpdate runs after clearing and still gets the scroll size shown.
    pf::RegisterBitmap(131, tile);
    CMainFrame frame;
    // The view has no parent when it is created, and the test never deletes it.
    auto* view = new CTervoxView(nullptr, std::string());
    frame.SetView(view);
    pf::ClearRegisteredBitmaps();
    view->InitialUpdate(1024, 768); // scroll size 989 x 708

    // A client area larger than the scroll size: strips right and below.
    frame.resize(1400, 1000);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QWidget* client = frame.centralWidget();
    const QImage shot = client->grab().toImage();
    // These guards keep both checked strips inside the grabbed picture. The strips start at 1030
    // and 720, a little beyond 989 and 708.
    ASSERT_GT(shot.width(), 1300);
    ASSERT_GT(shot.height(), 800);
    int wrong = 0;
    // Tiling is expected to start at the client's origin. Pixel (x, y) must equal tile pixel (x %
    // 200, y % 200); for example client (1234, 750) maps to tile (34, 150).
    auto check = [&](QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                wrong += shot.pixel(x, y) == tile.pixel(x % 200, y % 200) ? 0 : 1;
    };
    check(QRect(1030, 0, shot.width() - 1030, shot.height())); // right of the scroll size
    check(QRect(0, 720, shot.width(), shot.height() - 720));   // below it
    EXPECT_EQ(wrong, 0);

    // A smaller one keeps the scroll size and scrolls.
    frame.resize(700, 500);
    // Lets the resize and layout take effect before the view's size is read.
    QCoreApplication::processEvents();
    // The view keeps the full scroll size inside a smaller client area, so the area has to scroll.
    EXPECT_EQ(view->size(), QSize(989, 708));
}

// ------------------------------------------------------------------ the frame

// The accelerator table is written in the portable form, whatever language
// the program's Qt texts are in.
TEST(MainFrame, AcceleratorsAreTheTablesKeys) {
    CMainFrame frame;
    std::vector<QString> keys;
    // PortableText spells keys the same whatever language Qt is using, so the keys compare with
    // the table's UTF-8 strings.
    for (const QShortcut* shortcut : frame.findChildren<QShortcut*>())
        keys.push_back(shortcut->key().toString(QKeySequence::PortableText));
    std::sort(keys.begin(), keys.end());
    std::vector<QString> table;
    for (const res::Accelerator& accelerator : res::MainAccelerators())
        table.push_back(QString::fromUtf8(accelerator.keys.data(),
                                          static_cast<qsizetype>(accelerator.keys.size())));
    // Both lists are sorted, so order does not matter but duplicates do. Every table entry needs
    // its own shortcut, and there can be no extra ones.
    std::sort(table.begin(), table.end());
    EXPECT_EQ(keys, table);
    // Alt+Backspace is named explicitly so that an empty table and no shortcuts cannot pass the
    // test.
    EXPECT_NE(
        std::find(keys.begin(), keys.end(),
                  QKeySequence(Qt::ALT | Qt::Key_Backspace).toString(QKeySequence::PortableText)),
        keys.end());
}

// ------------------------------------------------------------------- dialogs

TEST(Dialogs, ComeFromTheirTemplatesAndNeverShowThemselves) {
    struct Case {
        std::function<QDialog*()> make;
        const char* caption;
        QSize size;
        int points;
    };
    const Case cases[] = {
        {[] { return new CPortDlg; }, "通讯端口设置", QSize(600, 340), 12},
        {[] { return new CLinkModeDlg; }, "联机", QSize(324, 192), 12},
        {[] { return new CAboutDlg; }, "关于", QSize(474, 112), 9},
    };
    for (const Case& c : cases) {
        // unique_ptr owns each dialog, so it is deleted at the end of each loop pass.
        std::unique_ptr<QDialog> dialog(c.make());
        EXPECT_EQ(dialog->windowTitle(), U(c.caption));
        EXPECT_EQ(dialog->size(), c.size) << c.caption;
        EXPECT_FALSE(dialog->isVisible()) << "the caller runs it modally";
        // Only pixel sizes are compared, against the dialog font built from the same face and the
        // case's point size (12 or 9).
        EXPECT_EQ(dialog->font().pixelSize(), pf::DialogFont(U("宋体"), c.points).pixelSize());
        EXPECT_EQ(Button(*dialog, 1)->text(), U("确定"));
    }
}

TEST(PortDlg, TicksTheIndexWhenShownAndFocusesIt) {
    // Covers the first, a middle and the last of the nine port buttons.
    for (int index : {0, 4, 8}) {
        CPortDlg dialog;
        dialog.m_index = index;
        // The tick comes from m_index only when the dialog is shown, so setting the field before
        // show must not tick anything.
        EXPECT_FALSE(dialog.PortButton(index)->isChecked()) << "nothing before the dialog opens";
        dialog.show();
        for (int i = 0; i < 9; ++i) {
            // Button i is labelled COM(i+1), so index 0 is COM1 and index 8 is COM9.
            EXPECT_EQ(dialog.PortButton(i)->text(), QStringLiteral("COM%1").arg(i + 1));
            EXPECT_EQ(dialog.PortButton(i)->isChecked(), i == index) << index;
        }
        EXPECT_EQ(dialog.focusWidget(), dialog.PortButton(index));
    }
}

TEST(PortDlg, OkReadsTheTickBackCancelAndEscapeKeepTheIndex) {
    {
        CPortDlg dialog;
        dialog.m_index = 2;
        dialog.show();
        QTest::mouseClick(dialog.PortButton(6), Qt::LeftButton);
        QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        // OK hides the dialog and copies the ticked button's index back to m_index.
        EXPECT_EQ(dialog.m_index, 6);
    }
    // Both ways of dismissing are expected to reject the dialog and leave m_index alone, even
    // after a different button has been ticked.
    const std::function<void(CPortDlg&)> dismissals[] = {
        [](CPortDlg& d) { QTest::mouseClick(Button(d, 2), Qt::LeftButton); },
        [](CPortDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
    };
    for (const auto& dismiss : dismissals) {
        CPortDlg dialog;
        dialog.m_index = 3;
        dialog.show();
        dialog.PortButton(0)->setChecked(true);
        dismiss(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.m_index, 3);
    }
}

TEST(PortDlg, ArrowsMoveTheTickAndEnterIsOk) {
    CPortDlg dialog;
    dialog.m_index = 0;
    ShowActive(dialog);
    // The buttons stand in one column.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(dialog.PortButton(1)->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_TRUE(dialog.PortButton(2)->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), dialog.PortButton(2));
    // Return acts as the default OK button, so the dialog accepts with index 2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_index, 2);
}

TEST(PortDlg, ToolTipsNameTheDeviceEachPortStandsFor) {
    // qgetenv returns a null array when the variable is unset. That lets the restore below choose
    // between unsetting and putting back an empty value.
    const QByteArray saved = qgetenv("MELVARO_COM3");
    qputenv("MELVARO_COM3", "/dev/ttyUSB7");
    CPortDlg dialog;
    dialog.show();
    // Button index 2 is COM3, so the variable MELVARO_COM3 decides its tooltip.
    EXPECT_EQ(dialog.PortButton(2)->toolTip(), U("/dev/ttyUSB7"));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(dialog.PortButton(i)->toolTip(), QString::fromStdString(ResolvePortPath(i + 1)));

    // Resolved again each time the dialog opens.
    dialog.hide();
    // The tooltip changes after hide and show, so the path is looked up on each show, not once at
    // construction.
    qputenv("MELVARO_COM3", "/dev/ttyACM0");
    dialog.show();
    EXPECT_EQ(dialog.PortButton(2)->toolTip(), U("/dev/ttyACM0"));
    // Only EXPECT checks run before this point, so the restore still happens when one of them
    // fails.
    if (saved.isNull())
        qunsetenv("MELVARO_COM3");
    else
        qputenv("MELVARO_COM3", saved);
}

// Beside each button the device it stands for, marked when it is not there.
TEST(PortDlg, DeviceLinesShowWhatEachPortStandsFor) {
    const QByteArray saved = qgetenv("MELVARO_COM2");
    qputenv("MELVARO_COM2", "/dev/melvaro-no-such-port");
    CPortDlg dialog;
    dialog.show();
    // A path with no device behind it gets a two-space gap and a marker appended. Every other line
    // begins with the resolved path.
    EXPECT_EQ(dialog.DeviceText(1), U("/dev/melvaro-no-such-port  (不存在)"));
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(dialog.DeviceText(i).startsWith(QString::fromStdString(ResolvePortPath(i + 1))))
            << i;
    if (saved.isNull())
        qunsetenv("MELVARO_COM2");
    else
        qputenv("MELVARO_COM2", saved);
}

// 选择设备 points the ticked COM name at a present device (a USB adapter by its
// stable name); OK keeps that and the chosen port for the next run, Cancel
// keeps nothing.
TEST(PortDlg, ChosenDeviceAndPortAreKeptOnOkOnly) {
    // Cleared so SavedPortNumber starts with nothing saved and the first pass reads the default of
    // 1.
    QSettings().clear();
    const std::vector<SerialDevice> present = {
        {"/dev/ttyS0", ""},
        {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
    };
    // Cancel runs first. If OK ran first, the Cancel pass would read the 4 that OK had saved.
    for (const bool ok : {false, true}) {
        CPortDlg dialog;
        // Injects a fixed device list so the menu's contents do not depend on the machine.
        dialog.listDevices = [&] { return present; };
        dialog.m_index = 0;
        ShowActive(dialog);
        QTest::mouseClick(dialog.PortButton(3), Qt::LeftButton);
        QTest::mouseClick(dialog.ChooseDeviceButton(), Qt::LeftButton);
        QMenu* menu = dialog.DeviceMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        const QList<QAction*> actions = menu->actions();
        // A device that has a stable name is listed as "path  (stable name)". Choosing it points
        // the ticked port at the stable name, not at the plain device node.
        ASSERT_GE(actions.size(), 2);
        EXPECT_EQ(actions[1]->text(), U("/dev/ttyUSB0  (/dev/serial/by-id/"
                                        "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)"));
        actions[1]->trigger();
        menu->close();
        EXPECT_TRUE(dialog.DeviceText(3).startsWith(U("/dev/serial/by-id/usb-FTDI")))
            << dialog.DeviceText(3).toStdString();
        // Index 3 is COM4, so OK stores the key ports/COM4. Cancel stores nothing, and
        // SavedPortNumber stays at its default of 1.
        QTest::mouseClick(Button(dialog, ok ? 1 : 2), Qt::LeftButton);

        QSettings settings;
        EXPECT_EQ(settings.value(QStringLiteral("ports/COM4")).toString(),
                  ok ? U("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")
                     : QString())
            << ok;
        EXPECT_EQ(CPortDlg::SavedPortNumber(), ok ? 4 : 1) << ok;
    }
    QSettings().clear();
}

TEST(LinkModeDlg, TicksTheModeAndReadsTheChoiceBackOnOk) {
    struct Case {
        int start;
        int clicked;
        int afterOk;
    };
    // The cases switch from reading to writing, switch back, and click the mode that is already
    // ticked; each expects the clicked mode after OK.
    const Case cases[] = {{0, 1, 1}, {1, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        CLinkModeDlg dialog;
        EXPECT_EQ(dialog.m_mode, 0) << "the dialog starts on reading";
        dialog.m_mode = c.start;
        dialog.show();
        EXPECT_TRUE(dialog.ModeButton(c.start)->isChecked());
        EXPECT_FALSE(dialog.ModeButton(1 - c.start)->isChecked());
        QTest::mouseClick(dialog.ModeButton(c.clicked), Qt::LeftButton);
        QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_mode, c.afterOk);
    }
}

TEST(LinkModeDlg, ShowsTheChoicesAndCancelKeepsTheMode) {
    CLinkModeDlg dialog;
    EXPECT_EQ(dialog.ModeButton(0)->text(), U("读取设备中的数据到PC"));
    // Control ids 1069 and 1070 are the template's ids for the two mode buttons.
    EXPECT_EQ(pf::ControlId(dialog.ModeButton(0)), 1069);
    EXPECT_EQ(dialog.ModeButton(1)->text(), U("PC中的数据写入设备"));
    EXPECT_EQ(pf::ControlId(dialog.ModeButton(1)), 1070);
    bool prompt = false;
    // The prompt is looked up among the static controls by its text alone.
    for (auto* text : dialog.findChildren<pf::StaticControl*>())
        prompt = prompt || text->text() == U("请选择联接方式：");
    EXPECT_TRUE(prompt);

    dialog.show();
    QTest::mouseClick(dialog.ModeButton(1), Qt::LeftButton);
    // Cancel throws away the click on mode 1, so m_mode stays at the default of 0.
    QTest::mouseClick(Button(dialog, 2), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.m_mode, 0);
}

// The line under the open-failure box: a malformed address says what is
// wrong with it instead of the system's "Invalid argument".
TEST(PortOpenReason, SaysWhatIsMalformed) {
    struct Case {
        std::string path;
        SerialStatus status;
        std::string message;
        std::string line;
    };
    // The first three cases are malformed addresses whose text replaces the system's message. The
    // last is well-formed, so the system's own message follows the path.
    const Case cases[] = {
        {"tcp://board", SerialStatus::NotFound, "Invalid argument",
         "tcp://board: 不是端口地址 (应为 tcp://主机:端口 或 rfc2217://主机:端口, 端口 1 到 "
         "65535, IPv6 地址加方括号)"},
        {"udp://board:7003", SerialStatus::NotFound, "Protocol not supported",
         "udp://board:7003: 不是端口地址 (未知的协议, 请用 tcp:// 或 rfc2217://)"},
        {std::string("/dev/pts/3\0x", 12), SerialStatus::NotFound, "Invalid argument",
         "/dev/pts/3\\x00x: 不是端口地址 (含有 NUL 字节)"},
        {"/dev/ttyUSB0", SerialStatus::NotFound, "No such file or directory",
         "/dev/ttyUSB0: No such file or directory"},
    };
    for (const Case& c : cases) {
        LinkOpenError error;
        error.status = c.status;
        error.message = c.message;
        error.path = c.path;
        // The result is the path, a colon, and either the reason it is malformed or the system's
        // message.
        EXPECT_EQ(PortOpenReason(3, error), c.line);
    }
}

TEST(AboutDlg, ShowsIconNameAndVersionAndItsButtonClosesIt) {
    CAboutDlg dialog;
    bool name = false;
    bool icon = false;
    // A label counts as the icon if it holds any non-null image, whatever its text.
    for (auto* s : dialog.findChildren<pf::StaticControl*>()) {
        name = name || s->text() == U("Melvaro v1.02"); // the version of the title bar
        icon = icon || !s->Image().isNull();
    }
    EXPECT_TRUE(name);
    EXPECT_TRUE(icon) << "icon 128";
    dialog.show();
    QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// ------------------------------------------------------------------- opacity

using platform::CWindowOpacity;

TEST(WindowOpacity, PercentBecomesAlphaAndTheWindowsOpacity) {
    struct Case {
        int percent;
        int alpha;
    };
    // 86% gives 86 x 255 / 100 = 219.3, which becomes 219. Values outside 0..100 are clamped: 150
    // gives 255 and -5 gives 0.
    const Case cases[] = {{0, 0}, {86, 219}, {100, 255}, {150, 255}, {-5, 0}};
    CWindowOpacity opacity;
    for (const Case& c : cases) {
        QWidget window;
        // Each case uses a fresh window made layered before SetOpacity, which returns 1 on
        // success.
        opacity.MakeLayered(&window);
        EXPECT_EQ(CWindowOpacity::AlphaForPercent(c.percent), c.alpha) << c.percent;
        EXPECT_EQ(opacity.SetOpacity(&window, c.percent), 1);
        // Scaling windowOpacity back by 255 and rounding gives the alpha that was set.
        EXPECT_EQ(qRound(window.windowOpacity() * 255), c.alpha) << c.percent;
    }
}

TEST(WindowOpacity, AlphaIsUsedOnlyWithItsFlagAndNeedsAWindow) {
    CWindowOpacity opacity;
    QWidget window;
    // Flags value 1 supplies a colour key without kUseAlpha, so the alpha of 100 is ignored.
    EXPECT_EQ(opacity.SetLayeredAttributes(&window, 0, 100, 1), 1);
    EXPECT_EQ(window.windowOpacity(), 1.0) << "a colour key alone leaves the window opaque";
    EXPECT_EQ(opacity.SetLayeredAttributes(&window, 0, 100, CWindowOpacity::kUseAlpha), 1);
    EXPECT_EQ(qRound(window.windowOpacity() * 255), 100);
    // With no window the call does nothing and returns 0.
    EXPECT_EQ(opacity.SetLayeredAttributes(nullptr, 0, 100, CWindowOpacity::kUseAlpha), 0);
}

} // namespace
} // namespace melvaro
