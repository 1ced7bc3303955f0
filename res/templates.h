#pragma once

#include <span>

#include "platform/dialog_template.h"

// The program's dialog templates as data. The panels build their windows from
// them and the artwork generator reads the same tables, so every caption, scale
// and frame drawn on a background sits at the place of its control.
namespace melvaro::res {

// Template controls that the program never addresses (title strips, group
// boxes, fixed texts) carry this id.
inline constexpr int kNoControlId = -1;

const platform::DialogTemplate& AboutTemplate();       // 100
const platform::DialogTemplate& MainPanelTemplate();   // 130
const platform::DialogTemplate& StatusPanelTemplate(); // 145
const platform::DialogTemplate& PortTemplate();        // 187
const platform::DialogTemplate& LinkModeTemplate();    // 188
const platform::DialogTemplate& EffectPanelTemplate(); // 191
const platform::DialogTemplate& VoicePanelTemplate();  // 209
const platform::DialogTemplate& PitchPanelTemplate();  // 210

// Every template above, in ascending id order.
std::span<const platform::DialogTemplate* const> AllTemplates();

// The template with this id, or nullptr.
const platform::DialogTemplate* FindTemplate(int id);

// The control with this id in a template, or nullptr (kNoControlId finds nothing).
const platform::DialogItem* FindItem(const platform::DialogTemplate& dialog, int controlId);

} // namespace melvaro::res
