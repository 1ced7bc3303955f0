/*
 * Builds the status strip from its dialog template and fills its three fields: the port state, the
 * last message in green or red, and the current file. Beyond the template, it places a cover and
 * two count labels over the strip's logo area, shown only while ShowHoldings has counts above
 * zero. The getters return what the fields show, with hidden counts as empty text. paintEvent
 * draws the background picture centred over the plain window colour.
 */
#include "app/status_panel.h"

#include "app/texts.h"
#include "platform/color_ref.h"
#include "platform/control_binder.h"
#include "platform/dialog_builder.h"
#include "res/templates.h"

#include <QPainter>

#include <tuple>

namespace melvaro {

namespace pf = platform;

namespace {

// The ids under which the template declares the three fields.
constexpr int kPortFieldId = 1066;
constexpr int kMessageFieldId = 1067;
constexpr int kFileFieldId = 1068;
constexpr unsigned kBackgroundBitmap = 144;

const QString kFace = QStringLiteral("宋体");
constexpr int kFontHeight = 16;

constexpr pf::ColorRef kStripColour = pf::Rgb(16, 24, 24);
constexpr pf::ColorRef kWhite = pf::Rgb(255, 255, 255);
constexpr pf::ColorRef kSilver = pf::Rgb(192, 192, 192);
constexpr pf::ColorRef kGood = pf::Rgb(0, 255, 0);
constexpr pf::ColorRef kBad = pf::Rgb(255, 0, 0);
constexpr pf::ColorRef kAmber = pf::Rgb(255, 176, 0);
constexpr int kHoldingsFontHeight = 14;

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

CStatusPanel::CStatusPanel(QWidget* parent, const QString& currentFilePath)
    : MessageWindow<QWidget>(parent) {
    // The binder has to hold every field before CreateDialogControls, which fills the bound
    // members from the template.
    pf::ControlBinder binder;
    binder.Attach(kFileFieldId, fileField_);
    binder.Attach(kMessageFieldId, messageField_);
    binder.Attach(kPortFieldId, portField_);
    pf::CreateDialogControls(*this, res::StatusPanelTemplate(), binder);

    background_.LoadBitmapResource(kBackgroundBitmap);

    portField_.SetBkColor(kStripColour);
    portField_.SetFontAttributes(kFace, kFontHeight, kSilver, CFontLabel::kLeft);
    portField_.setText(Text(texts::kPortClosedAtStart));

    messageField_.SetBkColor(kStripColour);
    messageField_.SetFontAttributes(kFace, kFontHeight, kGood,
                                    CFontLabel::kBold | CFontLabel::kCentred);
    messageField_.setText(QString());

    fileField_.SetColours(kWhite, kStripColour);
    // An empty path shows the no-file text instead.
    ShowFile(currentFilePath.isEmpty() ? Text(texts::kNoFile) : currentFilePath);

    // Beyond the template's fields: between the file field's end and the
    // strip's, in dialog units 446..509, where the strip's picture has its
    // logo. Half a logo under a count reads as a fault, so the cover hides
    // all of it while a count shows.
    holdingsCover_.setParent(this);
    holdingsCover_.setGeometry(pf::DialogUnitsToPixels(446, 2, 63, 20));
    holdingsCover_.SetBkColor(kStripColour);
    holdingsCover_.hide();
    // Both count labels share the strip colour and font height; unstored is amber and unconfirmed
    // red. They stay hidden until a count arrives.
    for (auto [label, colour] :
         {std::tuple{&unstoredField_, kAmber}, std::tuple{&unconfirmedField_, kBad}}) {
        label->setParent(this);
        label->SetBkColor(kStripColour);
        label->SetFontAttributes(kFace, kHoldingsFontHeight, colour,
                                 CFontLabel::kBold | CFontLabel::kLeft);
        label->hide();
    }

    show();
}

void CStatusPanel::ShowPortOnline(int portNumber) {
    // Colour, background and bold are set anew each time because ShowPortOffline changes the
    // colour.
    portField_.setText(Text(texts::kPortOpenPrefix) + QString::number(portNumber) +
                       Text(texts::kPortOpenSuffix));
    portField_.SetBkColor(kStripColour);
    portField_.SetFontAttributes(kFace, kFontHeight, kWhite, CFontLabel::kBold | CFontLabel::kLeft);
    portField_.update();
}

void CStatusPanel::ShowRoomOnline(const QString& title) {
    portField_.setText(Text(texts::kRoomOpenPrefix) + title + Text(texts::kPortOpenSuffix));
    portField_.SetBkColor(kStripColour);
    portField_.SetFontAttributes(kFace, kFontHeight, kWhite, CFontLabel::kBold | CFontLabel::kLeft);
    portField_.update();
}

void CStatusPanel::ShowPortOffline() {
    // Bold, once set by the online text, stays: the label never clears a style bit.
    portField_.SetFontAttributes(kFace, kFontHeight, kSilver, 0);
    portField_.setText(Text(texts::kPortClosed));
    portField_.update();
}

void CStatusPanel::ShowMessage(const QString& text, bool good) {
    // The constructor's centred alignment is replaced by left alignment on the first message.
    messageField_.SetFontAttributes(kFace, kFontHeight, good ? kGood : kBad,
                                    CFontLabel::kBold | CFontLabel::kLeft);
    messageField_.setText(text);
    messageField_.update();
}

void CStatusPanel::ShowFile(const QString& text) {
    fileField_.setText(text);
    // A path longer than the box shows from its beginning; the tool tip holds
    // the whole of it.
    fileField_.setCursorPosition(0);
    fileField_.setToolTip(text);
}

void CStatusPanel::ShowHoldings(int unconfirmed, int unstored) {
    // With one count, its label sits at row 7, centred in the cover's 20 units. With both,
    // unstored takes row 2 and unconfirmed row 12. For example, ShowHoldings(3, 0) shows the cover
    // and the unconfirmed label at row 7, and hides the unstored label with empty text.
    const bool both = unconfirmed > 0 && unstored > 0;
    holdingsCover_.setVisible(unconfirmed > 0 || unstored > 0);
    for (auto [label, count, text, row] :
         {std::tuple{&unstoredField_, unstored, texts::kUnstored, 2},
          std::tuple{&unconfirmedField_, unconfirmed, texts::kUnconfirmed, 12}}) {
        label->setGeometry(pf::DialogUnitsToPixels(446, both ? row : 7, 63, 10));
        // arg puts the count into the text's placeholder; a zero count leaves the label empty.
        label->setText(count > 0 ? Text(text).arg(count) : QString());
        label->setVisible(count > 0);
    }
}

QString CStatusPanel::UnstoredText() const {
    // A hidden label reads as showing nothing.
    return unstoredField_.isHidden() ? QString() : unstoredField_.text();
}

QString CStatusPanel::UnconfirmedText() const {
    return unconfirmedField_.isHidden() ? QString() : unconfirmedField_.text();
}

QString CStatusPanel::PortText() const {
    return portField_.text();
}

QString CStatusPanel::MessageText() const {
    return messageField_.text();
}

QColor CStatusPanel::MessageColor() const {
    return pf::ToQColor(messageField_.GetTextColour());
}

QString CStatusPanel::FileText() const {
    return fileField_.text();
}

void CStatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The default erase first: the strip's own window colour shows wherever the
    // picture does not reach.
    painter.fillRect(rect(), palette().color(backgroundRole()));
    // Integer halving centres the picture; one wider or taller than the strip gets a negative
    // offset and is cut evenly on both sides.
    background_.Draw(painter, (width() - background_.GetWidth()) / 2,
                     (height() - background_.GetHeight()) / 2);
}

} // namespace melvaro
