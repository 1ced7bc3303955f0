#pragma once

#include "device/parameter_block.h"
#include "panels/aux_panel_controls.h"
#include "panels/aux_panel_dlg.h"
#include "platform/window_opacity.h"
#include "session/live_control.h"
#include "widgets/dib_image.h"

namespace melvaro {

class CChoiceGroup;

// The echo and reverb settings of the three effect programs (template 191),
// presented as three rooms. Each fader move stores one byte of the program the
// rooms selected and sends it at once; selecting a room tells the device to
// switch programs and shows that program's columns. The panel is see-through
// (86 percent opaque) where the window system can blend windows.
//
// The columns are the rows of panel::EffectRows(); the routines work row by row.
class CEffectDlg : public CAuxPanelDlg {
    Q_OBJECT
public:
    CEffectDlg(QWidget* owner, LiveControl& sendPath, ParameterBlock& block,
               panel::Selectors& selectors);

    template <class T> T* Item(int id) const { return platform::ControlAs<T>(*this, id); }

protected:
    void OnInitDialog() override;
    platform::MsgResult OnWindowMessage(const platform::WindowMessage& message) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int Program() const { return selectors_.effectProgram; }
    std::uint8_t& ByteOf(const panel::EffectRow& row);
    void ShowRows();
    void ShowRow(const panel::EffectRow& row);
    void ShowRooms();
    void OnFaderChange(int id);
    void OnFaderHover(int id);
    void SelectRoom(const panel::RoomRow& room);

    LiveControl& sendPath_;
    ParameterBlock& block_;
    panel::Selectors& selectors_;
    CDibImage background_;
    platform::CWindowOpacity opacity_;
    CChoiceGroup* rooms_ = nullptr;
};

} // namespace melvaro
