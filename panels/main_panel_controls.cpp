/*
 * Keeps the main panel's controls as constant tables (faders, picture choices, number fields,
 * lists, image buttons) and answers lookups and conversions over them. Each table is exposed as a
 * span and searched linearly by the Find template, so the first matching row wins. Fader
 * positions, bytes and shown numbers are all derived from the row's field facts via FactsOf.
 * AccessibleCaption ties the tables together, trying each kind of control in turn and naming the
 * tone set, effect program or output a repeated field currently edits.
 */
#include "panels/main_panel_controls.h"

#include <algorithm>
#include <cstdio>

#include "res/main_panel_ids.h"

namespace melvaro::panel {
namespace {

using namespace res::main_panel;
namespace bmp = res::main_panel::bitmap;
using enum Field;
using enum FaderRule;
using G = ChoiceGroup;
// Short section names keep each table row on one line.
constexpr Section Microphone = Section::Microphone;
constexpr Section Music = Section::Music;
constexpr Section Out = Section::Output;

// Fader set-up order: microphone tone, feedback suppression, microphone
// volume, effect volume, input volume, music tone, music volume, then the
// output volume and the five shares.
// clang-format off
constexpr FaderRow kFaders[] = {
    // id, section, field, track, thumb, margins, readout, format, balloon, rule, maximum, caption
    {kMicTrebleFader, Microphone, MicToneTreble, bmp::kMicToneTrack, bmp::kSmallThumb, {3, 0, 5, 0}, kMicTrebleReadout, " %3d", false, Plain, {}, "话筒音调 高音"},
    {kMicMidFader, Microphone, MicToneMid, bmp::kMicToneTrack, bmp::kSmallThumb, {3, 0, 5, 0}, kMicMidReadout, " %3d", false, Plain, {}, "话筒音调 中音"},
    {kMicBassFader, Microphone, MicToneBass, bmp::kMicToneTrack, bmp::kSmallThumb, {3, 0, 5, 0}, kMicBassReadout, " %3d", false, Plain, {}, "话筒音调 低音"},
    {kFeedbackFader, Microphone, FeedbackSuppression, bmp::kFeedbackTrack, bmp::kSmallThumb, {0, 5, 5, 2}, 0, "", false, Plain, {}, "反馈抑制"},
    {kMicVolumeFader, Microphone, MicVolume, bmp::kMicVolumeTrack, bmp::kSmallThumb, {3, 0, 5, 0}, kMicVolumeReadout, "%4d", false, Limited, MicMaxVolume, "MIC音量"},
    {kEffectVolumeFader, Microphone, EffectVolume, bmp::kEffectVolumeTrack, bmp::kSmallThumb, {1, 3, 5, 4}, kEffectVolumeReadout, "%4d", false, Plain, {}, "效果音量"},
    {kInputVolumeFader, Music, InputVolume, bmp::kInputVolumeTrack, bmp::kSmallThumb, {0, 3, 5, 2}, kInputVolumeReadout, "%4d", false, ShowOnly, {}, "输入音量"},
    {kMusicTrebleFader, Music, MusicToneTreble, bmp::kMusicToneTrack, bmp::kSmallThumb, {5, 0, 5, 0}, kMusicTrebleReadout, " %3d", false, Plain, {}, "音乐音调 高音"},
    {kMusicMidFader, Music, MusicToneMid, bmp::kMusicToneTrack, bmp::kSmallThumb, {5, 0, 5, 0}, kMusicMidReadout, " %3d", false, Plain, {}, "音乐音调 中音"},
    {kMusicBassFader, Music, MusicToneBass, bmp::kMusicToneTrack, bmp::kSmallThumb, {5, 0, 5, 0}, kMusicBassReadout, " %3d", false, Plain, {}, "音乐音调 低音"},
    {kMusicVolumeFader, Music, MusicVolume, bmp::kMusicVolumeTrack, bmp::kSmallThumb, {3, 0, 5, 1}, kMusicVolumeReadout, "%4d", false, Limited, MusicMaxVolume, "音乐音量"},
    {kOutputVolumeFader, Out, OutputVolume, bmp::kOutputTrack, bmp::kOutputThumb, {2, 2, 5, 2}, 0, "%3d dB", true, Plain, {}, "输出音量"},
    {kShareMicFader, Out, MicShare, bmp::kOutputTrack, bmp::kOutputThumb, {2, 2, 5, 2}, 0, "%3d %%", true, Plain, {}, "MIC音量成分"},
    {kShareMusicLeftFader, Out, MusicLeftShare, bmp::kOutputTrack, bmp::kOutputThumb, {2, 2, 5, 2}, 0, "%3d %%", true, Plain, {}, "音乐左声道音量成分"},
    {kShareMusicRightFader, Out, MusicRightShare, bmp::kOutputTrack, bmp::kOutputThumb, {2, 2, 5, 2}, 0, "%3d %%", true, Plain, {}, "音乐右声道音量成分"},
    {kShareEffectLeftFader, Out, EffectLeftShare, bmp::kOutputTrack, bmp::kOutputThumb, {2, 2, 5, 2}, 0, "%3d %%", true, Plain, {}, "效果左声道音量成分"},
    {kShareEffectRightFader, Out, EffectRightShare, bmp::kOutputTrack, bmp::kOutputThumb, {2, 2, 5, 2}, 0, "%3d %%", true, Plain, {}, "效果右声道音量成分"},
};

// ShowChoice lights every row whose value matches, so choosing tone set 0 lights MIC 1, 3 and 5
// together. Switch rows carry 0 for the lit picture and its bitmap.
constexpr ChoiceRow kChoices[] = {
    // group, section, value, clickable picture, lit picture, their bitmaps, caption
    // Odd MIC buttons stand for tone set 0, even ones for set 1.
    {G::MicToneSet, Microphone, 0, kMic1Picture, kMic1Lit, bmp::kMic1Off, bmp::kMic1On, "MIC 1"},
    {G::MicToneSet, Microphone, 1, kMic2Picture, kMic2Lit, bmp::kMic2Off, bmp::kMic2On, "MIC 2"},
    {G::MicToneSet, Microphone, 0, kMic3Picture, kMic3Lit, bmp::kMic3Off, bmp::kMic3On, "MIC 3"},
    {G::MicToneSet, Microphone, 1, kMic4Picture, kMic4Lit, bmp::kMic4Off, bmp::kMic4On, "MIC 4"},
    {G::MicToneSet, Microphone, 0, kMic5Picture, kMic5Lit, bmp::kMic5Off, bmp::kMic5On, "MIC 5"},
    {G::MicToneSet, Microphone, 1, kMic6Picture, kMic6Lit, bmp::kMic6Off, bmp::kMic6On, "MIC 6"},
    // Switches: the picture of the present state is shown, and clicked to change it.
    {G::NoiseGate, Microphone, 0, kNoiseGateOffPicture, 0, bmp::kNoiseGateOff, 0, "噪音门 关"},
    {G::NoiseGate, Microphone, 1, kNoiseGateOnPicture, 0, bmp::kNoiseGateOn, 0, "噪音门 开"},
    {G::Exciter, Microphone, 0, kExciterOffPicture, 0, bmp::kExciterOff, 0, "激励 关"},
    {G::Exciter, Microphone, 1, kExciterOnPicture, 0, bmp::kExciterOn, 0, "激励 开"},
    {G::MusicSource, Music, 0, kSourceAutoPicture, kSourceAutoLit, bmp::kSourceAutoOff, bmp::kSourceAutoOn, "输入选择 自动"},
    {G::MusicSource, Music, 1, kSourceVodPicture, kSourceVodLit, bmp::kSourceVodOff, bmp::kSourceVodOn, "输入选择 VOD"},
    {G::MusicSource, Music, 2, kSourceDvdPicture, kSourceDvdLit, bmp::kSourceDvdOff, bmp::kSourceDvdOn, "输入选择 DVD"},
    {G::MusicSource, Music, 3, kSourceVcdPicture, kSourceVcdLit, bmp::kSourceVcdOff, bmp::kSourceVcdOn, "输入选择 VCD"},
    {G::MusicSource, Music, 4, kSourceBgmPicture, kSourceBgmLit, bmp::kSourceBgmOff, bmp::kSourceBgmOn, "输入选择 BGM"},
    {G::Output, Out, 0, kOutput0Picture, kOutput0Lit, bmp::kLeftOff, bmp::kLeftOn, "左右输出 左"},
    {G::Output, Out, 1, kOutput1Picture, kOutput1Lit, bmp::kRightOff, bmp::kRightOn, "左右输出 右"},
    {G::Output, Out, 2, kOutput2Picture, kOutput2Lit, bmp::kCentreOff, bmp::kCentreOn, "中置输出"},
    {G::Output, Out, 3, kOutput3Picture, kOutput3Lit, bmp::kBassOutOff, bmp::kBassOutOn, "低音输出"},
    {G::Output, Out, 4, kOutput4Picture, kOutput4Lit, bmp::kLeftOff, bmp::kLeftOn, "辅助1输出 左"},
    {G::Output, Out, 5, kOutput5Picture, kOutput5Lit, bmp::kRightOff, bmp::kRightOn, "辅助1输出 右"},
    {G::Output, Out, 6, kOutput6Picture, kOutput6Lit, bmp::kLeftOff, bmp::kLeftOn, "辅助2输出 左"},
    {G::Output, Out, 7, kOutput7Picture, kOutput7Lit, bmp::kRightOff, bmp::kRightOn, "辅助2输出 右"},
    {G::Phase, Out, 0, kPhaseNormalPicture, kPhaseNormalLit, bmp::kPhaseNormalOff, bmp::kPhaseNormalOn, "相位 正相"},
    {G::Phase, Out, 1, kPhaseInvertedPicture, kPhaseInvertedLit, bmp::kPhaseInvertedOff, bmp::kPhaseInvertedOn, "相位 反相"},
};
// clang-format on

constexpr NumberFieldRow kNumberFields[] = {
    {kMusicMaxField, MusicMaxVolume, kMusicVolumeFader, "音乐 最大音量"},
    {kMicMaxField, MicMaxVolume, kMicVolumeFader, "MIC 最大音量"},
};

constexpr ListRow kLists[] = {
    {kHighPassList, HighPassPoint, "高通频点"},
    {kLowPassList, LowPassPoint, "低通频点"},
};

// The hover bitmap also serves as the pressed picture.
constexpr ImageButtonRow kImageButtons[] = {
    {kEffectButton, bmp::kEffectButtonNormal, bmp::kEffectButtonHover, bmp::kEffectButtonHover,
     "混响效果"},
    {kVoiceButton, bmp::kVoiceButtonNormal, bmp::kVoiceButtonHover, bmp::kVoiceButtonHover,
     "歌声消除"},
    {kPitchButton, bmp::kPitchButtonNormal, bmp::kPitchButtonHover, bmp::kPitchButtonHover, "变调"},
};

// The plain ids 1 and 2 are the template's hidden OK and Cancel buttons.
constexpr int kInert[] = {1, 2, kHiddenCheck1, kHiddenCheck2};

// Key is a predicate, not a key value. The returned pointer points into a static table, so it
// stays valid for the whole run. No match gives nullptr.
template <class Row, class Key> const Row* Find(std::span<const Row> rows, Key key) {
    auto it = std::find_if(rows.begin(), rows.end(), key);
    return it == rows.end() ? nullptr : &*it;
}

} // namespace

// Single fields use index 0; repeated fields take the selector that matches their repeat kind from
// the field table.
int IndexOf(Field field, const Selectors& selectors) {
    switch (FactsOf(field).repeat) {
    case Repeat::None:
        return 0;
    case Repeat::MicToneSet:
        return selectors.micToneSet;
    case Repeat::EffectProgram:
        return selectors.effectProgram;
    case Repeat::OutputChannel:
        return selectors.output;
    }
    // Reached only for a value outside the Repeat enumerators.
    return 0;
}

// The span views the static table in its set-up order.
std::span<const FaderRow> Faders() {
    return kFaders;
}

const FaderRow* FindFader(int id) {
    return Find(Faders(), [id](const FaderRow& r) { return r.id == id; });
}

// Readout 0 means "none", so a lookup with id 0 must not match the faders that lack a readout.
const FaderRow* FindFaderByReadout(int readoutId) {
    return Find(Faders(), [readoutId](const FaderRow& r) {
        return r.readout != 0 && r.readout == readoutId;
    });
}

// The fader spans the field's range width. A field running 0 to 30 gives positions 0 to 30.
int FaderMaximum(const FaderRow& row) {
    const FieldFacts& facts = FactsOf(row.field);
    return facts.max - facts.min;
}

// Inverts the position so the top is the highest byte. With min 0 and max 30, position 0 gives
// byte 30 and position 30 gives byte 0. With a nonzero min, the bottom position max − min gives
// byte min.
std::uint8_t ByteFromPosition(const FaderRow& row, int position) {
    return static_cast<std::uint8_t>(FactsOf(row.field).max - position);
}

// The exact inverse of ByteFromPosition. A byte above max gives a negative position, and a byte
// below min gives one past FaderMaximum.
int PositionFromByte(const FaderRow& row, std::uint8_t byte) {
    return FactsOf(row.field).max - byte;
}

// Shown numbers are offset by the field's zero byte. With min 0, max 24 and zero 12, the readout
// limits are −12 and 12.
int DisplayMinimum(const FaderRow& row) {
    return FactsOf(row.field).min - FactsOf(row.field).zero;
}

int DisplayMaximum(const FaderRow& row) {
    return FactsOf(row.field).max - FactsOf(row.field).zero;
}

// The number as the byte says, beyond the range too: a balloon that showed
// the end of the range would hide a byte the device really holds.
int DisplayNumber(const FaderRow& row, std::uint8_t byte) {
    // The byte is promoted to int before the subtraction, so a byte below zero gives a negative
    // number rather than wrapping. With zero 24, byte 30 shows 6 and byte 20 shows −4.
    return byte - FactsOf(row.field).zero;
}

std::string DisplayText(const FaderRow& row, std::uint8_t byte) {
    // Rows with an empty format, such as feedback suppression, have no reading.
    if (row.format.empty())
        return {};
    // One integer conversion plus the short literal text fits well within 32 bytes; snprintf
    // truncates rather than overruns in any case.
    char text[32];
    // The formats are this table's own constants, one integer conversion each.
    std::snprintf(text, sizeof text, std::string(row.format).c_str(), DisplayNumber(row, byte));
    return text;
}

std::span<const ChoiceRow> Choices() {
    return kChoices;
}

// Only clickable pictures match. A lit picture's id finds no row here, so clicks on the lit
// picture of the current choice do nothing.
const ChoiceRow* FindChoiceByPicture(int id) {
    return Find(Choices(), [id](const ChoiceRow& r) { return r.picture == id; });
}

// Tone set and output are selectors rather than stored bytes, and the exciter has no parameter, so
// these three groups yield no field.
std::optional<Field> FieldOfGroup(ChoiceGroup group) {
    switch (group) {
    case G::MusicSource:
        return Field::MusicSource;
    case ChoiceGroup::Phase:
        return Field::Phase;
    case ChoiceGroup::NoiseGate:
        return Field::NoiseGate;
    case G::MicToneSet:
    case G::Output:
    case G::Exciter:
        return std::nullopt;
    }
    return std::nullopt;
}

// These are the two groups whose rows have no lit picture; ShowChoice shows only the picture of
// the current value.
bool IsSwitch(ChoiceGroup group) {
    return group == G::NoiseGate || group == G::Exciter;
}

std::string_view GroupCaption(ChoiceGroup group) {
    switch (group) {
    case G::MicToneSet:
        return "话筒选择";
    case G::MusicSource:
        return "输入选择";
    case G::Output:
        return "输出选择";
    case G::Phase:
        return "相位";
    case G::NoiseGate:
        return "噪音门";
    case G::Exciter:
        return "激励";
    }
    return {};
}

// Drops the group caption and the following space when something remains after them. A source
// row's caption thus becomes "VOD", while "MIC 1" and the output captions that don't begin with
// their group caption stay whole. Sizes are counted in UTF-8 bytes.
std::string_view ChoiceCaption(const ChoiceRow& row) {
    std::string_view caption = row.caption;
    const std::string_view group = GroupCaption(row.group);
    // The strict size test keeps a caption that is nothing but the group caption and a space.
    if (caption.size() > group.size() + 1 && caption.starts_with(group) &&
        caption[group.size()] == ' ')
        caption.remove_prefix(group.size() + 1);
    return caption;
}

std::span<const NumberFieldRow> NumberFields() {
    return kNumberFields;
}

const NumberFieldRow* FindNumberField(int id) {
    return Find(NumberFields(), [id](const NumberFieldRow& r) { return r.id == id; });
}

std::span<const ListRow> Lists() {
    return kLists;
}

const ListRow* FindList(int id) {
    return Find(Lists(), [id](const ListRow& r) { return r.id == id; });
}

std::span<const ImageButtonRow> ImageButtons() {
    return kImageButtons;
}

std::span<const int> InertControls() {
    return kInert;
}

std::string AccessibleCaption(int id, const Selectors& selectors) {
    // The order follows the output selector values 0 to 7 as given in the choice table's output
    // rows.
    static constexpr std::string_view kOutputNames[] = {
        "左右输出 左",  "左右输出 右",  "中置输出",     "低音输出",
        "辅助1输出 左", "辅助1输出 右", "辅助2输出 左", "辅助2输出 右",
    };
    // A fader id is tried first, then a readout id, so a readout is named after the fader it
    // belongs to.
    const FaderRow* fader = FindFader(id);
    if (fader == nullptr)
        fader = FindFaderByReadout(id);
    if (fader != nullptr) {
        std::string caption(fader->caption);
        switch (FactsOf(fader->field).repeat) {
        case Repeat::MicToneSet:
            // Set 0 belongs to the odd MIC buttons, matching the choice table.
            caption += selectors.micToneSet == 0 ? " (MIC 1 3 5)" : " (MIC 2 4 6)";
            break;
        case Repeat::EffectProgram:
            // The program is shown counting from 1, so effectProgram 0 reads "效果 1".
            caption += " (效果 " + std::to_string(selectors.effectProgram + 1) + ")";
            break;
        case Repeat::OutputChannel:
            // Masking keeps the index within the eight names; output 9 would read as name 1.
            caption += " (" + std::string(kOutputNames[selectors.output & 7]) + ")";
            break;
        case Repeat::None:
            break;
        }
        // Only a readout lookup reaches this line with id equal to the readout, which marks it
        // apart from its fader.
        if (fader->readout == id)
            caption += " 显示";
        return caption;
    }
    // Both the clickable and the lit picture of a choice get the same caption.
    if (const ChoiceRow* c =
            Find(Choices(), [id](const ChoiceRow& r) { return r.picture == id || r.lit == id; }))
        return std::string(c->caption);
    if (const NumberFieldRow* n = FindNumberField(id))
        return std::string(n->caption);
    if (const ListRow* l = FindList(id))
        return std::string(l->caption);
    if (const ImageButtonRow* b =
            Find(ImageButtons(), [id](const ImageButtonRow& r) { return r.id == id; }))
        return std::string(b->caption);
    // Unknown ids give an empty caption, which UpdateAccessibleNames skips, leaving that control's
    // name unchanged.
    return {};
}

} // namespace melvaro::panel
