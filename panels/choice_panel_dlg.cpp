#include "panels/choice_panel_dlg.h"

#include <QAbstractButton>
#include <QButtonGroup>

#include <algorithm>
#include <vector>

#include "device/field_table.h"
#include "widgets/choice_group.h"

namespace melvaro {

CChoicePanelDlg::CChoicePanelDlg(const panel::ChoicePanelRow& choices,
                                 const platform::DialogTemplate& layout, QWidget* owner,
                                 LiveControl& sendPath, ParameterBlock& block)
    : CAuxPanelDlg(layout, owner, QPoint(choices.offsetX, choices.offsetY)), choices_(choices),
      sendPath_(sendPath), block_(block), selected_(block[FieldOffset(choices.field)] - 1) {
    const QString caption =
        QString::fromUtf8(choices.caption.data(), static_cast<qsizetype>(choices.caption.size()));
    setWindowTitle(caption);
    setAccessibleName(caption);
    // The row is one radio group and one keyboard stop, walked left to right
    // on the screen. The arrows choose as they go, as the buttons always did;
    // Enter is the dialog's and closes it.
    group_ = new CChoiceGroup(this, CChoiceGroup::Kind::Radio, caption);
    group_->SetArrowsAct(true);
    group_->SetEnterActs(false);
    std::vector<QAbstractButton*> row;
    for (const panel::ChoiceButton& choice : choices_.buttons) {
        if (QAbstractButton* button = Button(choice.id)) {
            button->setAccessibleName(
                QString::fromUtf8(choice.text.data(), static_cast<qsizetype>(choice.text.size())));
            row.push_back(button);
        }
    }
    std::stable_sort(
        row.begin(), row.end(),
        [](const QAbstractButton* a, const QAbstractButton* b) { return a->x() < b->x(); });
    for (QAbstractButton* button : row)
        group_->AddChoice(button->accessibleName(), {{button, false}});
    QWidget* order[] = {row.empty() ? nullptr : row.front(),
                        platform::FindControl(this, platform::IDOK),
                        platform::FindControl(this, platform::IDCANCEL)};
    OrderTabStops(order);
}

QAbstractButton* CChoicePanelDlg::Button(int id) const {
    return platform::ControlAs<QAbstractButton>(*this, id);
}

void CChoicePanelDlg::OnInitDialog() {
    CAuxPanelDlg::OnInitDialog();
    const int count = static_cast<int>(choices_.buttons.size());
    const bool none = selected_ < 0 || selected_ >= count;
    for (int i = 0; i < count; ++i) {
        QAbstractButton* button = Button(choices_.buttons[static_cast<std::size_t>(i)].id);
        if (button == nullptr)
            continue;
        // An exclusive group never lets its last pressed button go; a value
        // no button stands for shows them all released.
        QButtonGroup* group = button->group();
        if (group != nullptr && none)
            group->setExclusive(false);
        button->setChecked(i == selected_);
        if (group != nullptr && none)
            group->setExclusive(true);
    }
    // The keyboard starts at the chosen button, so the arrows choose from there.
    group_->GoToChecked();
    group_->setFocus(Qt::TabFocusReason);
}

void CChoicePanelDlg::OnChoice(const panel::ChoiceButton& choice) {
    selected_ = static_cast<int>(&choice - choices_.buttons.data());
    std::uint8_t& byte = block_[FieldOffset(choices_.field)];
    byte = static_cast<std::uint8_t>(choice.value);
    sendPath_.SendLive(choices_.sender, LiveKey(choices_.field), LiveValue(choices_.field, byte));
}

platform::MsgResult CChoicePanelDlg::OnWindowMessage(const platform::WindowMessage& message) {
    if (message.message == platform::WM_COMMAND &&
        platform::HighWord(message.wParam) == platform::BN_CLICKED) {
        if (const panel::ChoiceButton* choice =
                panel::FindChoiceButton(choices_, platform::LowWord(message.wParam))) {
            OnChoice(*choice);
            return 0;
        }
    }
    return CAuxPanelDlg::OnWindowMessage(message);
}

} // namespace melvaro
