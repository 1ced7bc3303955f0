#include "widgets/widget_accessibility.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include "platform/window_message.h"
#include "widgets/fader_ctrl.h"
#include "widgets/segment_display.h"

namespace melvaro {
namespace {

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

    QVariant currentValue() const override { return Fader()->GetPos(); }
    void setCurrentValue(const QVariant& value) override {
        if (!Fader()->IsSwitchedOn())
            return;
        // As a key on the fader would: the panel hears of it like any move.
        Fader()->SetPos(value.toInt());
        platform::PostMessage(Fader()->parentWidget(), platform::WM_FADER_CHANGED,
                              static_cast<platform::WParam>(platform::ControlId(Fader())),
                              Fader()->GetPos());
    }
    QVariant maximumValue() const override { return Fader()->GetRangeMax(); }
    QVariant minimumValue() const override { return Fader()->GetRangeMin(); }
    QVariant minimumStepSize() const override { return 1; }
};

class ReadoutAccessible : public QAccessibleWidget {
public:
    explicit ReadoutAccessible(CSegmentDisplay* readout)
        : QAccessibleWidget(readout, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return static_cast<CSegmentDisplay*>(widget())->GetText().trimmed();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("melvaro::CFaderCtrl"))
        return new FaderAccessible(static_cast<CFaderCtrl*>(object));
    if (className == QLatin1String("melvaro::CSegmentDisplay"))
        return new ReadoutAccessible(static_cast<CSegmentDisplay*>(object));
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

} // namespace melvaro
