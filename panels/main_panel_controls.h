#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/field_table.h"
#include "device/selectors.h"

// The main panel as data: one row for each of its controls. The panel binds,
// sets up, changes and refreshes its controls from these rows; the gallery,
// the artwork generator and the tests read the same rows. Offsets, ranges,
// keys and live value bytes are never written here: they come from the
// device's field table through the field of a row.
namespace melvaro::panel {

// Which part of the panel a control belongs to.
enum class Section : std::uint8_t { Microphone, Music, Output };

// Which repeated field a control edits; each device session has its own.
using melvaro::Selectors;

// The index of a repeated field for the current selectors (0 for a single field).
int IndexOf(Field field, const Selectors& selectors);

// How a fader's changes are handled.
enum class FaderRule : std::uint8_t {
    Plain,    // store, show, send
    Limited,  // a volume that may not lie above its maximum field
    ShowOnly, // switched off for the whole run; shows its byte, never sends
};

struct Margins {
    int left, top, right, bottom;
};

struct FaderRow {
    int id;
    Section section;
    Field field;      // with its index rule (tone set, program, output) in the field table
    int track, thumb; // bitmaps
    Margins margins;
    int readout;             // the seven-segment readout above it; 0 when none
                             // (shown number = byte − the field's zero byte)
    std::string_view format; // readout format, or the format of the balloon reading
    bool balloon;            // the reading shows in the balloon tip on hover
    FaderRule rule;
    std::optional<Field> maximum; // the maximum field of a limited volume
    std::string_view caption;     // as printed on the panel
};

// The seventeen faders, in the order the panel sets them up.
std::span<const FaderRow> Faders();
const FaderRow* FindFader(int id);
const FaderRow* FindFaderByReadout(int readoutId);

// A fader's value runs from 0 (top) to its field's range maximum (bottom); the
// byte is the maximum minus the value, so the top is the highest level.
int FaderMaximum(const FaderRow& row);
std::uint8_t ByteFromPosition(const FaderRow& row, int position);
int PositionFromByte(const FaderRow& row, std::uint8_t byte);
// The number a byte stands for, beyond the field's range too (a readout
// clamps it to its limits itself; a balloon shows it as it is).
int DisplayNumber(const FaderRow& row, std::uint8_t byte);
int DisplayMinimum(const FaderRow& row);
int DisplayMaximum(const FaderRow& row);
// The text of a balloon reading for a byte.
std::string DisplayText(const FaderRow& row, std::uint8_t byte);

// Picture choices: a clickable picture and, for one-of-many choices, the lit
// picture at the same place that shows the selection.
enum class ChoiceGroup : std::uint8_t {
    MicToneSet,  // selector; six pictures, three per set
    MusicSource, // field musicSource
    Output,      // selector
    Phase,       // field phase
    NoiseGate,   // field noiseGate; both pictures clickable, a click switches
    Exciter,     // no parameter; both pictures clickable, a click switches
};

struct ChoiceRow {
    ChoiceGroup group;
    Section section;
    int value;   // the selector value or byte this picture stands for
    int picture; // clickable (unlit, or the state shown for a switch)
    int lit;     // lit picture; 0 for a switch
    int pictureBitmap, litBitmap;
    std::string_view caption;
};

std::span<const ChoiceRow> Choices();
const ChoiceRow* FindChoiceByPicture(int id);
// The field a group stores, when it has one.
std::optional<Field> FieldOfGroup(ChoiceGroup group);
// A switch shows one of two clickable pictures; a click on it selects the other value.
bool IsSwitch(ChoiceGroup group);
// What a screen reader calls a group of choices, and one choice within it
// (its caption without the group's).
std::string_view GroupCaption(ChoiceGroup group);
std::string_view ChoiceCaption(const ChoiceRow& row);

struct NumberFieldRow {
    int id;
    Field field; // the maximum, −24 to 0 on screen, byte = number + 24
    int fader;   // the volume fader it limits (and, through it, the readout)
    std::string_view caption;
};
std::span<const NumberFieldRow> NumberFields();
const NumberFieldRow* FindNumberField(int id);

struct ListRow {
    int id;
    Field field; // the selected index is the byte; the entries are the field's words
    std::string_view caption;
};
std::span<const ListRow> Lists();
const ListRow* FindList(int id);

struct ImageButtonRow {
    int id;
    int normal, hover, pressed; // bitmaps
    std::string_view caption;
};
std::span<const ImageButtonRow> ImageButtons();

// Controls that are in the template but never shown or used: the hidden OK
// and Cancel buttons (where Enter and Esc would land) and two check boxes.
std::span<const int> InertControls();

// The caption a screen reader gives a control: the printed caption, with the
// tone set or output where the control edits one of several.
std::string AccessibleCaption(int id, const Selectors& selectors);

} // namespace melvaro::panel
