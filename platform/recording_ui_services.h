#pragma once

#include "platform/ui_services.h"

#include <deque>
#include <functional>
#include <vector>

namespace melvaro::platform {

// Test services: every box is logged with its text, title and icon and answered
// from a queue of answers (Ok, or the first button, when the queue is empty);
// file dialogs answer from their own queues (cancelled when empty); a modal run
// calls the test's handler, or returns 0 without showing the dialog.
class RecordingUiServices : public UiServices {
public:
    struct Box {
        QString text;
        QString title;
        BoxIcon icon;
        BoxButtons buttons;
    };
    struct FileRequest {
        QString title;
        QString directoryOrSuggestion;
        QString filter;
    };

    BoxAnswer MessageBox(QWidget* parent, const QString& text, const QString& title, BoxIcon icon,
                         BoxButtons buttons) override;
    std::optional<QString> OpenFileName(QWidget* parent, const QString& title,
                                        const QString& directory, const QString& filter) override;
    std::optional<QString> SaveFileName(QWidget* parent, const QString& title,
                                        const QString& suggestion, const QString& filter,
                                        const QString& defaultSuffix) override;
    int RunModal(QDialog& dialog) override;

    std::vector<Box> boxes;
    std::deque<BoxAnswer> answers;
    std::vector<FileRequest> openRequests;
    std::vector<FileRequest> saveRequests;
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::vector<QDialog*> modalRuns;
    std::function<int(QDialog&)> onModal;
};

} // namespace melvaro::platform
