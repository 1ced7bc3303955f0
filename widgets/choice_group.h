#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <span>
#include <vector>

namespace melvaro {

// One keyboard stop for a group of choices made of pictures (or of buttons
// that stay pressed): the output pictures, the rooms, a switch shown as two
// pictures at one place. The pictures keep taking the mouse; the group lies
// over them, lets the mouse through, takes the focus and draws the focus ring
// around the choice the keyboard is on. The arrows walk the choices; Space,
// and Enter unless the dialog keeps Enter for itself, act on the choice
// exactly as a click on what is shown there does.
//
// For a screen reader the group is the one object of its pictures: a group of
// radio buttons, or for a single control a check box (a switch) or a push
// button. The
// pictures themselves (the lit copy too) are no objects of their own.
class CChoiceGroup : public QWidget {
    Q_OBJECT

public:
    enum class Kind : std::uint8_t {
        Radio,  // one of many
        Toggle, // one control with an off and an on look
        Push,   // one control that acts
    };

    // One look of a choice. A button says itself whether it is checked; a
    // picture shows the choice chosen (a lit picture) or not. Where several
    // looks of one choice are shown at once, the first one listed lies on top.
    struct Face {
        QWidget* widget;
        bool checked = false;
    };

    CChoiceGroup(QWidget* parent, Kind kind, const QString& name);
    ~CChoiceGroup() override;

    // Choices are walked in the order they are added. The looks keep the mouse
    // but give the keyboard to the group.
    void AddChoice(const QString& name, std::vector<Face> faces);
    // Arrows choose as they move, as radio buttons that stay pressed do;
    // otherwise they move the ring only, and Space or Enter choose.
    void SetArrowsAct(bool act) { arrowsAct_ = act; }
    void SetEnterActs(bool act) { enterActs_ = act; }

    Kind GetKind() const { return kind_; }
    int Count() const { return static_cast<int>(choices_.size()); }
    QString ChoiceName(int index) const;
    bool IsChecked(int index) const;
    // Some look of the choice is shown.
    bool IsShown(int index) const;
    int Current() const { return current_; }
    void SetCurrent(int index);
    // The keyboard goes to the chosen choice, where there is one; tabbing into
    // a group of radio buttons does the same.
    void GoToChecked();
    // What a click on the look shown there does; nothing where that look takes
    // no click (a lit picture).
    void Act(int index);
    // The place of a choice in the group's coordinates.
    QRect ChoiceRect(int index) const;

    // The group a picture or button belongs to, or null.
    static CChoiceGroup* GroupOf(const QWidget* face);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Choice {
        QString name;
        std::vector<Face> faces;
    };

    QWidget* ShownFace(int index) const;
    void MoveBy(int delta);
    void MoveTo(int index);
    void Relayout();
    void NotifyFocus();
    void NotifyStates();

    Kind kind_;
    std::vector<Choice> choices_;
    std::vector<QPointer<QWidget>> faceWidgets_;
    int current_ = 0;
    bool arrowsAct_ = false;
    bool enterActs_ = true;
};

// Chains the tab stops of a dialog in the order given (its template's): a
// picture or button of a choice group stands for its group, which is one stop.
void OrderTabStops(std::span<QWidget* const> controls);

} // namespace melvaro
