#pragma once

#include "platform/window_message.h"
#include "widgets/balloon_tip.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <vector>

namespace melvaro {
class CFaderCtrl;
class CImageButton;
class CSegmentDisplay;
} // namespace melvaro

namespace melvaro::gallery {

// Every control widget in its states on a dark front panel: the fader set-ups
// of the panels (one switched off, one with the focus) with their readouts, the
// readout formats, a balloon, the image buttons normal and under the pointer,
// the number boxes and the status strip labels. The controls are live: faders
// update their readouts and the output faders show their balloon on hover.
class GalleryWindow : public platform::MessageWindow<QWidget> {
    Q_OBJECT

public:
    explicit GalleryWindow(QWidget* parent = nullptr);
    ~GalleryWindow() override;

    CFaderCtrl* Fader(int id) const;
    // The fader that carries the focus in the gallery's picture.
    CFaderCtrl* ShowcaseFader() const;

protected:
    platform::MsgResult OnWindowMessage(const platform::WindowMessage& message) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Column {
        int id = 0;
        CFaderCtrl* fader = nullptr;
        CSegmentDisplay* readout = nullptr;
        std::function<void(CSegmentDisplay&, int)> show; // readout from the fader value
        std::function<QString(int)> reading;             // balloon text, if any
    };
    struct Caption {
        QRect rect;
        QString text;
        bool small;
    };

    void BuildFaders();
    void BuildReadouts();
    void BuildButtons();
    void BuildStatusStrips();
    void AddSection(const QRect& rect, const QString& title);
    void AddCaption(const QRect& rect, const QString& text, bool small = false);
    void PaintBackdrop();

    std::vector<Column> columns_;
    std::vector<std::pair<QRect, QString>> sections_;
    std::vector<QRect> bezels_;
    std::vector<Caption> captions_;
    std::vector<CImageButton*> trackedButtons_;
    CFaderCtrl* showcase_ = nullptr;
    CBalloonTip tip_;
    QPixmap backdrop_;
};

} // namespace melvaro::gallery
