/*
 * Checks the UI service layer that the program calls through Ui(). A ScopedUiServices swaps in a
 * RecordingUiServices for its scope. The recorder logs each box, file request and modal run and
 * answers from queues the test fills, so nothing blocks. The translation test checks that Qt's own
 * dialog texts appear in Chinese once InstallQtTranslations has run.
 */
#include "platform/platform_init.h"
#include "platform/recording_ui_services.h"
#include "platform/ui_services.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;

TEST(UiServices, ARecorderIsInForceWhileItsScopeLasts) {
    // The services in force before any scope.
    pf::UiServices& production = pf::Ui();
    pf::RecordingUiServices recorder;
    {
        pf::ScopedUiServices scope(recorder);
        EXPECT_EQ(&pf::Ui(), &recorder);
        pf::RecordingUiServices inner;
        {
            pf::ScopedUiServices nested(inner);
            EXPECT_EQ(&pf::Ui(), &inner);
        }
        // Leaving the inner scope brings back the outer recorder.
        EXPECT_EQ(&pf::Ui(), &recorder);
    }
    // With every scope gone, the production services are back.
    EXPECT_EQ(&pf::Ui(), &production);
}

TEST(UiServices, BoxesAreLoggedAndAnsweredInTurn) {
    pf::RecordingUiServices recorder;
    pf::ScopedUiServices scope(recorder);
    // Answers are used in order, one per box.
    recorder.answers = {pf::BoxAnswer::No};
    EXPECT_EQ(pf::Ui().MessageBox(nullptr, QStringLiteral("串口打开失败"), QStringLiteral("错误"),
                                  pf::BoxIcon::Error, pf::BoxButtons::YesNo),
              pf::BoxAnswer::No);
    // With the queue used up, a box is answered with its first button.
    EXPECT_EQ(pf::Ui().MessageBox(nullptr, QStringLiteral("b"), QStringLiteral("Warning"),
                                  pf::BoxIcon::Warning, pf::BoxButtons::YesNo),
              pf::BoxAnswer::Yes);
    // For OkCancel the first button is Ok.
    EXPECT_EQ(pf::Ui().MessageBox(nullptr, QStringLiteral("c"), QString(), pf::BoxIcon::None,
                                  pf::BoxButtons::OkCancel),
              pf::BoxAnswer::Ok);
    // Every box is logged, answered from the queue or not.
    ASSERT_EQ(recorder.boxes.size(), 3u);
    EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("串口打开失败"));
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("错误"));
    EXPECT_EQ(recorder.boxes[0].icon, pf::BoxIcon::Error);
    EXPECT_EQ(recorder.boxes[1].icon, pf::BoxIcon::Warning);
}

TEST(UiServices, FileDialogsAnswerFromTheirQueuesElseCancel) {
    pf::RecordingUiServices recorder;
    pf::ScopedUiServices scope(recorder);
    recorder.openAnswers = {QStringLiteral("/tmp/a.vpz")};
    const QString filter = QStringLiteral("配置文件 (*.vpz)");
    EXPECT_EQ(pf::Ui().OpenFileName(nullptr, QString(), QString(), filter),
              std::optional<QString>(QStringLiteral("/tmp/a.vpz")));
    // With the open queue used up, the answer is nullopt, the same as Cancel.
    EXPECT_EQ(pf::Ui().OpenFileName(nullptr, QString(), QString(), filter), std::nullopt);
    // No save answers were queued, so it is cancelled.
    EXPECT_EQ(pf::Ui().SaveFileName(nullptr, QString(), QStringLiteral("Varnel"), filter,
                                    QStringLiteral("vpz")),
              std::nullopt);
    ASSERT_EQ(recorder.openRequests.size(), 2u);
    EXPECT_EQ(recorder.openRequests[0].filter, filter);
    ASSERT_EQ(recorder.saveRequests.size(), 1u);
    // The request keeps the directory or suggested name it was given.
    EXPECT_EQ(recorder.saveRequests[0].directoryOrSuggestion, QStringLiteral("Varnel"));
}

TEST(UiServices, ModalRunsGoToTheTestsHandlerWithoutBlocking) {
    pf::RecordingUiServices recorder;
    pf::ScopedUiServices scope(recorder);
    QDialog dialog;
    // Without a handler a modal run returns 0 at once.
    EXPECT_EQ(pf::Ui().RunModal(dialog), 0);
    recorder.onModal = [](QDialog& d) {
        d.setObjectName(QStringLiteral("seen"));
        return static_cast<int>(QDialog::Accepted);
    };
    // The handler gets the dialog itself and its result is returned.
    EXPECT_EQ(pf::Ui().RunModal(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("seen"));
    // Both runs are logged, with or without a handler.
    EXPECT_EQ(recorder.modalRuns.size(), 2u);
}

// Qt's own texts in the program's language: the standard buttons of boxes and
// what the file dialogs say. The test main sets the layer up as the program does.
TEST(QtTranslations, BoxesAndFileDialogsSpeakChinese) {
    ASSERT_TRUE(pf::InstallQtTranslations()) << "qt6-translations-l10n is installed by setup.sh";
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));

    QFileDialog dialog;
    // The Qt-drawn dialog is needed so its QDialogButtonBox can be found and its text read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    const QString save = buttons->button(QDialogButtonBox::Save)->text();
    EXPECT_TRUE(save.contains(QStringLiteral("保存"))) << save.toStdString();
    // The translation is looked up for this Qt source text.
    const QString replace = QFileDialog::tr("%1 already exists.\nDo you want to replace it?");
    EXPECT_TRUE(replace.contains(QStringLiteral("替换"))) << replace.toStdString();
}
