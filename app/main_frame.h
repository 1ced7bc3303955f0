#pragma once

#include <QMainWindow>

#include <map>

#include "platform/window_message.h"

class QAction;
class QScrollArea;

namespace melvaro {

class CTervoxView;

// The main frame: menu 128, accelerators 128, the enable rules of the
// commands, and the scrolled view as its client.
class CMainFrame : public platform::MessageWindow<QMainWindow> {
    Q_OBJECT
public:
    CMainFrame();

    // Puts the view in the frame's client area.
    void SetView(CTervoxView* view);
    // Where the view lives: a view made here is not moved, and so not dressed
    // again by the skin, when SetView takes it.
    QWidget* ViewParent() const;
    CTervoxView* View() const { return view_; }

    // Runs a command from the menu or a key; a disabled command does nothing.
    // True when it was enabled.
    bool OnCommand(int id);
    // Applies the enable rules to the menu items.
    void UpdateCommandUI();
    QAction* Action(int id) const;

protected:
    // With unstored changes on a connected device the user is asked first.
    void closeEvent(QCloseEvent* event) override;

private:
    bool IsEnabled(int id) const;
    void BuildMenu();
    void BuildAccelerators();

    QScrollArea* scroller_ = nullptr;
    CTervoxView* view_ = nullptr;
    std::map<int, QAction*> actions_;
    // The store asked for before closing is good: close without asking again.
    bool leaving_ = false;
};

} // namespace melvaro
