#include "widgets/color_edit.h"

#include "platform/skin_magic.h"

#include <QEvent>

namespace melvaro {

namespace pf = platform;

namespace {
QString CssColour(pf::ColorRef c) {
    return pf::ToQColor(c).name(QColor::HexRgb);
}
} // namespace

CColorEdit::CColorEdit(QWidget* parent) : QLineEdit(parent) {
    ApplyColours();
}

void CColorEdit::SetBkColor(pf::ColorRef colour) {
    backgroundColour_ = colour;
    hasBackground_ = true;
    ApplyColours();
}

void CColorEdit::SetTextColor(pf::ColorRef colour) {
    textColour_ = colour;
    ApplyColours();
}

void CColorEdit::SetColours(pf::ColorRef text, pf::ColorRef background) {
    textColour_ = text;
    backgroundColour_ = background;
    hasBackground_ = true;
    ApplyColours();
}

// A box not yet polished takes its colours when it is: the colours set while
// a window is built then cost one sheet, not one per change.
void CColorEdit::ApplyColours() {
    if (testAttribute(Qt::WA_WState_Polished))
        SetSheet();
    else
        sheetDue_ = true;
}

bool CColorEdit::event(QEvent* event) {
    if (event->type() == QEvent::Polish && sheetDue_) {
        sheetDue_ = false;
        SetSheet();
    }
    return QLineEdit::event(event);
}

void CColorEdit::SetSheet() {
    // A style sheet of the box's own, so that the skin's style sheet for edit
    // boxes in general cannot override the program's colours. With a sheet of
    // its own the box is not dressed by the skin, so it carries the skin's
    // rules for edit boxes and their tool tips, which its colours follow.
    QString sheet = platform::SkinRulesFor(*this, {QStringLiteral("QToolTip")});
    sheet += QStringLiteral("QLineEdit { color: %1;").arg(CssColour(textColour_));
    if (hasBackground_)
        sheet += QStringLiteral(" background-color: %1;").arg(CssColour(backgroundColour_));
    sheet += QStringLiteral(" }");
    setStyleSheet(sheet);
    update();
}

} // namespace melvaro
