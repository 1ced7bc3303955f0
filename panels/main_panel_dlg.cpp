#include "panels/main_panel_dlg.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "device/protocol.h"
#include "panels/fader_reading.h"
#include "platform/color_ref.h"
#include "platform/dialog_builder.h"
#include "platform/fonts.h"
#include "platform/skin_magic.h"
#include "res/main_panel_ids.h"
#include "res/templates.h"
#include "widgets/fader_ctrl.h"
#include "widgets/image_button.h"
#include "widgets/segment_display.h"
#include "widgets/widget_binder.h"

namespace melvaro {
namespace {

namespace ids = res::main_panel;
using panel::ChoiceGroup;
using panel::ChoiceRow;
using panel::FaderRow;
using panel::FaderRule;

// Segments yellow on black (COLORREF 0x00BBGGRR).
constexpr platform::ColorRef kSegmentYellow = 0x0000FFFF;
constexpr platform::ColorRef kSegmentBackground = 0x00000000;
constexpr platform::ColorRef kSegmentUnconfirmed = 0x000000FF; // red
// Colour key of "no transparency" for the fader images.
constexpr platform::ColorRef kNoTransparency = 0xFF000000;

// A maximum byte stands for the highest allowed level byte − 24; a volume
// fader may not lie above value 24 − maximum.
constexpr int kMaximumZero = 24;

// A list whose dropped part is made when first asked for. A list builds it on
// any change of its style or font, and dressing it by a sheet then dresses
// the dropped part too; made later, the dropped part takes the list's sheet,
// font and palette as it is built, and the list's own handling resumes.
class PanelList : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void changeEvent(QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::StyleChange || type == QEvent::FontChange) && !HasDroppedPart()) {
            // The list's own handling would also forget its size hint, which
            // nothing asks of a list the template places.
            QWidget::changeEvent(event);
            return;
        }
        QComboBox::changeEvent(event);
    }

private:
    bool HasDroppedPart() const {
        return findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
    }
};

// The program's controls, and lists that the skin draws yellow on black and
// drops below the box at the template's height (property "panelList"); like
// other standard controls they are dressed when first shown.
platform::ControlBinder PanelBinder() {
    platform::ControlBinder binder = WidgetBinder();
    binder.BindKind(platform::ControlKind::ComboBox, [](QWidget* parent, const auto&) {
        auto* list = new PanelList(parent);
        list->setProperty("panelList", true);
        return list;
    });
    return binder;
}

} // namespace

CMainPanelDlg::CMainPanelDlg(QWidget* view, LiveControl& device)
    : MessageWindow<QWidget>(view), device_(device), block_(device.Block()),
      selectors_(device.CurrentSelectors()) {
    for (QWidget* control :
         platform::CreateDialogControls(*this, res::MainPanelTemplate(), PanelBinder()))
        controls_.emplace(platform::ControlId(control), control);
    OnInitDialog();
    show();
}

// The farewell to the device is the session's, when the program ends.
CMainPanelDlg::~CMainPanelDlg() = default;

void CMainPanelDlg::OnInitDialog() {
    background_.LoadBitmapResource(ids::bitmap::kBackground);
    move(15, 20);
    raise();
    numberFont_ = platform::MakeFont({QStringLiteral("Arial"), 16, 700});
    tip_.CreateTip(this);
    // The tip sees every input message of the panel and its controls first,
    // so that moving on or pressing a button hides it.
    installEventFilter(&tip_);
    for (QObject* child : children()) {
        if (child->isWidgetType() && child != &tip_)
            child->installEventFilter(&tip_);
    }

    for (const FaderRow& row : panel::Faders())
        SetUpFader(row);
    SetUpOutputSection();
    for (const FaderRow& row : panel::Faders()) {
        // The input volume only shows what the device reports.
        if (row.rule == FaderRule::ShowOnly)
            Item<CFaderCtrl>(row.id)->SetEnabled(false);
    }
    SetUpMaximumFields();
    for (const panel::ImageButtonRow& row : panel::ImageButtons()) {
        if (auto* button = Item<CImageButton>(row.id))
            button->SetImages(static_cast<unsigned>(row.normal), row.hover, row.pressed);
    }
    // The picture covers the whole panel: the view's tiles beneath it need
    // no painting.
    setAttribute(Qt::WA_OpaquePaintEvent,
                 background_.GetWidth() >= width() && background_.GetHeight() >= height());
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("主控面板"));
    SetUpChoiceGroups();
    UpdateAccessibleNames();
}

void CMainPanelDlg::UpdateAccessibleNames() {
    if (namedFor_ && namedFor_->micToneSet == selectors_.micToneSet &&
        namedFor_->output == selectors_.output &&
        namedFor_->effectProgram == selectors_.effectProgram)
        return;
    namedFor_ = selectors_;
    for (const auto& [id, control] : controls_) {
        if (id <= 0)
            continue;
        const QString name = QString::fromStdString(panel::AccessibleCaption(id, selectors_));
        if (!name.isEmpty())
            control->setAccessibleName(name);
    }
}

std::uint8_t& CMainPanelDlg::ByteOf(Field field, int index) {
    return block_[FieldOffset(field, index)];
}

std::uint8_t& CMainPanelDlg::ByteOf(const FaderRow& row) {
    return ByteOf(row.field, IndexOf(row.field));
}

void CMainPanelDlg::Send(Field field, std::uint8_t byte) {
    device_.SendLive(Sender::MainPanel, LiveKey(field, IndexOf(field)), LiveValue(field, byte));
}

void CMainPanelDlg::SetUpFader(const FaderRow& row) {
    const std::uint8_t byte = ByteOf(row);
    if (row.readout != 0) {
        if (auto* readout = Item<CSegmentDisplay>(row.readout)) {
            readout->SetDisplayColors(kSegmentYellow, kSegmentBackground);
            readout->SetFormat(
                QString::fromUtf8(row.format.data(), static_cast<qsizetype>(row.format.size())));
        }
        ShowReadout(row, byte - FactsOf(row.field).zero);
    }
    auto* fader = Item<CFaderCtrl>(row.id);
    if (fader == nullptr)
        return;
    fader->SetRange(0, panel::FaderMaximum(row), false);
    fader->SetTrackImages(static_cast<unsigned>(row.track), 0, false, kNoTransparency, 0, 0);
    fader->SetThumbImages(static_cast<unsigned>(row.thumb), 0, false, kNoTransparency, 0, 0);
    fader->SetMargins(row.margins.left, row.margins.top, row.margins.right, row.margins.bottom);
    fader->SetVertical(true);
    fader->SetPos(panel::PositionFromByte(row, byte));
    SetUpFaderReading(*fader, row.field);
}

void CMainPanelDlg::ShowReadout(const FaderRow& row, int number) {
    if (row.readout == 0)
        return;
    if (auto* readout = Item<CSegmentDisplay>(row.readout)) {
        readout->SetLimits(static_cast<float>(panel::DisplayMinimum(row)),
                           static_cast<float>(panel::DisplayMaximum(row)));
        readout->SetNumber(number);
    }
}

void CMainPanelDlg::ShowFaderByte(const FaderRow& row) {
    const std::uint8_t byte = ByteOf(row);
    if (auto* fader = Item<CFaderCtrl>(row.id))
        fader->SetPos(panel::PositionFromByte(row, byte));
    ShowReadout(row, byte - FactsOf(row.field).zero);
    ShowMark(row); // a choice of tone set or output shows another parameter
}

void CMainPanelDlg::MarkUnconfirmed(const std::bitset<ParameterBlock::kSize>& unconfirmed) {
    if (unconfirmed == unconfirmed_)
        return;
    unconfirmed_ = unconfirmed;
    for (const FaderRow& row : panel::Faders())
        ShowMark(row);
}

bool CMainPanelDlg::IsMarked(int faderId) const {
    const FaderRow* row = panel::FindFader(faderId);
    return row != nullptr && unconfirmed_[FieldOffset(row->field, IndexOf(row->field))];
}

void CMainPanelDlg::ShowMark(const FaderRow& row) {
    const bool marked = IsMarked(row.id);
    if (auto* readout = row.readout != 0 ? Item<CSegmentDisplay>(row.readout) : nullptr)
        readout->SetDisplayColors(marked ? kSegmentUnconfirmed : kSegmentYellow,
                                  kSegmentBackground);
    if (auto* fader = Item<CFaderCtrl>(row.id)) {
        const QString description = marked ? QStringLiteral("未确认") : QString();
        if (fader->accessibleDescription() != description)
            fader->setAccessibleDescription(description);
    }
}

// One routine for the dragging and the final messages of every fader: a
// drag sends one command per change of value, and the final message finds
// the value stored already and sends nothing more.
void CMainPanelDlg::OnFaderChange(int id) {
    const FaderRow* row = panel::FindFader(id);
    auto* fader = Item<CFaderCtrl>(id);
    if (row == nullptr || fader == nullptr || row->rule == FaderRule::ShowOnly)
        return;
    const int v = fader->GetPos();
    std::uint8_t& byte = ByteOf(*row);
    if (v == panel::PositionFromByte(*row, byte))
        return;
    if (row->rule == FaderRule::Limited) {
        const int highest = kMaximumZero - ByteOf(*row->maximum);
        if (v < highest) {
            // Above the maximum: the thumb goes back to it; the parameter
            // keeps its last accepted value and nothing is sent.
            fader->SetPos(highest);
            ShowReadout(*row, panel::FaderMaximum(*row) - highest - FactsOf(row->field).zero);
            return;
        }
    }
    byte = panel::ByteFromPosition(*row, v);
    ShowReadout(*row, byte - FactsOf(row->field).zero);
    fader->SetPos(v);
    Send(row->field, byte);
}

void CMainPanelDlg::OnFaderHover(int id) {
    const FaderRow* row = panel::FindFader(id);
    auto* fader = Item<CFaderCtrl>(id);
    if (row == nullptr || fader == nullptr || row->rule == FaderRule::ShowOnly)
        return;
    // The wheel and the keys act on the fader under the pointer.
    fader->setFocus(Qt::MouseFocusReason);
    if (row->balloon)
        tip_.ShowTip(QString::fromStdString(panel::DisplayText(*row, ByteOf(*row))));
}

void CMainPanelDlg::ShowChoice(ChoiceGroup group, int value) {
    for (const ChoiceRow& row : panel::Choices()) {
        if (row.group != group)
            continue;
        const bool chosen = row.value == value;
        if (panel::IsSwitch(group)) {
            if (QWidget* picture = Control(row.picture))
                picture->setVisible(chosen);
            continue;
        }
        if (QWidget* lit = Control(row.lit))
            lit->setVisible(chosen);
        if (QWidget* picture = Control(row.picture))
            picture->setVisible(!chosen);
    }
}

void CMainPanelDlg::OnChoiceClicked(const ChoiceRow& row) {
    switch (row.group) {
    case ChoiceGroup::MicToneSet:
        SelectMicToneSet(row.value);
        break;
    case ChoiceGroup::Output:
    case ChoiceGroup::Phase:
        OnOutputChoice(row);
        break;
    case ChoiceGroup::MusicSource:
    case ChoiceGroup::NoiseGate:
    case ChoiceGroup::Exciter:
        OnButtonChoice(row);
        break;
    }
}

// The MIC buttons only decide which bytes and keys the tone faders use:
// nothing is sent.
void CMainPanelDlg::SelectMicToneSet(int set) {
    ShowChoice(ChoiceGroup::MicToneSet, set);
    selectors_.micToneSet = set;
    for (const FaderRow& row : panel::Faders()) {
        if (FactsOf(row.field).repeat == Repeat::MicToneSet)
            ShowFaderByte(row);
    }
    UpdateAccessibleNames();
}

void CMainPanelDlg::OnCommand(int id, std::uint16_t code) {
    if (code == platform::STN_CLICKED) {
        if (const ChoiceRow* row = panel::FindChoiceByPicture(id)) {
            OnChoiceClicked(*row);
            return;
        }
        for (const panel::ImageButtonRow& button : panel::ImageButtons()) {
            if (button.id == id)
                OnImageButton(id);
        }
        return;
    }
    if (panel::FindNumberField(id) != nullptr) {
        if (code == platform::EN_CHANGE)
            OnMaximumChange(id);
        else if (code == platform::EN_KILLFOCUS)
            OnMaximumKillFocus(id);
        return;
    }
    if (code == platform::CBN_SELCHANGE && panel::FindList(id) != nullptr)
        OnListChange(id);
}

platform::MsgResult CMainPanelDlg::OnWindowMessage(const platform::WindowMessage& message) {
    const int id = static_cast<int>(message.wParam);
    switch (message.message) {
    case platform::WM_FADER_TRACKING:
    case platform::WM_FADER_CHANGED:
        OnFaderChange(id);
        break;
    case platform::WM_FADER_HOVER:
        OnFaderHover(id);
        break;
    case platform::WM_COMMAND:
        OnCommand(platform::LowWord(message.wParam), platform::HighWord(message.wParam));
        break;
    default:
        break;
    }
    return 0;
}

void CMainPanelDlg::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The picture is large: only what needs painting is drawn.
    background_.DrawArea(painter, (width() - background_.GetWidth()) / 2,
                         (height() - background_.GetHeight()) / 2, event->rect());
}

void CMainPanelDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc never close the panel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    MessageWindow<QWidget>::keyPressEvent(event);
}

void CMainPanelDlg::mousePressEvent(QMouseEvent* event) {
    // A click on the bare background takes the focus, so a number field that
    // held it loses it and sends its maximum.
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    MessageWindow<QWidget>::mousePressEvent(event);
}

void CMainPanelDlg::mouseMoveEvent(QMouseEvent* event) {
    // The pointer left any image button it was over: show them normal again.
    for (const panel::ImageButtonRow& row : panel::ImageButtons()) {
        if (auto* button = Item<CImageButton>(row.id))
            button->ShowNormalImage();
    }
    MessageWindow<QWidget>::mouseMoveEvent(event);
}

} // namespace melvaro
