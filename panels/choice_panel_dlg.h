#pragma once

#include "device/parameter_block.h"
#include "panels/aux_panel_controls.h"
#include "panels/aux_panel_dlg.h"
#include "session/live_control.h"

class QAbstractButton;

namespace melvaro {

class CChoiceGroup;

// A panel with one row of buttons that stay pressed, one per value of a
// field (the pitch and voice panels). The button of the stored value is
// pressed at opening, none for a value no button stands for. Each click
// stores its value and sends it, also a click on the pressed button.
class CChoicePanelDlg : public CAuxPanelDlg {
    Q_OBJECT
public:
    CChoicePanelDlg(const panel::ChoicePanelRow& choices, const platform::DialogTemplate& layout,
                    QWidget* owner, LiveControl& sendPath, ParameterBlock& block);

    // The radio index chosen (0 for the first button), or -1 for none.
    int Selected() const { return selected_; }
    QAbstractButton* Button(int id) const;

protected:
    void OnInitDialog() override;
    platform::MsgResult OnWindowMessage(const platform::WindowMessage& message) override;

private:
    void OnChoice(const panel::ChoiceButton& button);

    const panel::ChoicePanelRow& choices_;
    LiveControl& sendPath_;
    ParameterBlock& block_;
    int selected_;
    CChoiceGroup* group_ = nullptr;
};

} // namespace melvaro
