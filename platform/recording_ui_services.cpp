/*
 * Each call first appends its arguments to the matching log vector and then answers from the front
 * of its own queue, using up one entry per call. When a queue is empty, message boxes fall back to
 * a default chosen by their button set, file dialogs report a cancel, and modal runs go to onModal
 * or return 0.
 */
#include "platform/recording_ui_services.h"

namespace melvaro::platform {

namespace {

std::optional<QString> TakeFront(std::deque<std::optional<QString>>& answers) {
    if (answers.empty())
        return std::nullopt;
    // A queued nullopt and an empty queue both come back as nullopt. The name is copied before
    // pop_front, because popping destroys the front entry.
    const bool given = answers.front().has_value();
    const QString name = given ? *answers.front() : QString();
    answers.pop_front();
    if (!given)
        return std::nullopt;
    return name;
}

} // namespace

BoxAnswer RecordingUiServices::MessageBox(QWidget*, const QString& text, const QString& title,
                                          BoxIcon icon, BoxButtons buttons) {
    boxes.push_back({text, title, icon, buttons});
    if (!answers.empty()) {
        const BoxAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // With no queued answer, YesNo and YesNoCancel give Yes, RetryCancel gives Retry, and Ok and
    // OkCancel fall through to Ok.
    switch (buttons) {
    case BoxButtons::YesNo:
    case BoxButtons::YesNoCancel:
        return BoxAnswer::Yes;
    case BoxButtons::RetryCancel:
        return BoxAnswer::Retry;
    case BoxButtons::Ok:
    case BoxButtons::OkCancel:
        break;
    }
    return BoxAnswer::Ok;
}

std::optional<QString> RecordingUiServices::OpenFileName(QWidget*, const QString& title,
                                                         const QString& directory,
                                                         const QString& filter) {
    openRequests.push_back({title, directory, filter});
    return TakeFront(openAnswers);
}

std::optional<QString> RecordingUiServices::SaveFileName(QWidget*, const QString& title,
                                                         const QString& suggestion,
                                                         const QString& filter, const QString&) {
    saveRequests.push_back({title, suggestion, filter});
    return TakeFront(saveAnswers);
}

int RecordingUiServices::RunModal(QDialog& dialog) {
    modalRuns.push_back(&dialog);
    return onModal ? onModal(dialog) : 0;
}

} // namespace melvaro::platform
