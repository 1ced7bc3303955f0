// The keyboard and screen-reader side of the main panel's pictures: each
// group of picture choices, each switch and each picture button is one tab
// stop, and the tab order runs section by section as the template lists the
// controls.
#include "panels/main_panel_dlg.h"

#include <algorithm>
#include <vector>

#include "res/templates.h"
#include "widgets/choice_group.h"

namespace melvaro {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void CMainPanelDlg::SetUpChoiceGroups() {
    using Kind = CChoiceGroup::Kind;
    using Face = CChoiceGroup::Face;
    std::vector<panel::ChoiceGroup> groups;
    for (const panel::ChoiceRow& row : panel::Choices()) {
        if (std::find(groups.begin(), groups.end(), row.group) == groups.end())
            groups.push_back(row.group);
    }
    for (panel::ChoiceGroup g : groups) {
        const QString caption = FromUtf8(panel::GroupCaption(g));
        if (panel::IsSwitch(g)) {
            // The off and the on picture are two looks of one switch.
            std::vector<Face> faces;
            for (const panel::ChoiceRow& row : panel::Choices()) {
                if (row.group == g && Control(row.picture) != nullptr)
                    faces.push_back({Control(row.picture), row.value != 0});
            }
            auto* group = new CChoiceGroup(this, Kind::Toggle, caption);
            group->AddChoice(caption, faces);
            continue;
        }
        auto* group = new CChoiceGroup(this, Kind::Radio, caption);
        for (const panel::ChoiceRow& row : panel::Choices()) {
            QWidget* picture = Control(row.picture);
            QWidget* lit = Control(row.lit);
            if (row.group != g || picture == nullptr || lit == nullptr)
                continue;
            group->AddChoice(FromUtf8(panel::ChoiceCaption(row)), {{picture, false}, {lit, true}});
        }
    }
    for (const panel::ImageButtonRow& row : panel::ImageButtons()) {
        if (QWidget* button = Control(row.id)) {
            const QString caption = FromUtf8(row.caption);
            auto* group = new CChoiceGroup(this, Kind::Push, caption);
            group->AddChoice(caption, {{button, false}});
        }
    }

    std::vector<QWidget*> order;
    for (const platform::DialogItem& item : res::MainPanelTemplate().items)
        order.push_back(Control(item.id));
    OrderTabStops(order);
}

} // namespace melvaro
