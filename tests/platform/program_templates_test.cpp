// The program's own templates laid out by the dialog layer (no artwork linked here).
#include "platform/dialog_builder.h"
#include "platform/window_message.h"
#include "res/templates.h"

#include <QComboBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;

TEST(ProgramTemplates, EveryTemplateLaysOutCompletely) {
    for (const pf::DialogTemplate* dialogTemplate : melvaro::res::AllTemplates()) {
        // Failures name the template id.
        SCOPED_TRACE(dialogTemplate->id);
        QWidget dialog;
        const auto controls = pf::CreateDialogControls(dialog, *dialogTemplate);
        ASSERT_EQ(controls.size(), dialogTemplate->items.size());
        // Each template's size in units doubles into pixels.
        EXPECT_EQ(dialog.size(), QSize(dialogTemplate->cx * 2, dialogTemplate->cy * 2));
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const pf::DialogItem& item = dialogTemplate->items[i];
            EXPECT_EQ(pf::ControlId(controls[i]), item.id);
            EXPECT_EQ(controls[i]->isHidden(), !item.visible) << item.id;
            // Items sharing kNoControlId cannot be found by id, so only their order and visibility
            // are checked.
            if (item.id != melvaro::res::kNoControlId) {
                EXPECT_EQ(pf::FindControl(&dialog, item.id), controls[i]) << item.id;
            }
            // Combo boxes are left out of the position check; only other kinds must sit at exactly
            // twice their template coordinates.
            if (qobject_cast<QComboBox*>(controls[i]) == nullptr) {
                EXPECT_EQ(controls[i]->pos(), QPoint(item.x * 2, item.y * 2)) << item.id;
            }
        }
    }
}

TEST(ProgramTemplates, MainPanelIsTheSizeOfItsBackground) {
    const pf::DialogTemplate* panel = melvaro::res::FindTemplate(130);
    ASSERT_NE(panel, nullptr);
    QWidget dialog;
    pf::CreateDialogControls(dialog, *panel);
    // Template 130, the main panel, lays out at 960 by 626 pixels.
    EXPECT_EQ(dialog.size(), QSize(960, 626));
}
