/*
 * Paints a static's text with a font the program describes by face, height, colour and style
 * flags. SetFontAttributes stores the face, height and colour, then hands the flags to
 * SetStyleFlags, which rebuilds the cached font. CurrentFont returns that cached font, or builds
 * one from the fields when none exists. paintEvent fills the background and draws the wrapped text
 * with that font.
 */
#include "widgets/font_label.h"

#include "platform/fonts.h"

#include <QPainter>

namespace melvaro {

namespace pf = platform;

CFontLabel::CFontLabel(QWidget* parent) : StaticControl(parent) {
    SetNotify(true);
}

void CFontLabel::ApplyTemplateStyles(const pf::DialogItem& item) {
    StaticControl::ApplyTemplateStyles(item);
    // Called after the base so that the template's styles cannot switch click notification off.
    SetNotify(true);
}

void CFontLabel::SetFontAttributes(const QString& face, int height, pf::ColorRef textColour,
                                   int styleFlags) {
    faceName_ = face;
    height_ = height;
    textColour_ = textColour;
    SetStyleFlags(styleFlags);
}

// Style bits only ever set attributes, but the alignment is chosen afresh on each call: kCentred
// wins over kRight (0xA0 gives Centred), and any other value, kLeft included, gives Left.
void CFontLabel::SetStyleFlags(int flags) {
    if ((flags & kBold) != 0)
        bold_ = true;
    if ((flags & kItalic) != 0)
        italic_ = true;
    if ((flags & kUnderline) != 0)
        underline_ = true;
    if ((flags & kStrikeOut) != 0)
        strikeOut_ = true;
    if ((flags & kAntialiased) != 0)
        antialiased_ = true;
    if ((flags & kCentred) != 0)
        alignment_ = Alignment::Centred;
    else if ((flags & kRight) != 0)
        alignment_ = Alignment::Right;
    else
        alignment_ = Alignment::Left;
    // Made (and measured) now, so that painting never measures.
    font_.reset();
    // The cache is emptied first; otherwise CurrentFont would return the old font unchanged.
    font_ = CurrentFont();
}

void CFontLabel::SetBkColor(pf::ColorRef colour) {
    hasBackground_ = true;
    backgroundColour_ = colour;
}

QFont CFontLabel::CurrentFont() const {
    if (font_)
        return *font_;
    pf::LogicalFont logical;
    logical.face = faceName_;
    logical.height = height_;
    // A bold label is built with weight 900 and any other with weight 400.
    logical.weight = bold_ ? 900 : 400;
    logical.italic = italic_;
    logical.underline = underline_;
    logical.strikeOut = strikeOut_;
    logical.antialiased = antialiased_;
    font_ = pf::MakeFont(logical);
    return *font_;
}

void CFontLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = rect();
    // Until SetBkColor is called, the palette's Button colour is used as the background.
    painter.fillRect(client, hasBackground_ ? pf::ToQColor(backgroundColour_)
                                            : palette().color(QPalette::Button));
    painter.setPen(pf::ToQColor(textColour_));
    painter.setFont(CurrentFont());
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (alignment_ == Alignment::Centred)
        horizontal = Qt::AlignHCenter;
    else if (alignment_ == Alignment::Right)
        horizontal = Qt::AlignRight;
    // Words wrap inside the control; an ampersand is drawn as it stands.
    painter.drawText(client, static_cast<int>(horizontal | Qt::AlignTop | Qt::TextWordWrap),
                     text());
}

} // namespace melvaro
