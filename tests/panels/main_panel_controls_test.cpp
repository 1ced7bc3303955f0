#include <gtest/gtest.h>

#include <map>
#include <set>

#include "panels/main_panel_controls.h"
#include "res/templates.h"

namespace melvaro::panel {
namespace {

using platform::ControlKind;

// Each control of template 130 has exactly one row, of the matching kind, and
// every row names a control of the template.
TEST(MainPanelControls, EveryTemplateControlHasOneRowOfItsKind) {
    std::map<int, ControlKind> rows; // id -> kind the row expects
    auto add = [&rows](int id, ControlKind kind) {
        EXPECT_TRUE(rows.emplace(id, kind).second) << "two rows for " << id;
    };
    for (const FaderRow& f : Faders()) {
        add(f.id, ControlKind::Fader);
        if (f.readout != 0)
            add(f.readout, ControlKind::Readout);
    }
    for (const ChoiceRow& c : Choices()) {
        add(c.picture, ControlKind::HandPicture);
        if (c.lit != 0)
            add(c.lit, ControlKind::Picture);
    }
    for (const NumberFieldRow& n : NumberFields())
        add(n.id, ControlKind::NumberField);
    for (const ListRow& l : Lists())
        add(l.id, ControlKind::ComboBox);
    for (const ImageButtonRow& b : ImageButtons())
        add(b.id, ControlKind::ImageButton);
    for (int id : InertControls())
        rows.emplace(id, res::FindItem(res::MainPanelTemplate(), id)->kind);

    std::set<int> seen;
    for (const platform::DialogItem& item : res::MainPanelTemplate().items) {
        ASSERT_TRUE(rows.count(item.id)) << "no row for control " << item.id;
        EXPECT_EQ(rows[item.id], item.kind) << item.id;
        seen.insert(item.id);
    }
    EXPECT_EQ(seen.size(), rows.size());
    EXPECT_EQ(Faders().size(), 17u);
    EXPECT_EQ(Choices().size(), 25u);
}

// The rows' bitmaps are those the template shows at creation.
TEST(MainPanelControls, RowsAndTemplateAgreeOnBitmaps) {
    const auto& t = res::MainPanelTemplate();
    for (const FaderRow& f : Faders())
        EXPECT_EQ(res::FindItem(t, f.id)->bitmap, f.track) << f.id;
    for (const ChoiceRow& c : Choices()) {
        EXPECT_EQ(res::FindItem(t, c.picture)->bitmap, c.pictureBitmap) << c.picture;
        if (c.lit != 0)
            EXPECT_EQ(res::FindItem(t, c.lit)->bitmap, c.litBitmap) << c.lit;
    }
    for (const ImageButtonRow& b : ImageButtons())
        EXPECT_EQ(res::FindItem(t, b.id)->bitmap, b.normal) << b.id;
}

// Every fader row, written out as the panel must behave: the byte at the top
// and bottom of the travel, what the readout (or balloon) shows there, the
// live value byte sent for the top, and the key for each index.
TEST(MainPanelControls, EveryFaderRowMapsValuesBytesTextsAndKeys) {
    struct Case {
        int id;
        int maximum; // fader range 0..maximum
        int topByte; // byte at value 0
        std::string topText, bottomText;
        int topSent;                   // live value byte for the top
        std::vector<std::string> keys; // per tone set, program or output
    };
    const std::vector<std::string> none;
    auto outputs = [](const std::string& prefix) {
        std::vector<std::string> keys;
        for (char c = 'a'; c <= 'h'; ++c)
            keys.push_back(prefix + c);
        return keys;
    };
    const Case cases[] = {
        {1015, 24, 24, "  12", " -12", 49, {"{mictat", "{mictbt"}},
        {1018, 24, 24, "  12", " -12", 49, {"{mictam", "{mictbm"}},
        {1020, 24, 24, "  12", " -12", 49, {"{mictab", "{mictbb"}},
        {1026, 5, 5, "", "", 6, {"{fbdl"}},
        {1016, 99, 99, "   0", " -99", 100, {"{micv"}},
        {1024, 99, 99, "   0", " -99", 100, {"{evola", "{evolb", "{evolc"}},
        {1006, 31, 31, "  19", " -12", 32, {"{msiv"}},
        {1008, 24, 24, "  12", " -12", 49, {"{mustt"}},
        {1009, 24, 24, "  12", " -12", 49, {"{mustm"}},
        {1010, 24, 24, "  12", " -12", 49, {"{mustb"}},
        {1012, 80, 80, "   0", " -80", 81, {"{musv"}},
        {1027, 80, 80, "  0 dB", "-80 dB", 81, outputs("{chav")},
        {1001, 99, 99, " 99 %", "  0 %", 100, outputs("{chaoa")},
        {1002, 99, 99, " 99 %", "  0 %", 100, outputs("{chaob")},
        {1003, 99, 99, " 99 %", "  0 %", 100, outputs("{chaoc")},
        {1004, 99, 99, " 99 %", "  0 %", 100, outputs("{chaod")},
        {1005, 99, 99, " 99 %", "  0 %", 100, outputs("{chaoe")},
    };
    ASSERT_EQ(std::size(cases), Faders().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const FaderRow* row = FindFader(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(FaderMaximum(*row), c.maximum);
        EXPECT_EQ(ByteFromPosition(*row, 0), c.topByte);
        EXPECT_EQ(ByteFromPosition(*row, c.maximum), 0);
        EXPECT_EQ(PositionFromByte(*row, static_cast<std::uint8_t>(c.topByte)), 0);
        EXPECT_EQ(DisplayText(*row, static_cast<std::uint8_t>(c.topByte)), c.topText);
        EXPECT_EQ(DisplayText(*row, 0), c.bottomText);
        EXPECT_EQ(LiveValue(row->field, ByteFromPosition(*row, 0)), c.topSent);
        ASSERT_EQ(static_cast<std::size_t>(RepeatCount(FactsOf(row->field).repeat)), c.keys.size());
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            Selectors s{static_cast<int>(i) % 2, static_cast<int>(i), static_cast<int>(i) % 3};
            EXPECT_EQ(LiveKey(row->field, IndexOf(row->field, s)), c.keys[i]);
        }
    }
}

// A reading says what the byte holds, beyond the range too: the balloon
// over an output fader must not show 0 dB for a volume the device plays at
// +20 dB.
TEST(MainPanelControls, ReadingsShowBytesBeyondTheRangeAsTheyAre) {
    const FaderRow& tone = *FindFader(1015);
    EXPECT_EQ(DisplayText(tone, 12), "   0");
    EXPECT_EQ(DisplayText(tone, 200), " 188");
    const FaderRow& output = *FindFader(1027);
    EXPECT_EQ(DisplayText(output, 60), "-20 dB");
    EXPECT_EQ(DisplayText(output, 100), " 20 dB");
    EXPECT_EQ(DisplayText(output, 255), "175 dB");
}

TEST(MainPanelControls, ListsHoldOneTextPerByteValue) {
    for (const ListRow& list : Lists()) {
        EXPECT_EQ(FactsOf(list.field).words.size(), std::size_t{FactsOf(list.field).max} + 1u)
            << list.id;
        for (std::string_view text : FactsOf(list.field).words)
            EXPECT_EQ(text.size(), 11u) << list.id << " '" << text << "'";
    }
    EXPECT_EQ(FactsOf(FindList(1074)->field).words.front(), "OFF        ");
    EXPECT_EQ(FactsOf(FindList(1075)->field).words.back(), "335.0    Hz");
}

} // namespace
} // namespace melvaro::panel
