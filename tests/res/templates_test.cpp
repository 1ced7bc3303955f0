/*
 * Checks the dialog templates against the rules the panels depend on. Each of the eight templates
 * must be found by number, control ids must not repeat within a template, and every picture a
 * control names must be compiled into the resources. Every control must fit its dialog once sizes
 * are doubled to pixels, and the main panel's controls must have the kinds the panel binds. Paired
 * pictures show one of each pair, and radio groups and the pitch row are laid out as the dialogs
 * read them. The helper Ids collects the ids of the items a predicate keeps.
 */
#include "res/resource_ids.h"
#include "res/templates.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace melvaro::res {
namespace {

using platform::ControlKind;
using platform::DialogItem;
using platform::DialogTemplate;
namespace style = platform::style;

// Returns a set, so the comparisons below ignore template order and count each id once.
std::set<int> Ids(const DialogTemplate& t, bool (*keep)(const DialogItem&)) {
    std::set<int> ids;
    for (const DialogItem& item : t.items)
        if (keep(item))
            ids.insert(item.id);
    return ids;
}

TEST(Templates, AllEightAreFoundByNumber) {
    const int expected[] = {100, 130, 145, 187, 188, 191, 209, 210};
    // AllTemplates lists the templates in ascending id order, and FindTemplate returns the same
    // pointer as that list.
    ASSERT_EQ(AllTemplates().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(AllTemplates()[i]->id, expected[i]);
        EXPECT_EQ(FindTemplate(expected[i]), AllTemplates()[i]);
    }
    // 131 names a bitmap, not a template, so the lookup finds nothing.
    EXPECT_EQ(FindTemplate(131), nullptr);
    EXPECT_EQ(FindItem(MainPanelTemplate(), 1027)->bitmap, 133);
    // Unnamed controls cannot be looked up, so FindItem returns null for kNoControlId.
    EXPECT_EQ(FindItem(MainPanelTemplate(), kNoControlId), nullptr);
}

// Controls are bound by id, so an id may occur once per template.
TEST(Templates, ControlIdsAreUniqueInEachTemplate) {
    for (const DialogTemplate* t : AllTemplates()) {
        std::set<int> seen;
        for (const DialogItem& item : t->items) {
            // Items carrying kNoControlId are exempt and may share it.
            if (item.id != kNoControlId) {
                EXPECT_TRUE(seen.insert(item.id).second)
                    << "template " << t->id << " id " << item.id;
            }
        }
    }
}

TEST(Templates, EveryPictureTheyNameIsCompiledIn) {
    for (const DialogTemplate* t : AllTemplates())
        for (const DialogItem& item : t->items) {
            if (item.bitmap == 0)
                continue;
            // Every Icon item maps to the one program icon resource whatever number it holds; the
            // next check requires that number to be kProgramIconId.
            const QString path = item.kind == ControlKind::Icon
                                     ? QStringLiteral(":/icons/melvaro.bmp")
                                     : QStringLiteral(":/bitmaps/%1.bmp").arg(item.bitmap);
            EXPECT_TRUE(item.kind != ControlKind::Icon || item.bitmap == kProgramIconId);
            EXPECT_TRUE(QFile::exists(path))
                << "template " << t->id << " control " << item.id << " names " << item.bitmap;
        }
}

// Pictures and faders take the size of their bitmap on screen; with that
// size every control must lie inside its dialog (open drop-down lists aside).
TEST(Templates, EveryControlLiesInsideItsDialog) {
    for (const DialogTemplate* t : AllTemplates())
        for (const DialogItem& item : t->items) {
            // Drop-down lists are excluded because they reach past their dialog when open, and
            // icons are skipped as well.
            if (item.kind == ControlKind::ComboBox || item.kind == ControlKind::Icon)
                continue;
            // Template units are doubled to pixels, as the 480 x 313 main panel becomes the 960 x
            // 626 of its background.
            QRect r(item.x * 2, item.y * 2, item.cx * 2, item.cy * 2);
            if (item.bitmap != 0)
                r.setSize(QImage(QStringLiteral(":/bitmaps/%1.bmp").arg(item.bitmap)).size());
            EXPECT_TRUE(QRect(0, 0, t->cx * 2, t->cy * 2).contains(r))
                << "template " << t->id << " control " << item.id;
        }
}

// The panel's member list names its controls by kind; the control tables
// must give each of them the matching kind.
TEST(Templates, MainPanelControlsHaveTheKindsThePanelBindsThemTo) {
    const DialogTemplate& t = MainPanelTemplate();
    // Doubled, this gives 960 x 626, the size of background bitmap 132.
    EXPECT_EQ(t.cx, 480);
    EXPECT_EQ(t.cy, 313);
    const std::set<int> faders{1001, 1002, 1003, 1004, 1005, 1006, 1008, 1009, 1010,
                               1012, 1015, 1016, 1018, 1020, 1024, 1026, 1027};
    const std::set<int> readouts{1007, 1011, 1013, 1014, 1017, 1019, 1021, 1022, 1023, 1025};
    const std::set<int> clickable{1028, 1030, 1033, 1035, 1037, 1040, 1042, 1044, 1046,
                                  1048, 1050, 1051, 1053, 1055, 1056, 1057, 1060, 1062,
                                  1063, 1064, 1066, 1069, 1070, 1072, 1073};
    const std::set<int> lit{1029, 1031, 1032, 1034, 1036, 1038, 1039, 1041, 1043, 1045, 1047,
                            1049, 1052, 1054, 1058, 1059, 1061, 1065, 1067, 1068, 1071};
    // Only faders with a bitmap are compared; a fader item with bitmap 0 falls outside this set.
    EXPECT_EQ(Ids(t, [](const DialogItem& i) { return i.kind == ControlKind::Fader && i.bitmap; }),
              faders);
    EXPECT_EQ(Ids(t, [](const DialogItem& i) { return i.kind == ControlKind::Readout; }), readouts);
    EXPECT_EQ(Ids(t,
                  [](const DialogItem& i) {
                      // Clickable pictures are those of the hand kind that also notify their
                      // parent.
                      return i.kind == ControlKind::HandPicture && (i.styles & style::kNotify);
                  }),
              clickable);
    EXPECT_EQ(Ids(t, [](const DialogItem& i) { return i.kind == ControlKind::ImageButton; }),
              (std::set<int>{1076, 1104, 1106}));
    EXPECT_EQ(Ids(t,
                  [](const DialogItem& i) {
                      // Lit lamps are plain pictures that do not notify.
                      return i.kind == ControlKind::Picture && !(i.styles & style::kNotify);
                  }),
              lit);
    EXPECT_EQ(Ids(t, [](const DialogItem& i) { return i.kind == ControlKind::ComboBox; }),
              (std::set<int>{1074, 1075}));
    EXPECT_EQ(Ids(t, [](const DialogItem& i) { return i.kind == ControlKind::NumberField; }),
              (std::set<int>{1101, 1103}));
    // Every fader must both be a tab stop and notify its parent.
    for (int id : faders)
        EXPECT_EQ(FindItem(t, id)->styles & (style::kTabStop | style::kNotify),
                  style::kTabStop | style::kNotify)
            << id;
}

// Two pictures at one place make a choice: exactly one of them shows.
TEST(Templates, PairedPicturesShowExactlyOneOfEachPair) {
    // Groups pictures by template position; two at one position form a pair.
    std::map<std::pair<int, int>, std::vector<const DialogItem*>> places;
    for (const DialogItem& item : MainPanelTemplate().items)
        if (item.kind == ControlKind::Picture || item.kind == ControlKind::HandPicture)
            places[{item.x, item.y}].push_back(&item);
    int pairs = 0;
    for (const auto& [at, items] : places) {
        if (items.size() == 1)
            continue;
        // More than two pictures at one position fails here.
        ASSERT_EQ(items.size(), 2u) << at.first << "," << at.second;
        ++pairs;
        // The two start in opposite visibility, so exactly one shows at first.
        EXPECT_NE(items[0]->visible, items[1]->visible) << items[0]->id << "/" << items[1]->id;
        // The lit picture takes no clicks, except for noise gate and exciter,
        // whose "on" picture is clicked to switch off again.
        const bool bothClickable = std::set<int>{1063, 1064}.count(items[0]->id) > 0;
        const int clickable =
            bool(items[0]->styles & style::kNotify) + bool(items[1]->styles & style::kNotify);
        EXPECT_EQ(clickable, bothClickable ? 2 : 1) << items[0]->id << "/" << items[1]->id;
    }
    // Twenty-three pairs in all.
    EXPECT_EQ(pairs, 6 + 5 + 8 + 2 + 2);
}

// The room buttons: each clickable unlit picture lies over (after) the lit
// picture of its room, so hiding it uncovers the lit one.
TEST(Templates, EffectPanelUnlitRoomsLieOverTheLitOnes) {
    const auto& items = EffectPanelTemplate().items;
    for (int room = 0; room < 3; ++room) {
        // Lit room pictures have ids 1093 to 1095 and their unlit partners 1096 to 1098.
        const DialogItem* lit = FindItem(EffectPanelTemplate(), 1093 + room);
        const DialogItem* unlit = FindItem(EffectPanelTemplate(), 1096 + room);
        ASSERT_TRUE(lit && unlit);
        // Pointer differences give template indices, and the later item lies over the earlier one.
        EXPECT_LT(lit - items.data(), unlit - items.data());
        EXPECT_EQ(std::pair(lit->x, lit->y), std::pair(unlit->x, unlit->y));
        // Only the unlit picture takes clicks.
        EXPECT_FALSE(lit->styles & style::kNotify);
        EXPECT_TRUE(unlit->styles & style::kNotify);
    }
}

// The key-shift row reads as one row: nine buttons of one size, evenly
// apart, none touching another, all inside the frame.
TEST(Templates, PitchButtonsAreEvenlySpacedInsideTheirFrame) {
    const DialogTemplate& pitch = PitchPanelTemplate();
    std::vector<const DialogItem*> row;
    const DialogItem* frame = nullptr;
    for (const DialogItem& item : pitch.items) {
        if (item.kind == ControlKind::RadioButton)
            row.push_back(&item);
        // The last group box in the template is taken as the frame.
        if (item.kind == ControlKind::GroupBox)
            frame = &item;
    }
    ASSERT_EQ(row.size(), 9u);
    ASSERT_NE(frame, nullptr);
    // Sorted by x because template order need not run left to right.
    std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->x < b->x; });
    // The gap between the first two buttons sets the spacing that every later pair must repeat.
    const int gap = row[1]->x - (row[0]->x + row[0]->cx);
    EXPECT_GT(gap, 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
        SCOPED_TRACE(row[i]->text);
        EXPECT_EQ(row[i]->cx, row[0]->cx);
        EXPECT_EQ(row[i]->y, row[0]->y);
        if (i > 0)
            EXPECT_EQ(row[i]->x - (row[i - 1]->x + row[i - 1]->cx), gap);
        // Only horizontal containment is checked, strictly inside the frame's left and right
        // edges.
        EXPECT_GT(row[i]->x, frame->x);
        EXPECT_LT(row[i]->x + row[i]->cx, frame->x + frame->cx);
    }
    // After sorting, the leftmost button reads b4 and the rightmost #4.
    EXPECT_EQ(row.front()->text, "b4");
    EXPECT_EQ(row.back()->text, "#4");
}

// Radio groups start at their first button; the pitch and voice toggles are
// push-like buttons, the value order is the template order.
TEST(Templates, RadioGroupsStartWhereTheDialogsReadThem) {
    // first is the id of the group's first button and count how many follow it in template order;
    // pushLike says whether each must have the push-like style.
    struct Case {
        const DialogTemplate& dialog;
        int first, count;
        bool pushLike;
    };
    for (const Case& c :
         {Case{PortTemplate(), 1065, 9, false}, Case{LinkModeTemplate(), 1069, 2, false},
          Case{VoicePanelTemplate(), 1108, 4, true}, Case{PitchPanelTemplate(), 1112, 9, true}}) {
        const auto& items = c.dialog.items;
        const DialogItem* first = FindItem(c.dialog, c.first);
        ASSERT_NE(first, nullptr);
        // The group's index in the template; its buttons must follow from here consecutively.
        const std::ptrdiff_t at = first - items.data();
        for (int i = 0; i < c.count; ++i) {
            const DialogItem& item = items[std::size_t(at + i)];
            EXPECT_EQ(item.kind, ControlKind::RadioButton) << item.id;
            // Ids rise by one with template order, so a button's value is its offset from first.
            EXPECT_EQ(item.id, c.first + i);
            // Only the first button carries kGroup; a second one would split the group.
            EXPECT_EQ(bool(item.styles & style::kGroup), i == 0) << item.id;
            EXPECT_EQ(bool(item.styles & style::kPushLike), c.pushLike) << item.id;
        }
        // The control after the group ends it.
        if (std::size_t(at + c.count) < items.size()) {
            const DialogItem& next = items[std::size_t(at + c.count)];
            // The next control either is not a radio button or starts a group of its own.
            EXPECT_TRUE(next.kind != ControlKind::RadioButton || (next.styles & style::kGroup));
        }
    }
}

} // namespace
} // namespace melvaro::res
