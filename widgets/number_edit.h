#pragma once

#include "widgets/color_edit.h"

#include <set>

namespace melvaro {

// The entry box for a small signed whole number: it refuses letters and
// punctuation as they are typed (digits, the minus sign, space and control keys
// pass), selects its whole text when clicked with either button (it has no
// context menu), and hands the focus back to its window on Enter or Esc, which
// makes the window take the value.
class CNumberEdit : public CColorEdit {
    Q_OBJECT

public:
    explicit CNumberEdit(QWidget* parent = nullptr);

    // Printable ASCII 0x21..0x7E except '-' and the digits.
    static bool IsRefusedCharacter(char32_t c);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Keys whose press came to this box; only their release hands the focus back,
    // so that the release of the Tab that brought the focus here does not.
    std::set<int> pressedHere_;
};

} // namespace melvaro
