/*
 * Checks the tables behind the effect, pitch and voice panels without opening a window. Each
 * effect row turns a stored byte into a fader position, readout text, per-program command key and
 * the value sent to the device. The rows must match the effect dialog template and the order of a
 * program's record bytes. The choice rows must have one button per value of their field.
 */
#include <gtest/gtest.h>

#include "device/field_table.h"
#include "panels/aux_panel_controls.h"
#include "res/aux_panel_ids.h"
#include "res/templates.h"

namespace melvaro::panel {
namespace {

namespace ids = res::aux_panel;

// The eight columns of the effect panel: fader value, readout text, key of
// each program and value byte sent, for bytes at the edges and in between.
TEST(EffectRows, ByteFaderTextKeyAndValueSent) {
    // One expected row: the fader id, the stored byte, the fader position, readout text, command
    // key for programs 0 to 2, and value sent. Together the cases show the mappings. For 0–99
    // fields, position = 99 − byte, so byte 50 gives 49. For tone fields (0–48), position = 48 −
    // byte and the text is (byte − 24) × 0.5 dB, so byte 25 gives "0.5". The value sent is always
    // byte + 1.
    struct Case {
        int fader;
        std::uint8_t byte;
        int position;
        const char* text;
        const char* keys[3];
        int sent;
    };
    const Case cases[] = {
        {ids::kEchoVolumeFader, 99, 0, "  99", {"{cvola", "{cvolb", "{cvolc"}, 100},
        {ids::kEchoVolumeFader, 0, 99, "   0", {"{cvola", "{cvolb", "{cvolc"}, 1},
        {ids::kEchoDelayFader, 50, 49, "  50", {"{edela", "{edelb", "{edelc"}, 51},
        {ids::kEchoRepeatFader, 7, 92, "   7", {"{ecrea", "{ecreb", "{ecrec"}, 8},
        {ids::kReverbVolumeFader, 30, 69, "  30", {"{revva", "{revvb", "{revvc"}, 31},
        {ids::kReverbTimeFader, 1, 98, "   1", {"{revta", "{revtb", "{revtc"}, 2},
        {ids::kEffectTrebleFader, 24, 24, "0.0", {"{effta", "{efftb", "{efftc"}, 25},
        {ids::kEffectTrebleFader, 0, 48, "-12.0", {"{effta", "{efftb", "{efftc"}, 1},
        {ids::kEffectTrebleFader, 48, 0, "12.0", {"{effta", "{efftb", "{efftc"}, 49},
        {ids::kEffectMidFader, 25, 23, "0.5", {"{effma", "{effmb", "{effmc"}, 26},
        {ids::kEffectBassFader, 0, 48, "-12.0", {"{effba", "{effbb", "{effbc"}, 1},
        {ids::kEffectBassFader, 48, 0, "12.0", {"{effba", "{effbb", "{effbc"}, 49},
        // Bytes beyond the range (from a file or a reply) show the top.
        {ids::kEchoVolumeFader, 120, 0, "  99", {"{cvola", "{cvolb", "{cvolc"}, 121},
        {ids::kEffectMidFader, 60, 0, "12.0", {"{effma", "{effmb", "{effmc"}, 61},
    };
    for (const Case& c : cases) {
        const EffectRow* row = FindEffectRow(c.fader);
        ASSERT_NE(row, nullptr) << c.fader;
        SCOPED_TRACE(std::string(row->caption) + " byte " + std::to_string(c.byte));
        EXPECT_EQ(PositionFromByte(*row, c.byte), c.position);
        // A byte beyond the range maps to position 0, which converts back to the field's maximum,
        // not to the byte. So the reverse check is made only within the range.
        if (c.byte <= FactsOf(row->field).max) {
            EXPECT_EQ(ByteFromPosition(*row, c.position), c.byte);
        }
        EXPECT_EQ(DisplayText(*row, c.byte), c.text);
        for (int program = 0; program < 3; ++program)
            EXPECT_EQ(EffectKey(*row, program), c.keys[program]);
        // Even the out-of-range bytes are sent as byte + 1 (120 gives 121), although the readout
        // shows the top.
        EXPECT_EQ(LiveValue(row->field, c.byte), c.sent);
    }
}

// Every row names a fader and a readout of template 191, the record bytes of
// a program in the order of the columns, and only the tone is shown-only.
TEST(EffectRows, MatchTheTemplateAndTheProgramRecord) {
    const auto& dialog = res::EffectPanelTemplate();
    const Field order[] = {Field::EchoVolume,   Field::EchoDelay,  Field::EchoRepeat,
                           Field::ReverbVolume, Field::ReverbTime, Field::EffectTreble,
                           Field::EffectMid,    Field::EffectBass};
    // The eight rows must follow the record order in `order`.
    ASSERT_EQ(EffectRows().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const EffectRow& row = EffectRows()[i];
        EXPECT_EQ(row.field, order[i]);
        EXPECT_EQ(res::FindItem(dialog, row.id)->kind, platform::ControlKind::Fader);
        EXPECT_EQ(res::FindItem(dialog, row.readout)->kind, platform::ControlKind::Readout);
        // Only rows 5 to 7, the treble, mid and bass rows, are ShowOnly.
        EXPECT_EQ(row.rule == FaderRule::ShowOnly, i >= 5) << row.id;
    }
    // Each room button and its lit picture must use the bitmaps the rows expect, and the button
    // must be a HandPicture control.
    for (const RoomRow& room : Rooms()) {
        EXPECT_EQ(res::FindItem(dialog, room.button)->bitmap, room.buttonBitmap);
        EXPECT_EQ(res::FindItem(dialog, room.lit)->bitmap, room.litBitmap);
        EXPECT_EQ(res::FindItem(dialog, room.button)->kind, platform::ControlKind::HandPicture);
    }
}

TEST(ChoicePanels, ButtonsMatchTheirTemplatesAndValues) {
    struct Panel {
        const ChoicePanelRow& row;
        const platform::DialogTemplate& dialog;
    };
    for (const Panel& p : {Panel{PitchChoices(), res::PitchPanelTemplate()},
                           Panel{VoiceChoices(), res::VoicePanelTemplate()}}) {
        const FieldFacts& facts = FactsOf(p.row.field);
        // There must be one button for each value from the field's min to its max.
        ASSERT_EQ(p.row.buttons.size(), static_cast<std::size_t>(facts.max - facts.min + 1));
        for (std::size_t i = 0; i < p.row.buttons.size(); ++i) {
            const ChoiceButton& b = p.row.buttons[i];
            const platform::DialogItem* item = res::FindItem(p.dialog, b.id);
            ASSERT_NE(item, nullptr) << b.id;
            EXPECT_EQ(item->text, b.text);
            // Button values are the radio index plus 1, so the first button stands for 1.
            EXPECT_EQ(b.value, static_cast<int>(i) + 1) << "radio index + 1";
        }
        // 0 and a value above the maximum select no button.
        EXPECT_EQ(ChoiceOfValue(p.row, 0), nullptr);
        EXPECT_EQ(ChoiceOfValue(p.row, facts.max + 1), nullptr);
    }
}

} // namespace
} // namespace melvaro::panel
