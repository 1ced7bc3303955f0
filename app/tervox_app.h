#pragma once

#include <QString>

#include <memory>
#include <string>

#include "app/demo_device.h"
#include "app/recent_file_list.h"
#include "app/tervox_doc.h"

namespace melvaro {

class CMainFrame;
class CTervoxView;

// The application object: start-up in its fixed order, then the frame runs.
class CTervoxApp {
public:
    struct Options {
        QString file;      // the one optional file of the command line
        bool demo = false; // play the device with melvaro-sim on COM1
        bool show = true;  // false in tests: build everything, show nothing
    };

    CTervoxApp();
    ~CTervoxApp();

    // False ends the program.
    bool InitInstance(const Options& options);
    // What the program owes the world at its end, with the windows left
    // standing: the device told and the port closed, the simulator stopped.
    // The settings are written as each change is made. After it the process
    // may end without taking its windows down.
    void ExitInstance();

    CMainFrame* Frame() const { return frame_.get(); }
    CTervoxView* View() const;
    const std::string& CurrentFilePath() const { return currentFilePath_; }

    // The settings file, ~/.config/melvaro/melvaro.conf.
    static constexpr const char* kOrganisation = "melvaro";
    static constexpr const char* kApplication = "melvaro";
    // Where earlier versions kept it, under the original's registry key
    // name; moved to the place above once.
    static constexpr const char* kEarlierOrganisation = "Local AppWizard-Generated Applications";
    static constexpr const char* kEarlierApplication = "Melvaro";
    static constexpr const char* kTitle = "Melvaro    v1.02";

private:
    bool StartDemo();

    std::string currentFilePath_;
    CTervoxDoc document_;
    CRecentFileList recentFiles_{4};
    CDemoDevice demo_;
    std::unique_ptr<CMainFrame> frame_;
};

} // namespace melvaro
