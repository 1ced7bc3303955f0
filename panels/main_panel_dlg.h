#pragma once

#include <QFont>

#include <QWidget>
#include <bitset>
#include <optional>
#include <unordered_map>

#include "device/parameter_block.h"
#include "panels/main_panel_controls.h"
#include "platform/control_binder.h"
#include "platform/window_message.h"
#include "session/live_control.h"
#include "widgets/balloon_tip.h"
#include "widgets/dib_image.h"

namespace melvaro {

class CFaderCtrl;
class CSegmentDisplay;

// The working surface: one child window over the big panel picture (bitmap
// 132) that holds a control for every main device parameter.
//
// The controls and their facts are the rows of panels/main_panel_controls.h;
// the routines here work row by row. The panel is split over files by section:
//   main_panel_dlg.cpp      creation, messages, faders (change, hover, set-up),
//                           tone set choice, background, keys, farewell;
//   main_panel_output.cpp   output section: output choice, switched-on shares,
//                           crossover lists, phase;
//   main_panel_buttons.cpp  music source, noise gate, exciter, maximum fields,
//                           the buttons that open the effect, voice and pitch panels;
//   main_panel_refresh.cpp  RefreshPanel;
//   main_panel_groups.cpp   keyboard stops and screen-reader objects of the pictures.
// Each section adds its handlers to the hooks declared under "Sections" below.
class CMainPanelDlg : public platform::MessageWindow<QWidget> {
    Q_OBJECT
public:
    // Creates the window as a child of the view (template 130) and shows it.
    // The panel edits the block and selectors of `device` (its session) and
    // sends its live commands through it.
    CMainPanelDlg(QWidget* view, LiveControl& device);
    ~CMainPanelDlg() override;

    // Shows the whole parameter block on the panel's controls; sends nothing.
    virtual void RefreshPanel();

    // Marks the controls of parameters the device is not known to hold as
    // shown: the readout in red, the fader described as unconfirmed to screen
    // readers. An empty set clears every mark.
    void MarkUnconfirmed(const std::bitset<ParameterBlock::kSize>& unconfirmed);
    // Whether the fader's parameter (as the selectors pick it) is marked.
    bool IsMarked(int faderId) const;

    // How many times the panel was refreshed (the view's tests look at it).
    int RefreshCount() const { return refreshCount_; }

    // The one road of live commands, also for the auxiliary panels.
    LiveControl& Device() { return device_; }
    ParameterBlock& Block() { return block_; }
    panel::Selectors& Selectors() { return selectors_; }

    // A control of the panel, or null; as its class, or null.
    QWidget* Control(int id) const {
        auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : it->second;
    }
    template <class T> T* Item(int id) const { return qobject_cast<T*>(Control(id)); }

protected:
    platform::MsgResult OnWindowMessage(const platform::WindowMessage& message) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void OnInitDialog();
    void OnCommand(int id, std::uint16_t code);

    // Faders, row by row.
    void SetUpFader(const panel::FaderRow& row);
    void OnFaderChange(int id);
    void OnFaderHover(int id);
    // Fader and readout show the stored byte (used by set-up, choices and refresh).
    void ShowFaderByte(const panel::FaderRow& row);
    void ShowReadout(const panel::FaderRow& row, int number);
    void ShowMark(const panel::FaderRow& row);
    std::uint8_t& ByteOf(const panel::FaderRow& row);
    std::uint8_t& ByteOf(Field field, int index = 0);
    int IndexOf(Field field) const { return panel::IndexOf(field, selectors_); }
    void Send(Field field, std::uint8_t byte);

    // Picture choices: show the lit picture of `value`, the clickable ones of the rest.
    void ShowChoice(panel::ChoiceGroup group, int value);
    void OnChoiceClicked(const panel::ChoiceRow& row);
    void SelectMicToneSet(int set);
    // Each group of picture choices, switch and picture button becomes one
    // keyboard stop and one object for screen readers; sets the tab order.
    void SetUpChoiceGroups();
    // Names for screen readers; those of faders that edit one of several
    // (tone set, program, output) name which, so call again after a choice.
    void UpdateAccessibleNames();
    // Shows the stored byte of a group with a parameter (refresh).
    void RefreshChoice(panel::ChoiceGroup group);

    // Sections (see the files named above).
    void SetUpOutputSection();                        // after the faders: switches and lists
    void OnOutputChoice(const panel::ChoiceRow& row); // output and phase pictures
    void OnListChange(int id);
    void RefreshOutputSection(); // what the output section shows beyond the generic refresh
    void SetUpMaximumFields();   // fonts, colours and first texts
    void OnButtonChoice(const panel::ChoiceRow& row); // source, noise gate, exciter
    void OnMaximumChange(int id);
    void OnMaximumKillFocus(int id);
    // Sets a maximum field's text and runs its change handling.
    void ShowMaximum(const panel::NumberFieldRow& row, const QString& text);
    void OnImageButton(int id);
    void RefreshButtons(); // the maximum fields' texts (the refresh's last step)

    // The template's controls by id, looked up on every change and refresh.
    std::unordered_map<int, QWidget*> controls_;
    // The selectors the accessible names were last made for.
    std::optional<panel::Selectors> namedFor_;
    LiveControl& device_;
    ParameterBlock& block_;
    panel::Selectors& selectors_;
    CDibImage background_;
    CBalloonTip tip_;
    QFont numberFont_;
    int refreshCount_ = 0;
    std::bitset<ParameterBlock::kSize> unconfirmed_;
    bool askingMaximum_ = false;   // the refused-maximum box is up
    int focusLostWhileAsking_ = 0; // the field it took the focus from (0: none)
};

} // namespace melvaro
