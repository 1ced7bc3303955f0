#pragma once

#include "platform/color_ref.h"
#include "platform/static_control.h"

#include <QFont>
#include <QString>

#include <optional>

namespace melvaro {

// A text static that paints its own text with a face, height, colour, weight,
// style and alignment chosen by the program, on a solid background. The status
// strip shows the port state and the connection messages with it.
class CFontLabel : public platform::StaticControl {
    Q_OBJECT

public:
    // Style flags; 0x01 to 0x10 only ever switch their attribute on.
    static constexpr int kBold = 0x01;
    static constexpr int kItalic = 0x02;
    static constexpr int kUnderline = 0x04;
    static constexpr int kStrikeOut = 0x08;
    static constexpr int kAntialiased = 0x10;
    static constexpr int kCentred = 0x20;
    static constexpr int kLeft = 0x40;
    static constexpr int kRight = 0x80;

    enum class Alignment { Left, Centred, Right };

    explicit CFontLabel(QWidget* parent = nullptr);

    void SetFontAttributes(const QString& face, int height, platform::ColorRef textColour,
                           int styleFlags);
    void SetStyleFlags(int flags);
    void SetBkColor(platform::ColorRef colour);

    bool IsBold() const { return bold_; }
    bool IsItalic() const { return italic_; }
    bool IsUnderlined() const { return underline_; }
    bool IsStruckOut() const { return strikeOut_; }
    bool IsAntialiased() const { return antialiased_; }
    Alignment GetAlignment() const { return alignment_; }
    const QString& GetFaceName() const { return faceName_; }
    int GetFontHeight() const { return height_; }
    platform::ColorRef GetTextColour() const { return textColour_; }
    bool HasBackground() const { return hasBackground_; }

    // The font the next paint draws with, made when the attributes change
    // (the label's first paint makes it when none was ever set).
    QFont CurrentFont() const;

    // Clicks are reported to the parent whatever the template says.
    void ApplyTemplateStyles(const platform::DialogItem& item) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool bold_ = false;
    bool italic_ = false;
    bool underline_ = false;
    bool strikeOut_ = false;
    bool antialiased_ = false;
    bool hasBackground_ = false;
    Alignment alignment_ = Alignment::Left;
    QString faceName_ = QStringLiteral("MS Sans Serif");
    platform::ColorRef textColour_ = 0;
    platform::ColorRef backgroundColour_ = 0;
    int height_ = 8;
    mutable std::optional<QFont> font_;
};

} // namespace melvaro
