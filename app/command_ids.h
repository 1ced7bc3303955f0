#pragma once

namespace melvaro {

// Menu and accelerator command ids (menu 128).
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_COMM_CONNECT = 32771;
inline constexpr int ID_COMM_DISCONNECT = 32772;
inline constexpr int ID_COMM_SAVE_TO_DEVICE = 32773;
inline constexpr int ID_COMM_PORT_SETTINGS = 32774;
inline constexpr int ID_COMM_ETHERNET_SETTINGS = 32775;
inline constexpr int ID_COMM_RESEND_UNCONFIRMED = 32776;

// The frame's enable rules: a disabled command is not run, from the menu or a key.
// While a read, write, store or disconnect waits for its reply, no command may
// start another exchange on the same link.
constexpr bool IsCommandEnabled(int id, bool deviceConnected, bool exchangePending = false) {
    switch (id) {
    case ID_COMM_CONNECT:
    case ID_COMM_PORT_SETTINGS: // the pending exchange reports its port by number
        return !deviceConnected && !exchangePending;
    case ID_FILE_OPEN:
        return !deviceConnected;
    case ID_COMM_DISCONNECT:
    case ID_COMM_SAVE_TO_DEVICE:
    case ID_COMM_RESEND_UNCONFIRMED:
        return deviceConnected && !exchangePending;
    case ID_COMM_ETHERNET_SETTINGS:
        return false;
    default:
        return true;
    }
}

} // namespace melvaro
