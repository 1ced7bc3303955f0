/*
 * Filters key presses and mouse clicks for a numeric entry box built on CColorEdit. keyPressEvent
 * drops refused printable characters and records focus-returning keys. keyReleaseEvent hands the
 * focus to the parent only for keys recorded at press, and focusOutEvent forgets them. Mouse
 * releases with either button select all the text after the base class has handled them.
 */
#include "widgets/number_edit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace melvaro {

namespace {

bool HandsFocusBack(int key) {
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
           key == Qt::Key_Enter || key == Qt::Key_Escape;
}

} // namespace

CNumberEdit::CNumberEdit(QWidget* parent) : CColorEdit(parent) {}

bool CNumberEdit::IsRefusedCharacter(char32_t c) {
    // Characters outside printable ASCII, such as space and control characters, are never refused;
    // for example 'a' (0x61) is refused and '7' is not.
    if (c < 0x21 || c > 0x7E)
        return false;
    return c != U'-' && (c < U'0' || c > U'9');
}

void CNumberEdit::keyPressEvent(QKeyEvent* event) {
    if (HandsFocusBack(event->key()))
        pressedHere_.insert(event->key());
    const QString text = event->text();
    if (text.size() == 1 && IsRefusedCharacter(text.at(0).unicode()) &&
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
        event->accept();
        return;
    }
    CColorEdit::keyPressEvent(event);
}

void CNumberEdit::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    if (HandsFocusBack(key)) {
        event->accept();
        // Auto-repeated releases are ignored, so holding Enter hands the focus back only once, on
        // the real release.
        if (pressedHere_.erase(key) != 0 && !event->isAutoRepeat() && parentWidget() != nullptr)
            parentWidget()->setFocus(Qt::OtherFocusReason);
        return;
    }
    CColorEdit::keyReleaseEvent(event);
}

void CNumberEdit::focusOutEvent(QFocusEvent* event) {
    pressedHere_.clear();
    CColorEdit::focusOutEvent(event);
}

void CNumberEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        setFocus(Qt::MouseFocusReason);
    CColorEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        selectAll();
}

// The right button selects the text like the left one; a menu would take the
// press and swallow the release that selects.
void CNumberEdit::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

} // namespace melvaro
