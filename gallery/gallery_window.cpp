/*
 * Builds a fixed-size window that shows samples of the program's widgets in four framed sections:
 * faders with their readouts, standalone segment readouts, image buttons with number boxes, and
 * two status strips. The constructor's Build steps create the child widgets and, as they go,
 * record section frames, captions and readout bezels. PaintBackdrop draws all of these once into a
 * cached pixmap, which paintEvent reuses until a resize clears it. Each fader column keeps
 * callbacks that turn a fader position into readout digits or balloon text, and OnWindowMessage
 * runs them when a fader reports hover, tracking or a change.
 */
#include "gallery/gallery_window.h"

#include "panels/main_panel_controls.h"
#include "platform/color_ref.h"
#include "platform/fonts.h"
#include "platform/raster.h"
#include "widgets/color_edit.h"
#include "widgets/dib_image.h"
#include "widgets/fader_ctrl.h"
#include "widgets/font_label.h"
#include "widgets/image_button.h"
#include "widgets/number_edit.h"
#include "widgets/segment_display.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace melvaro::gallery {

namespace pf = platform;

namespace {

constexpr QSize kWindowSize(1100, 800);

// Segment colours of the panels (COLORREF): yellow on the main panel, cyan on the effect panel.
constexpr pf::ColorRef kYellow = 0x00FFFF;
constexpr pf::ColorRef kCyan = 0xFFFF00;

QFont CaptionFont(int pixels, bool bold = false) {
    // The pixel size is passed negated. A bold caption asks for weight 700, any other for 400.
    QFont font = pf::MakeFont({QStringLiteral("宋体"), -pixels, bold ? 700 : 400});
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont SmallFont() {
    QFont font = pf::MakeFont({QStringLiteral("Arial"), -10});
    // Letters are spread to 108% of their normal spacing, so the tiny 10-pixel captions stay
    // legible.
    font.setLetterSpacing(QFont::PercentageSpacing, 108);
    return font;
}

// Engraved lettering: a dark cut under light text.
void Engrave(QPainter& p, const QRect& rect, int flags, const QString& text, const QColor& colour) {
    p.setPen(QColor(0x08, 0x09, 0x0b));
    // The dark copy is drawn first, one pixel lower, so the light text drawn next covers all of it
    // except a thin line below each stroke.
    p.drawText(rect.translated(0, 1), flags, text);
    p.setPen(colour);
    p.drawText(rect, flags, text);
}

void Screw(QPainter& p, QPointF centre) {
    // The gradient's centre sits 1.2 pixels up and left of the head's centre, so the highlight
    // falls on the upper left of the 4-pixel-radius head.
    QRadialGradient g(centre - QPointF(1.2, 1.2), 5);
    g.setColorAt(0, QColor(0xe4, 0xe6, 0xe9));
    g.setColorAt(1, QColor(0x5d, 0x61, 0x67));
    p.setPen(QPen(QColor(0x0c, 0x0d, 0x0f), 1));
    p.setBrush(g);
    p.drawEllipse(centre, 4, 4);
    p.setPen(QPen(QColor(0x2a, 0x2c, 0x30), 1.2));
    // The slot is a short diagonal across the head, 5.2 by 3 pixels from end to end.
    p.drawLine(centre + QPointF(-2.6, 1.5), centre + QPointF(2.6, -1.5));
}

// A balloon as the tip shows it, inside the gallery's picture.
class BalloonPreview : public QWidget {
public:
    BalloonPreview(QWidget* parent, const QString& text) : QWidget(parent), text_(text) {
        setFont(pf::DefaultGuiFont());
        // The widget takes the balloon's window size for this text in the default GUI font.
        // PointAt measures the same font and text, so size and placement always agree.
        resize(BalloonShapeForText(MeasureBalloonText(font(), text)).WindowSize());
        // Mouse events pass through the balloon, so it never blocks the fader it points at.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Places the balloon so that its tail touches the point (in the parent).
    void PointAt(QPoint anchor) {
        // Only moves the widget: its size stays as the constructor set it.
        move(BalloonShapeForText(MeasureBalloonText(font(), text_)).TopLeftFor(anchor));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        CBalloonTip::PaintBalloon(painter, font(), text_);
    }

private:
    QString text_;
};

// The status strip as the view shows it: its picture centred behind three fields.
class StripPreview : public QWidget {
public:
    explicit StripPreview(QWidget* parent) : QWidget(parent) {
        // The same 1024 x 53 size as the fallback picture, so the fallback fills the widget
        // exactly.
        resize(1024, 53);
        // When bitmap resource 144 does not load, a plain picture in the strip colour takes its
        // place, so the labels on it still show.
        if (!background_.LoadBitmapResource(144))
            background_.CreateFromBitmap(FallbackStrip());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Centres the picture: a picture larger than the widget gets negative offsets and is cut
        // equally on both sides.
        background_.Draw(painter, (width() - background_.GetWidth()) / 2,
                         (height() - background_.GetHeight()) / 2);
    }

private:
    static QImage FallbackStrip() {
        QImage image(1024, 53, QImage::Format_RGB32);
        image.fill(QColor(16, 24, 24));
        return image;
    }
    CDibImage background_;
};

// Everything one gallery fader column needs. track and thumb are image ids, and left to bottom are
// the fader's margins. readout chooses which formula turns a position into digits, and reading
// chooses whether the fader gets balloon text.
struct FaderFacts {
    int id;
    const char* name;
    int maximum;
    unsigned track, thumb;
    int left, top, right, bottom;
    int value;
    bool switchedOn;
    enum Readout { None, MainPanel, EffectLevel, EffectTone } readout;
    enum Reading { NoReading, MainPanelReading } reading;
};

// The effect panel's fader set-ups (the main panel's come from its control table).
constexpr FaderFacts kEffectFaders[] = {
    {1077, "回声音量", 99, 193, 194, 6, 4, 5, 3, 35, true, FaderFacts::EffectLevel,
     FaderFacts::NoReading},
    {1082, "效果 高音", 48, 193, 194, 6, 4, 5, 3, 18, true, FaderFacts::EffectTone,
     FaderFacts::NoReading},
};

// One of every set-up of the main panel, each at another value.
struct MainSample {
    int id;
    int value;
    bool switchedOn;
};
// Nine main panel samples. With the two effect faders they make eleven columns: at a pitch of 96
// the last centre is at 1030, inside the 1060-wide section.
constexpr MainSample kMainFaders[] = {
    {1015, 6, true},  {1008, 12, true}, {1016, 30, true}, {1024, 62, true}, {1006, 19, false},
    {1012, 16, true}, {1026, 3, true},  {1027, 20, true}, {1001, 45, true},
};

// A main panel fader as the gallery shows it, from its row of the panel's table.
FaderFacts FromRow(const MainSample& sample) {
    // Each id in kMainFaders must name a row of the panel's table, since the row found is used
    // directly.
    const panel::FaderRow& row = *panel::FindFader(sample.id);
    FaderFacts facts{};
    facts.id = row.id;
    facts.name = row.caption.data();
    facts.maximum = panel::FaderMaximum(row);
    facts.track = static_cast<unsigned>(row.track);
    facts.thumb = static_cast<unsigned>(row.thumb);
    facts.left = row.margins.left;
    facts.top = row.margins.top;
    facts.right = row.margins.right;
    facts.bottom = row.margins.bottom;
    facts.value = sample.value;
    facts.switchedOn = sample.switchedOn;
    // Any nonzero readout in the table row gives the main panel readout. A row with a balloon
    // gives balloon text.
    facts.readout = row.readout != 0 ? FaderFacts::MainPanel : FaderFacts::None;
    facts.reading = row.balloon ? FaderFacts::MainPanelReading : FaderFacts::NoReading;
    return facts;
}

std::vector<FaderFacts> AllFaders() {
    std::vector<FaderFacts> faders;
    for (const MainSample& sample : kMainFaders)
        faders.push_back(FromRow(sample));
    // Effect faders go after the main panel's, so their columns take the right-hand positions.
    faders.insert(faders.end(), std::begin(kEffectFaders), std::end(kEffectFaders));
    return faders;
}
// This fader gets the FOCUS caption, becomes the showcase fader and, when it has a reading, gets
// the balloon preview.
constexpr int kShowcaseFader = 1027;

} // namespace

GalleryWindow::GalleryWindow(QWidget* parent) : MessageWindow(parent) {
    setWindowTitle(QStringLiteral("Melvaro 控件样本"));
    setFixedSize(kWindowSize);
    setMouseTracking(true);
    // Each Build step records sections, captions and bezels before the first paint. PaintBackdrop
    // reads them only when it rebuilds the cached backdrop.
    BuildFaders();
    BuildReadouts();
    BuildButtons();
    BuildStatusStrips();
    tip_.CreateTip(this);
    // The tip filters events for the whole application; the destructor removes this filter again.
    qApp->installEventFilter(&tip_);
}

GalleryWindow::~GalleryWindow() {
    qApp->removeEventFilter(&tip_);
}

void GalleryWindow::AddSection(const QRect& rect, const QString& title) {
    sections_.emplace_back(rect, title);
}

void GalleryWindow::AddCaption(const QRect& rect, const QString& text, bool small) {
    captions_.push_back({rect, text, small});
}

void GalleryWindow::BuildFaders() {
    const QRect section(20, 56, 1060, 320);
    AddSection(section, QStringLiteral("推子  ·  FADERS"));
    constexpr int kPitch = 96;
    const int readoutTop = section.top() + 44;
    const int faderTop = section.top() + 78;
    const std::vector<FaderFacts> faders = AllFaders();
    for (std::size_t i = 0; i < faders.size(); ++i) {
        const FaderFacts& facts = faders[i];
        // Column centres step 96 apart from the section's left edge: column 0 is at 20 + 2 + 48 =
        // 70, and column 10 is at 70 + 960 = 1030.
        const int centre = section.left() + 2 + kPitch / 2 + static_cast<int>(i) * kPitch;
        Column column;
        column.id = facts.id;
        column.fader = new CFaderCtrl(this);
        pf::SetControlId(column.fader, facts.id);
        column.fader->SetRange(0, facts.maximum, false);
        column.fader->SetTrackImages(facts.track, 0, false, pf::kPickPixelColour, 0, 0);
        column.fader->SetThumbImages(facts.thumb, 0, false, pf::kPickPixelColour, 0, 0);
        column.fader->SetMargins(facts.left, facts.top, facts.right, facts.bottom);
        column.fader->SetVertical(true);
        column.fader->SetPos(facts.value);
        column.fader->SetEnabled(facts.switchedOn);
        const QSize size = column.fader->size();
        column.fader->move(centre - size.width() / 2, faderTop);

        const bool effect =
            facts.readout == FaderFacts::EffectLevel || facts.readout == FaderFacts::EffectTone;
        // A readout is created only for faders that have one. Every show callback below is set
        // only in that case, so column.readout is never used while it is null.
        if (facts.readout != FaderFacts::None) {
            column.readout = new CSegmentDisplay(this);
            // Main panel readouts are 29 x 9 dialog units, the effect panel's 30 x 11.
            const QSize box = effect ? QSize(60, 22) : QSize(58, 18);
            column.readout->setGeometry(QRect(QPoint(centre - box.width() / 2, readoutTop), box));
            column.readout->SetDisplayColors(effect ? kCyan : kYellow, 0);
            // The readout's rectangle is kept so that the backdrop can cut a bezel around it.
            bezels_.push_back(column.readout->geometry());
        }
        // The effect faders never use this row: they take only the Effect readout cases and
        // NoReading.
        const panel::FaderRow* row = panel::FindFader(facts.id);
        switch (facts.readout) {
        case FaderFacts::MainPanel:
            column.readout->SetFormat(QString::fromUtf8(row->format.data()));
            column.show = [row](CSegmentDisplay& r, int v) {
                r.SetLimits(panel::DisplayMinimum(*row), panel::DisplayMaximum(*row));
                // Shows the byte for position v, less the zero of the row's field, within the
                // row's display limits.
                r.SetNumber(panel::ByteFromPosition(*row, v) - FactsOf(row->field).zero);
            };
            break;
        case FaderFacts::EffectLevel:
            column.readout->SetFormat(QStringLiteral("%4d"));
            column.show = [](CSegmentDisplay& r, int v) {
                r.SetLimits(0, 99);
                // The level runs backwards: the default position 35 shows 99 - 35 = 64, and
                // position 0 shows 99.
                r.SetNumber(99 - v);
            };
            break;
        case FaderFacts::EffectTone:
            column.readout->SetFormat(QStringLiteral("%.1f"));
            column.show = [](CSegmentDisplay& r, int v) {
                r.SetLimits(-12, 12);
                // Each step is half a unit: position 0 shows 12.0, the default 18 shows (48 - 18)
                // * 0.5 - 12 = 3.0, and position 48 shows -12.0.
                r.SetValueFloat((48 - v) * 0.5f - 12.0f, false);
            };
            break;
        case FaderFacts::None:
            break;
        }
        if (facts.reading == FaderFacts::MainPanelReading)
            column.reading = [row](int v) {
                return QString::fromStdString(
                    panel::DisplayText(*row, panel::ByteFromPosition(*row, v)));
            };
        // The readout shows the sample's value at once, before the fader sends any message.
        if (column.show)
            column.show(*column.readout, facts.value);

        const int captionTop = faderTop + 182;
        AddCaption(QRect(centre - kPitch / 2, captionTop, kPitch, 18),
                   QString::fromUtf8(facts.name));
        QString detail = QStringLiteral("%1  0–%2").arg(facts.id).arg(facts.maximum);
        // A switched-off fader is captioned OFF even if it is the showcase fader; otherwise the
        // showcase fader says FOCUS in place of its range.
        if (!facts.switchedOn)
            detail = QStringLiteral("%1  OFF").arg(facts.id);
        else if (facts.id == kShowcaseFader)
            detail = QStringLiteral("%1  FOCUS").arg(facts.id);
        AddCaption(QRect(centre - kPitch / 2, captionTop + 18, kPitch, 14), detail, true);

        if (facts.id == kShowcaseFader)
            showcase_ = column.fader;
        if (column.reading && facts.id == kShowcaseFader) {
            auto* balloon = new BalloonPreview(this, column.reading(facts.value));
            // The anchor is 6 pixels right of the fader's left margin, at the thumb's current
            // pixel height.
            const QPoint thumbCentre(column.fader->x() + facts.left + 6,
                                     column.fader->y() + column.fader->ThumbPixel());
            balloon->PointAt(thumbCentre);
        }
        // The column is moved into columns_, taking its callbacks with it; OnWindowMessage finds
        // it there by id.
        columns_.push_back(std::move(column));
    }
}

void GalleryWindow::BuildReadouts() {
    const QRect section(20, 392, 600, 200);
    AddSection(section, QStringLiteral("数码显示  ·  READOUTS"));
    struct Sample {
        const char* format;
        pf::ColorRef colour;
        float minimum, maximum;
        double value;
        bool fraction;
        const char* note;
    };
    // For each sample, note is the caption under it, usually its format string. The quotes make
    // the leading space of " %3d" visible. A sample with no format shows its note itself as text.
    const Sample samples[] = {
        {"%.3d", 0x64FF64, 0, 100, 5, false, "%.3d"},
        {"%.3d", 0x64FF64, -12, 12, -5, false, "%.3d"},
        {" %3d", kYellow, -12, 12, -12, false, "\" %3d\""},
        {" %3d", kYellow, -12, 12, 0, false, "\" %3d\""},
        {"%4d", kYellow, -99, 0, -99, false, "%4d"},
        {"%4d", kCyan, 0, 99, 99, false, "%4d"},
        {"%.1f", kCyan, -12, 12, -12.0, true, "%.1f"},
        {"%.1f", kCyan, -12, 12, 0.5, true, "%.1f"},
        {nullptr, kYellow, 0, 0, 0, false, "12:34"},
    };
    const int columns = 5;
    for (int i = 0; i < static_cast<int>(std::size(samples)); ++i) {
        const Sample& s = samples[i];
        // Five per row, 116 apart: sample 7 is at cx = 20 + 60 + 2 * 116 = 312 and top = 392 + 52
        // + 72 = 516.
        const int cx = section.left() + 60 + (i % columns) * 116;
        const int top = section.top() + 52 + (i / columns) * 72;
        auto* readout = new CSegmentDisplay(this);
        // Cyan samples use the effect panel's larger box, as the effect faders do.
        const bool effect = s.colour == kCyan;
        const QSize box = effect ? QSize(60, 22) : QSize(58, 18);
        readout->setGeometry(QRect(QPoint(cx - box.width() / 2, top), box));
        readout->SetDisplayColors(s.colour, 0);
        if (s.format == nullptr) {
            readout->SetText(QString::fromLatin1(s.note));
        } else {
            readout->SetFormat(QString::fromLatin1(s.format));
            readout->SetLimits(s.minimum, s.maximum);
            if (s.fraction)
                readout->SetValueFloat(static_cast<float>(s.value), false);
            else
                readout->SetNumber(static_cast<int>(s.value));
        }
        bezels_.push_back(readout->geometry());
        AddCaption(QRect(cx - 56, top + 28, 112, 14), QString::fromLatin1(s.note), true);
    }
    // A tall readout shows the shape of the digits.
    auto* large = new CSegmentDisplay(this);
    // section.right() is 619, so the 124-wide readout spans x 477 to 600, right of the sample
    // grid.
    large->setGeometry(section.right() - 142, section.top() + 112, 124, 50);
    large->SetDisplayColors(kYellow, 0);
    large->SetText(QStringLiteral("-8.8"));
    bezels_.push_back(large->geometry());
}

void GalleryWindow::BuildButtons() {
    const QRect section(640, 392, 440, 200);
    AddSection(section, QStringLiteral("按钮 · 数值框  ·  BUTTONS"));
    struct Images {
        unsigned normal, hover;
    };
    const Images images[] = {{190, 203}, {204, 205}, {206, 207}};
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 3; ++i) {
            auto* button = new CImageButton(this);
            // Both rows use ids 1076 to 1078, one per image pair.
            pf::SetControlId(button, 1076 + i);
            button->SetNotify(true);
            button->SetImages(images[i].normal, static_cast<int>(images[i].hover),
                              static_cast<int>(images[i].hover));
            button->move(section.left() + 22 + i * 84, section.top() + 38 + row * 72);
            if (row == 0) {
                button->ShowNormalImage();
                // Top row buttons are kept so that mouseMoveEvent can set them back to their
                // normal picture.
                trackedButtons_.push_back(button);
            } else {
                // The pointer over the button: it shows its hover picture.
                QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                // A synthetic move at (5, 5) inside the button, sent directly, leaves the bottom
                // row showing the hover picture. These buttons are not tracked, so nothing resets
                // them.
                QApplication::sendEvent(button, &move);
            }
        }
    }
    AddCaption(QRect(section.left() + 12, section.top() + 178, 260, 14),
               QStringLiteral("NORMAL  /  HOVER"), true);

    // The maximum-volume boxes of the main panel: yellow, Arial 16 bold.
    const QFont boxFont = pf::MakeFont({QStringLiteral("Arial"), 16, 700});
    const struct {
        const char* text;
        const char* caption;
    } boxes[] = {{"-10", "MIC 最大音量"}, {"0", "音乐 最大音量"}};
    for (int i = 0; i < 2; ++i) {
        auto* box = new CNumberEdit(this);
        box->setFont(boxFont);
        box->setFrame(false);
        box->setAlignment(Qt::AlignCenter);
        box->SetBkColor(kYellow);
        box->SetTextColor(0);
        box->setText(QString::fromLatin1(boxes[i].text));
        // The boxes sit at x 962, at y 448 and 512. Each caption is 60 pixels wider, centred on
        // its box, and 22 pixels above it.
        const QRect place(section.left() + 300 + 22, section.top() + 56 + i * 64, 74, 20);
        box->setGeometry(place);
        bezels_.push_back(place);
        AddCaption(QRect(place.left() - 30, place.top() - 22, place.width() + 60, 18),
                   QString::fromUtf8(boxes[i].caption));
    }
}

void GalleryWindow::BuildStatusStrips() {
    const QRect section(20, 608, 1060, 172);
    AddSection(section, QStringLiteral("状态栏  ·  STATUS STRIP"));
    // The same colour as the fallback strip picture, so the label and edit backgrounds blend into
    // the strip.
    const pf::ColorRef strip = pf::Rgb(16, 24, 24);
    struct State {
        const char* port;
        pf::ColorRef portColour;
        int portFlags;
        const char* message;
        int messageFlags;
        const char* file;
    };
    const State states[] = {
        {" 通讯口状态: 未打开 (脱机)", pf::Rgb(192, 192, 192), 0x40, "     文件装载成功      ",
         0x21, "打开的配置文件:  无........."},
        {"通讯口状态:  COM1 打开 (联机)", pf::Rgb(255, 255, 255), 0x41, "     应答正确", 0x41,
         "/home/ktv/演出/大厅.vpz"},
    };
    for (int i = 0; i < 2; ++i) {
        auto* view = new StripPreview(this);
        // Two strips, each 62 pixels apart, at x 38 and y 650 and 712.
        view->move(section.left() + 18, section.top() + 42 + i * 62);
        auto* port = new CFontLabel(view);
        // Child coordinates, inside the strip picture: the port field, the message field at x 378
        // and the file field at x 634.
        port->setGeometry(42, 18, 292, 20);
        port->SetBkColor(strip);
        port->SetFontAttributes(QStringLiteral("宋体"), 16, states[i].portColour,
                                states[i].portFlags);
        port->setText(QString::fromUtf8(states[i].port));
        auto* message = new CFontLabel(view);
        message->setGeometry(378, 18, 236, 20);
        message->SetBkColor(strip);
        message->SetFontAttributes(QStringLiteral("宋体"), 16, pf::Rgb(0, 255, 0),
                                   states[i].messageFlags);
        message->setText(QString::fromUtf8(states[i].message));
        auto* file = new CColorEdit(view);
        file->setGeometry(634, 18, 252, 24);
        file->setReadOnly(true);
        file->SetBkColor(strip);
        file->SetTextColor(pf::Rgb(255, 255, 255));
        file->setText(QString::fromUtf8(states[i].file));
    }
}

CFaderCtrl* GalleryWindow::Fader(int id) const {
    // Linear search over the columns in the order they were built; nullptr when no column has the
    // id.
    for (const Column& column : columns_)
        if (column.id == id)
            return column.fader;
    return nullptr;
}

CFaderCtrl* GalleryWindow::ShowcaseFader() const {
    // Set in BuildFaders to the fader whose id is kShowcaseFader; null if no column has that id.
    return showcase_;
}

pf::MsgResult GalleryWindow::OnWindowMessage(const pf::WindowMessage& message) {
    // Fader messages carry the sending control's id in wParam, set through pf::SetControlId.
    const int id = static_cast<int>(message.wParam);
    for (Column& column : columns_) {
        if (column.id != id)
            continue;
        if (message.message == pf::WM_FADER_HOVER) {
            // As on the panels: the fader under the pointer takes the keys and the wheel.
            column.fader->setFocus(Qt::MouseFocusReason);
            // Balloon text is worked out from the fader's current position each time the pointer
            // arrives, so it always matches the thumb.
            if (column.reading)
                tip_.ShowTip(column.reading(column.fader->GetPos()));
        } else if ((message.message == pf::WM_FADER_TRACKING ||
                    message.message == pf::WM_FADER_CHANGED) &&
                   column.show) {
            // show exists only where a readout was created, so the dereference always has a
            // target.
            column.show(*column.readout, column.fader->GetPos());
        }
    }
    // Every message returns 0, whether or not a column handled it.
    return 0;
}

void GalleryWindow::mouseMoveEvent(QMouseEvent* event) {
    // The window tracks the mouse, so any pointer move over the window's own area sets the top row
    // buttons back to their normal picture.
    for (CImageButton* button : trackedButtons_)
        button->ShowNormalImage();
    MessageWindow::mouseMoveEvent(event);
}

void GalleryWindow::resizeEvent(QResizeEvent* event) {
    // Dropping the cached backdrop makes the next paintEvent rebuild it at the new size.
    backdrop_ = QPixmap();
    MessageWindow::resizeEvent(event);
}

void GalleryWindow::PaintBackdrop() {
    QImage image(size(), QImage::Format_RGB32);
    QPainter p(&image);
    // Anodised aluminium: a dark gradient with a fine brushed grain.
    QLinearGradient base(0, 0, 0, height());
    base.setColorAt(0, QColor(0x30, 0x33, 0x39));
    base.setColorAt(1, QColor(0x1b, 0x1d, 0x21));
    p.fillRect(image.rect(), base);
    // A fixed seed with this linear congruential step gives the same grain on every rebuild and
    // every run.
    std::uint32_t seed = 0x9E3779B9u; // the same grain on every run
    for (int y = 0; y < height(); ++y) {
        seed = seed * 1664525u + 1013904223u;
        // Alpha 0 to 8 for light lines. A dark line, chosen by bit 8 of the seed, uses 4 to 12 so
        // it stays a little stronger.
        const int alpha = static_cast<int>((seed >> 24) % 9);
        p.setPen(QColor(255, 255, 255, alpha));
        if ((seed >> 8) & 1)
            p.setPen(QColor(0, 0, 0, alpha + 4));
        p.drawLine(0, y, width(), y);
    }
    p.setRenderHint(QPainter::Antialiasing);

    // Header: name plate and a thin amber accent, as on the front of the unit.
    p.setFont(pf::MakeFont({QStringLiteral("Arial"), -22, 700}));
    QFont name = p.font();
    name.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(name);
    Engrave(p, QRect(28, 12, 400, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("MELVARO"),
            QColor(0xe6, 0xe8, 0xeb));
    p.setFont(CaptionFont(14));
    Engrave(p, QRect(600, 12, 472, 32), Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("控件样本  ·  WIDGET GALLERY"), QColor(0xa9, 0xae, 0xb5));
    p.fillRect(QRect(28, 46, 60, 2), QColor(0xff, 0x96, 0x14));

    for (const auto& [rect, title] : sections_) {
        QPainterPath path;
        // The half-pixel inset puts the antialiased 1.6-pixel frame on pixel centres, inside the
        // section rectangle.
        path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        p.fillPath(path, QColor(0x16, 0x18, 0x1b, 150));
        // A brushed-silver frame: light at the top edge, darker below.
        QLinearGradient frame(0, rect.top(), 0, rect.bottom());
        frame.setColorAt(0, QColor(0xcf, 0xd3, 0xd9));
        frame.setColorAt(0.15, QColor(0x8d, 0x93, 0x9b));
        frame.setColorAt(1, QColor(0x4d, 0x52, 0x59));
        p.setPen(QPen(QBrush(frame), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(QPen(QColor(0, 0, 0, 160), 1));
        p.drawRoundedRect(QRectF(rect).adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
        p.setFont(CaptionFont(13, true));
        Engrave(p, QRect(rect.left() + 22, rect.top() + 8, rect.width() - 44, 20),
                Qt::AlignLeft | Qt::AlignVCenter, title, QColor(0xd4, 0xd8, 0xde));
        p.fillRect(QRect(rect.left() + 22, rect.top() + 30, rect.width() - 44, 1),
                   QColor(0, 0, 0, 110));
        p.fillRect(QRect(rect.left() + 22, rect.top() + 31, rect.width() - 44, 1),
                   QColor(255, 255, 255, 22));
        // A screw sits 10 pixels in from each corner. right() and bottom() lie one pixel inside
        // the edge, hence 9 on those sides.
        for (QPointF corner : {QPointF(rect.left() + 10, rect.top() + 10),
                               QPointF(rect.right() - 9, rect.top() + 10),
                               QPointF(rect.left() + 10, rect.bottom() - 9),
                               QPointF(rect.right() - 9, rect.bottom() - 9)})
            Screw(p, corner);
    }

    // Readout windows: a dark bezel cut into the panel.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const QRect& bezel : bezels_) {
        // The bezel reaches 4 pixels above and left of the readout and 3 below and right. The
        // light lines drawn one pixel beyond it finish the recess.
        const QRect outer = bezel.adjusted(-4, -4, 3, 3);
        p.fillRect(outer, QColor(0x05, 0x05, 0x06));
        p.setPen(QColor(0x00, 0x00, 0x00));
        p.drawLine(outer.topLeft(), outer.topRight());
        p.drawLine(outer.topLeft(), outer.bottomLeft());
        p.setPen(QColor(0x6a, 0x70, 0x78));
        // Black top and left edges with a light bottom and right edge make the window look cut
        // into the panel.
        p.drawLine(outer.bottomLeft() + QPoint(0, 1), outer.bottomRight() + QPoint(1, 1));
        p.drawLine(outer.topRight() + QPoint(1, 0), outer.bottomRight() + QPoint(1, 1));
    }

    for (const Caption& c : captions_) {
        if (c.small) {
            p.setFont(SmallFont());
            Engrave(p, c.rect, Qt::AlignCenter, c.text, QColor(0x86, 0x8c, 0x94));
        } else {
            p.setFont(CaptionFont(13));
            Engrave(p, c.rect, Qt::AlignCenter, c.text, QColor(0xdc, 0xdf, 0xe4));
        }
    }
    p.end();
    backdrop_ = QPixmap::fromImage(image);
}

void GalleryWindow::paintEvent(QPaintEvent*) {
    // The backdrop is rebuilt only when the cache is empty or the size has changed. Sections,
    // captions or bezels added after the first paint appear only after a resize.
    if (backdrop_.isNull() || backdrop_.size() != size())
        PaintBackdrop();
    QPainter painter(this);
    painter.drawPixmap(0, 0, backdrop_);
}

} // namespace melvaro::gallery
