/*
 * Builds one focusable overlay over a set of picture or button widgets. AddChoice records each
 * face, maps it to its group in a shared table and filters its events, and Relayout sizes the
 * overlay to cover every face plus a ring margin. Key presses move current_ among shown choices
 * and act on one by clicking the shown button or notifying the parent of a picture; paintEvent
 * draws the focus ring around the current choice. Focus and check changes go to the accessibility
 * layer, and OrderTabStops lets each group count as one tab stop.
 */
#include "widgets/choice_group.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "platform/object_table.h"
#include "platform/static_control.h"
#include "platform/window_message.h"
#include "widgets/widget_accessibility.h"

namespace melvaro {
namespace {

// The group of each face.
platform::ObjectTable<CChoiceGroup*>& Groups() {
    static auto* groups = new platform::ObjectTable<CChoiceGroup*>; // outlives every face
    return *groups;
}

// Room for the ring around the pictures.
constexpr int kRingMargin = 4;

// The ring is the lamps' orange on a dark edge, so that it stands out on the
// dark panel and on a lit picture alike.
const QColor kRingColour(0xFF, 0xA0, 0x20);
const QColor kRingEdge(0x10, 0x10, 0x10, 0xD0);

} // namespace

CChoiceGroup::CChoiceGroup(QWidget* parent, Kind kind, const QString& name)
    : QWidget(parent), kind_(kind) {
    InstallWidgetAccessibility();
    MarkChoiceHost(parent);
    setAccessibleName(name);
    // The pictures below take the mouse; the group only draws the ring.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Tab focus only: being transparent to the mouse, the group can be focused by tabbing or by
    // code.
    setFocusPolicy(Qt::TabFocus);
}

CChoiceGroup::~CChoiceGroup() {
    // The faces are watched through QPointer because they may be destroyed before the group; only
    // those still alive are unhooked and dropped from the table.
    for (const QPointer<QWidget>& face : faceWidgets_) {
        if (face) {
            face->removeEventFilter(this);
            Groups().Erase(face);
        }
    }
}

void CChoiceGroup::AddChoice(const QString& name, std::vector<Face> faces) {
    for (const Face& face : faces) {
        Groups().Set(face.widget, this);
        // Faces give up focus so that tabbing lands only on the group, and the filter lets the
        // group follow their moves, clicks and showing or hiding.
        face.widget->setFocusPolicy(Qt::NoFocus);
        face.widget->installEventFilter(this);
        faceWidgets_.emplace_back(face.widget);
    }
    choices_.push_back({name, std::move(faces)});
    // raise keeps the overlay above its faces so the ring is not painted under them.
    Relayout();
    raise();
}

CChoiceGroup* CChoiceGroup::GroupOf(const QWidget* face) {
    CChoiceGroup* const* group = Groups().Find(face);
    return group != nullptr ? *group : nullptr;
}

QString CChoiceGroup::ChoiceName(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return choices_[static_cast<std::size_t>(index)].name;
}

QWidget* CChoiceGroup::ShownFace(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    // Faces are listed top first, so the first one not hidden is the one the user sees.
    for (const Face& face : choices_[static_cast<std::size_t>(index)].faces) {
        if (!face.widget->isHidden())
            return face.widget;
    }
    return nullptr;
}

bool CChoiceGroup::IsShown(int index) const {
    return ShownFace(index) != nullptr;
}

bool CChoiceGroup::IsChecked(int index) const {
    QWidget* shown = ShownFace(index);
    if (shown == nullptr)
        return false;
    // A button reports its own state; a picture's state is the flag given with its face.
    if (auto* button = qobject_cast<QAbstractButton*>(shown))
        return button->isChecked();
    for (const Face& face : choices_[static_cast<std::size_t>(index)].faces) {
        if (face.widget == shown)
            return face.checked;
    }
    return false;
}

QRect CChoiceGroup::ChoiceRect(int index) const {
    if (index < 0 || index >= Count())
        return {};
    QRect place;
    for (const Face& face : choices_[static_cast<std::size_t>(index)].faces)
        place |= face.widget->geometry();
    return place.translated(-pos());
}

void CChoiceGroup::SetCurrent(int index) {
    // An invalid index or the current one changes nothing, so no repaint or repeated focus event
    // follows.
    if (index < 0 || index >= Count() || index == current_)
        return;
    current_ = index;
    update();
    NotifyFocus();
}

void CChoiceGroup::GoToChecked() {
    for (int i = 0; i < Count(); ++i) {
        // The first choice both shown and checked wins; with none, current_ stays.
        if (IsShown(i) && IsChecked(i)) {
            SetCurrent(i);
            return;
        }
    }
}

void CChoiceGroup::Act(int index) {
    QWidget* shown = ShownFace(index);
    if (shown == nullptr)
        return;
    if (auto* button = qobject_cast<QAbstractButton*>(shown)) {
        button->click();
        return;
    }
    // A picture that reports clicks reports this one; a lit picture lets
    // clicks through to the background, where they choose nothing.
    auto* picture = qobject_cast<platform::StaticControl*>(shown);
    if (picture != nullptr && picture->Notifies())
        platform::NotifyParent(picture, platform::STN_CLICKED);
}

void CChoiceGroup::MoveTo(int index) {
    if (index < 0 || index >= Count() || !IsShown(index))
        return;
    // Taken before SetCurrent changes current_: pressing Home on the current choice does not act
    // on it again.
    const bool moved = index != current_;
    SetCurrent(index);
    if (moved && arrowsAct_)
        Act(index);
}

void CChoiceGroup::MoveBy(int delta) {
    // Hidden choices are skipped and the walk stops at either end without wrapping: from 2 with
    // choice 1 hidden, Up goes to 0.
    for (int i = current_ + delta; i >= 0 && i < Count(); i += delta) {
        if (IsShown(i)) {
            MoveTo(i);
            return;
        }
    }
}

void CChoiceGroup::Relayout() {
    QRect place;
    for (const Choice& choice : choices_) {
        for (const Face& face : choice.faces)
            place |= face.widget->geometry();
    }
    // The group lies 4 pixels beyond the union of all faces on every side.
    setGeometry(place.adjusted(-kRingMargin, -kRingMargin, kRingMargin, kRingMargin));
    update();
}

bool CChoiceGroup::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // A picture button grows under the pointer.
        Relayout();
        break;
    case QEvent::MouseButtonPress:
        // The keyboard goes on from where the mouse chose.
        for (int i = 0; i < Count(); ++i) {
            for (const Face& face : choices_[static_cast<std::size_t>(i)].faces) {
                if (face.widget == watched)
                    SetCurrent(i);
            }
        }
        break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        // The panel swapped a picture: another choice is lit.
        update();
        // A shown or hidden face can change which choice looks checked, so the states are sent
        // again.
        NotifyStates();
        break;
    default:
        break;
    }
    // The base filter does not consume the event, so the face still gets it.
    return QWidget::eventFilter(watched, event);
}

void CChoiceGroup::paintEvent(QPaintEvent*) {
    if (!hasFocus() || !IsShown(current_))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Both strokes follow one path 2.5 pixels outside the choice: the 4-pixel dark pen shows a
    // pixel on each side of the 2-pixel orange one.
    const QRectF ring = QRectF(ChoiceRect(current_)).adjusted(-2.5, -2.5, 2.5, 2.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kRingEdge, 4.0));
    painter.drawRoundedRect(ring, 3.0, 3.0);
    painter.setPen(QPen(kRingColour, 2.0));
    painter.drawRoundedRect(ring, 3.0, 3.0);
}

// The group keeps the arrows even where it has one choice: passed on, they
// would scroll the view under the panel.
void CChoiceGroup::keyPressEvent(QKeyEvent* event) {
    // Keys with Ctrl, Alt or Meta pass to the dialog; Shift does not count.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        MoveBy(-1);
        event->accept();
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        MoveBy(1);
        event->accept();
        return;
    case Qt::Key_Home:
        MoveTo(0);
        event->accept();
        return;
    case Qt::Key_End:
        MoveTo(Count() - 1);
        event->accept();
        return;
    case Qt::Key_Space:
        // Holding Space acts once, though the repeats are still taken.
        if (!event->isAutoRepeat())
            Act(current_);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Breaking out ignores the key, so it reaches the dialog.
        if (!enterActs_)
            break;
        if (!event->isAutoRepeat())
            Act(current_);
        event->accept();
        return;
    default:
        break;
    }
    event->ignore();
}

void CChoiceGroup::focusInEvent(QFocusEvent* event) {
    // Only entering by Tab or Backtab jumps to the checked choice; other focus reasons keep
    // current_.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        GoToChecked();
    QWidget::focusInEvent(event);
    update();
    NotifyFocus();
}

void CChoiceGroup::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void CChoiceGroup::NotifyFocus() {
    // Only a radio group has one accessible child per choice to report as focused.
    if (kind_ != Kind::Radio || !hasFocus() || !QAccessible::isActive())
        return;
    if (QAccessibleInterface* group = QAccessible::queryAccessibleInterface(this)) {
        if (QAccessibleInterface* choice = group->child(current_)) {
            QAccessibleEvent focus(choice, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

void CChoiceGroup::NotifyStates() {
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(this);
    if (group == nullptr)
        return;
    QAccessible::State checked;
    checked.checked = true;
    // For a toggle or push group the group itself carries the checked state, so the change is sent
    // for it.
    if (kind_ != Kind::Radio) {
        QAccessibleStateChangeEvent change(group, checked);
        QAccessible::updateAccessibility(&change);
        return;
    }
    for (int i = 0; i < Count(); ++i) {
        if (QAccessibleInterface* choice = group->child(i)) {
            QAccessibleStateChangeEvent change(choice, checked);
            QAccessible::updateAccessibility(&change);
        }
    }
}

// Faces are replaced by their group; controls that do not take Tab focus and repeats are skipped,
// so a group stands where its first face comes. Controls [face A1, face A2, edit B] become stops
// [group A, B].
void OrderTabStops(std::span<QWidget* const> controls) {
    std::vector<QWidget*> stops;
    for (QWidget* control : controls) {
        if (control == nullptr)
            continue;
        if (CChoiceGroup* group = CChoiceGroup::GroupOf(control))
            control = group;
        if ((control->focusPolicy() & Qt::TabFocus) == 0 ||
            std::find(stops.begin(), stops.end(), control) != stops.end())
            continue;
        stops.push_back(control);
    }
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

} // namespace melvaro
