/*
 * Gathers the eight templates into one static pointer array and searches it linearly, first by
 * template id and then by control id within a single template.
 */
#include <algorithm>
#include <array>

#include "res/templates.h"

namespace melvaro::res {

std::span<const platform::DialogTemplate* const> AllTemplates() {
    // Built once, on the first call; later calls return the same array.
    static const std::array<const platform::DialogTemplate*, 8> all{
        &AboutTemplate(),    &MainPanelTemplate(),   &StatusPanelTemplate(), &PortTemplate(),
        &LinkModeTemplate(), &EffectPanelTemplate(), &VoicePanelTemplate(),  &PitchPanelTemplate(),
    };
    return all;
}

const platform::DialogTemplate* FindTemplate(int id) {
    const auto all = AllTemplates();
    // If two templates shared an id, only the first in array order would be found.
    const auto it = std::find_if(all.begin(), all.end(), [id](auto* t) { return t->id == id; });
    return it == all.end() ? nullptr : *it;
}

const platform::DialogItem* FindItem(const platform::DialogTemplate& dialog, int controlId) {
    // Many rows share kNoControlId, so asking for it returns nullptr rather than whichever of
    // those rows comes first.
    if (controlId == kNoControlId)
        return nullptr;
    const auto it = std::find_if(dialog.items.begin(), dialog.items.end(),
                                 [controlId](const auto& item) { return item.id == controlId; });
    return it == dialog.items.end() ? nullptr : &*it;
}

} // namespace melvaro::res
