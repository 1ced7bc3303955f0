#include "platform/dialog_builder.h"

#include "platform/fonts.h"
#include "platform/resources.h"
#include "platform/skin_magic.h"
#include "platform/static_control.h"
#include "platform/window_message.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace melvaro::platform {

namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Tells the dialog when an edit box loses the focus, as EN_KILLFOCUS. A menu
// or list popping up takes the keyboard only while it is open and hands it
// back: the box has not lost the focus then.
class KillFocusNotifier : public QObject {
public:
    explicit KillFocusNotifier(QWidget* edit) : QObject(edit), edit_(edit) {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            NotifyParent(edit_, EN_KILLFOCUS);
        return false;
    }

private:
    QWidget* edit_;
};

QWidget* CreatePlainControl(QWidget* parent, const DialogItem& item) {
    switch (item.kind) {
    case ControlKind::Edit:
    case ControlKind::NumberField:
        return new QLineEdit(parent);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
        return new QPushButton(parent);
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
        if ((item.styles & style::kPushLike) != 0) {
            // A button that stays pressed while chosen.
            auto* button = new QPushButton(parent);
            button->setCheckable(true);
            return button;
        }
        if (item.kind == ControlKind::RadioButton)
            return new QRadioButton(parent);
        return new QCheckBox(parent);
    case ControlKind::GroupBox:
        return new QGroupBox(parent);
    case ControlKind::ComboBox:
        return new QComboBox(parent);
    case ControlKind::Static:
    case ControlKind::Picture:
    case ControlKind::Icon:
    case ControlKind::Fader:
    case ControlKind::Readout:
    case ControlKind::HandPicture:
    case ControlKind::ImageButton:
        break;
    }
    return new StaticControl(parent);
}

Qt::Alignment HorizontalAlignment(std::uint32_t styles) {
    if ((styles & style::kCenter) != 0)
        return Qt::AlignHCenter;
    if ((styles & style::kRight) != 0)
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

void Configure(QWidget* control, const DialogItem& item) {
    const QString text = Text(item.text);
    const QRect place = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    control->setGeometry(place);

    if (auto* s = qobject_cast<StaticControl*>(control)) {
        s->ApplyTemplateStyles(item);
        if (ShowsBitmap(item.kind)) {
            s->SetImage(LoadBitmap(static_cast<unsigned>(item.bitmap)));
        } else if (item.kind == ControlKind::Icon) {
            const QIcon icon = LoadIcon(static_cast<unsigned>(item.bitmap));
            if (!icon.isNull())
                s->SetImage(icon.pixmap(32, 32).toImage());
        } else {
            s->setText(text);
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setAlignment(HorizontalAlignment(item.styles) | Qt::AlignVCenter);
        edit->setReadOnly((item.styles & style::kReadOnly) != 0);
        if (!text.isEmpty())
            edit->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
        if (auto* push = qobject_cast<QPushButton*>(control))
            push->setDefault(item.kind == ControlKind::DefPushButton);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
        // A group box is a frame drawn behind its neighbours, not their parent.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        group->setFocusPolicy(Qt::NoFocus);
        group->lower();
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // The template height is that of the dropped list; the closed box is
        // one line high, as the plain style frames it: the skin's sheet dresses
        // the box without resizing it, as when the skin went on after the panel
        // was built.
        const int closed = UnskinnedComboHeight(*combo);
        combo->setGeometry(place.x(), place.y(), place.width(), closed);
        const int itemHeight = std::max(1, combo->fontMetrics().height() + 2);
        combo->setMaxVisibleItems(std::max(1, (place.height() - closed) / itemHeight));
    }

    if ((item.styles & style::kDisabled) != 0)
        control->setEnabled(false);
    // A control made under its dialog shows with it; showing it now would
    // also dress it now, before the dialog's own set-up has given it its
    // colours and fonts, and again after.
    if (!item.visible)
        control->hide();
}

void WireNotifications(QWidget* control) {
    QPointer<QWidget> guard(control);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QObject::connect(edit, &QLineEdit::textChanged, edit, [guard] {
            if (guard)
                NotifyParent(guard, EN_CHANGE);
        });
        new KillFocusNotifier(edit);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QObject::connect(button, &QAbstractButton::clicked, button, [guard] {
            if (guard)
                NotifyParent(guard, BN_CLICKED);
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QObject::connect(combo, &QComboBox::activated, combo, [guard] {
            if (guard)
                NotifyParent(guard, CBN_SELCHANGE);
        });
    }
}

} // namespace

QRect DialogUnitsToPixels(int x, int y, int cx, int cy) {
    constexpr int k = kPixelsPerDialogUnit;
    return QRect(x * k, y * k, cx * k, cy * k);
}

std::vector<QWidget*> CreateDialogControls(QWidget& dialog, const DialogTemplate& dialogTemplate,
                                           const ControlBinder& binder) {
    const QRect client = DialogUnitsToPixels(0, 0, dialogTemplate.cx, dialogTemplate.cy);
    dialog.resize(client.size());
    if (!dialogTemplate.caption.empty())
        dialog.setWindowTitle(Text(dialogTemplate.caption));
    if (!dialogTemplate.fontFace.empty())
        dialog.setFont(DialogFont(Text(dialogTemplate.fontFace), dialogTemplate.fontPoints));

    std::vector<QWidget*> controls;
    QButtonGroup* radioGroup = nullptr;
    for (const DialogItem& item : dialogTemplate.items) {
        QWidget* control = binder.Create(&dialog, item);
        if (control == nullptr)
            control = CreatePlainControl(&dialog, item);
        SetControlId(control, item.id);
        Configure(control, item);
        WireNotifications(control);

        // A radio group runs from a control with the group style to the next one.
        if ((item.styles & style::kGroup) != 0)
            radioGroup = nullptr;
        auto* radio = qobject_cast<QAbstractButton*>(control);
        if (radio != nullptr && item.kind == ControlKind::RadioButton) {
            if (radioGroup == nullptr)
                radioGroup = new QButtonGroup(&dialog);
            radioGroup->addButton(radio);
        }
        controls.push_back(control);
    }
    return controls;
}

} // namespace melvaro::platform
