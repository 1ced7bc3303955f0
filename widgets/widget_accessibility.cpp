#include "widgets/widget_accessibility.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QDialog>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/object_table.h"
#include "platform/window_message.h"
#include "widgets/choice_group.h"
#include "widgets/fader_ctrl.h"
#include "widgets/segment_display.h"

namespace melvaro {
namespace {

// A fader reads in the units of its panel: the value is the reading (-20 for
// "-20 dB"), the range runs from the lowest reading to the highest, and
// Increase makes the reading higher, whichever way the fader runs on screen.
class FaderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit FaderAccessible(CFaderCtrl* fader) : QAccessibleWidget(fader, QAccessible::Slider) {}

    CFaderCtrl* Fader() const { return static_cast<CFaderCtrl*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Fader()->ValueText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // A switched-off fader shows its value but does not move.
        if (!Fader()->IsSwitchedOn())
            s.readOnly = true;
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (Fader()->IsSwitchedOn())
            names << increaseAction() << decreaseAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (name == increaseAction())
            Fader()->StepReading(1);
        else if (name == decreaseAction())
            Fader()->StepReading(-1);
        else
            QAccessibleWidget::doAction(name);
    }

    QVariant currentValue() const override { return Fader()->ReadingAt(Fader()->GetPos()); }
    void setCurrentValue(const QVariant& value) override {
        CFaderCtrl* fader = Fader();
        if (!fader->IsSwitchedOn())
            return;
        // As a key on the fader would: the panel hears of it like any move.
        fader->SetPos(fader->ValueOfReading(value.toDouble()));
        platform::PostMessage(fader->parentWidget(), platform::WM_FADER_CHANGED,
                              static_cast<platform::WParam>(platform::ControlId(fader)),
                              fader->GetPos());
    }
    QVariant maximumValue() const override { return std::max(EndReading(0), EndReading(1)); }
    QVariant minimumValue() const override { return std::min(EndReading(0), EndReading(1)); }
    QVariant minimumStepSize() const override { return std::abs(Fader()->ReadingStep()); }

private:
    double EndReading(int end) const {
        const CFaderCtrl* fader = Fader();
        return fader->ReadingAt(end == 0 ? fader->GetRangeMin() : fader->GetRangeMax());
    }
};

// A readout is a line of static text: the digits it shows are its value and
// its text, so a screen reader reads them as it reads any label.
class ReadoutAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadoutAccessible(CSegmentDisplay* readout)
        : QAccessibleWidget(readout, QAccessible::StaticText) {}

    QString Shown() const { return static_cast<CSegmentDisplay*>(widget())->GetText().trimmed(); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Shown();
        return QAccessibleWidget::text(t);
    }

    // Read-only text without a selection or a cursor of its own.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        return Shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
};

// The windows that hold choice groups.
platform::ObjectTable<bool>& Hosts() {
    static auto* hosts = new platform::ObjectTable<bool>; // outlives every window
    return *hosts;
}

// One choice of a group of radio buttons. It stands for pictures, not for a
// widget of its own, so it lives as long as the group's object.
class ChoiceAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ChoiceAccessible(CChoiceGroup* group, int index) : group_(group), index_(index) {}

    bool isValid() const override { return group_ && index_ < group_->Count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return group_ ? group_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return group_ ? QAccessible::queryAccessibleInterface(group_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && group_)
            return group_->ChoiceName(index_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!group_)
            return {};
        const QRect place = group_->ChoiceRect(index_);
        return QRect(group_->mapToGlobal(place.topLeft()), place.size());
    }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!group_) {
            s.invalid = true;
            return s;
        }
        s.checkable = true;
        s.checked = group_->IsChecked(index_);
        s.focusable = true;
        s.focused = group_->hasFocus() && group_->Current() == index_;
        s.invisible = !group_->isVisible() || !group_->IsShown(index_);
        s.disabled = !group_->isEnabled();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name != pressAction() || !group_)
            return;
        group_->SetCurrent(index_);
        group_->Act(index_);
    }

private:
    QPointer<CChoiceGroup> group_;
    int index_;
};

// A group of radio buttons, or (one choice) the switch or push button itself.
class GroupAccessible : public QAccessibleWidget {
public:
    explicit GroupAccessible(CChoiceGroup* group)
        : QAccessibleWidget(group, RoleOf(group->GetKind())) {}
    ~GroupAccessible() override {
        for (ChoiceAccessible* choice : choices_)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(choice));
    }

    CChoiceGroup* Group() const { return static_cast<CChoiceGroup*>(widget()); }
    bool IsRadio() const { return Group()->GetKind() == CChoiceGroup::Kind::Radio; }

    int childCount() const override { return IsRadio() ? Group()->Count() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (!IsRadio() || index < 0 || index >= Group()->Count())
            return nullptr;
        while (static_cast<int>(choices_.size()) <= index)
            choices_.push_back(new ChoiceAccessible(Group(), static_cast<int>(choices_.size())));
        return choices_[static_cast<std::size_t>(index)];
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < choices_.size(); ++i) {
            if (choices_[i] == child)
                return static_cast<int>(i);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* choice = child(i);
            if (choice->rect().contains(x, y) && !choice->state().invisible)
                return choice;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (IsRadio() && Group()->hasFocus())
            return child(Group()->Current());
        return QAccessibleWidget::focusChild();
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (Group()->GetKind() == CChoiceGroup::Kind::Toggle) {
            s.checkable = true;
            s.checked = Group()->IsChecked(0);
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (Group()->GetKind() == CChoiceGroup::Kind::Toggle)
            names.prepend(toggleAction());
        if (!IsRadio())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (!IsRadio() && (name == pressAction() || name == toggleAction()))
            Group()->Act(0);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // A switch is a check box: the bridge to AT-SPI of the Qt on the target
    // system (6.4) has no toggle-button role and drops the checkable state
    // of a button, so a switch that is off would read as a plain button.
    static QAccessible::Role RoleOf(CChoiceGroup::Kind kind) {
        switch (kind) {
        case CChoiceGroup::Kind::Radio:
            return QAccessible::Grouping;
        case CChoiceGroup::Kind::Toggle:
            return QAccessible::CheckBox;
        case CChoiceGroup::Kind::Push:
            break;
        }
        return QAccessible::Button;
    }

    mutable std::vector<ChoiceAccessible*> choices_;
};

// A window that holds choice groups: its pictures are seen through their
// groups, each group once, at the place of its first picture.
class HostAccessible : public QAccessibleWidget {
public:
    HostAccessible(QWidget* host, QAccessible::Role role) : QAccessibleWidget(host, role) {}

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QWidget*> children = Children();
        if (index < 0 || index >= static_cast<int>(children.size()))
            return nullptr;
        return QAccessible::queryAccessibleInterface(children[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || !child->object() || !child->object()->isWidgetType())
            return -1;
        const std::vector<QWidget*> children = Children();
        auto it = std::find(children.begin(), children.end(), child->object());
        return it == children.end() ? -1 : static_cast<int>(it - children.begin());
    }

private:
    std::vector<QWidget*> Children() const {
        std::vector<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child == nullptr || child->isWindow())
                continue;
            if (CChoiceGroup* group = CChoiceGroup::GroupOf(child))
                child = group;
            if (std::find(children.begin(), children.end(), child) == children.end())
                children.push_back(child);
        }
        return children;
    }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("melvaro::CFaderCtrl"))
        return new FaderAccessible(static_cast<CFaderCtrl*>(object));
    if (className == QLatin1String("melvaro::CSegmentDisplay"))
        return new ReadoutAccessible(static_cast<CSegmentDisplay*>(object));
    if (className == QLatin1String("melvaro::CChoiceGroup"))
        return new GroupAccessible(static_cast<CChoiceGroup*>(object));
    // Asked for the most derived class first, so a host of any class is caught.
    if (object->isWidgetType() && Hosts().Find(object) != nullptr) {
        auto* host = static_cast<QWidget*>(object);
        return new HostAccessible(host, qobject_cast<QDialog*>(host) != nullptr
                                            ? QAccessible::Dialog
                                            : QAccessible::Client);
    }
    return nullptr;
}

} // namespace

void InstallWidgetAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

void MarkChoiceHost(QWidget* host) {
    if (host == nullptr || Hosts().Find(host) != nullptr)
        return;
    Hosts().Set(host, true);
    // An object made for the window before it held a group (Qt makes one as
    // soon as a child is named) lists the pictures: it is made afresh.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(host);
    if (made != nullptr && dynamic_cast<HostAccessible*>(made) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace melvaro
