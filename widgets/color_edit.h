#pragma once

#include "platform/color_ref.h"

#include <QLineEdit>

namespace melvaro {

// A single-line edit box that shows its text and background in colours chosen
// by the program. Until a background colour is set the box keeps the background
// its window gives it; the text is black until told otherwise.
class CColorEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CColorEdit(QWidget* parent = nullptr);

    void SetBkColor(platform::ColorRef colour);
    void SetTextColor(platform::ColorRef colour);
    // Both at once: each change of colours dresses the box anew.
    void SetColours(platform::ColorRef text, platform::ColorRef background);

    bool HasBackground() const { return hasBackground_; }
    platform::ColorRef GetBkColor() const { return backgroundColour_; }
    platform::ColorRef GetTextColor() const { return textColour_; }

protected:
    bool event(QEvent* event) override;

private:
    void ApplyColours();
    void SetSheet();

    platform::ColorRef textColour_ = 0;
    platform::ColorRef backgroundColour_ = 0;
    bool hasBackground_ = false;
    bool sheetDue_ = false;
};

} // namespace melvaro
