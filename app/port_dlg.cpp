/*
 * Runs the COM1..COM9 choice, finding the nine radio buttons, nine device lines and the
 * choose-device button by consecutive control ids. Each opening rebuilds the lines from ShownPath
 * and ticks m_index. A pick from the device menu or a typed venue room goes only into assigned_,
 * which ShownPath reads so the line changes at once. Nothing reaches the settings until accept
 * writes assigned_ and the ticked port.
 */
#include "app/port_dlg.h"

#include "platform/dialog_builder.h"
#include "platform/ui_services.h"
#include "ports/port_resolver.h"
#include "res/templates.h"
#include "venue_link/venue_address.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include <cstdlib>

namespace melvaro {

namespace pf = platform;

namespace {
constexpr int kFirstPortButtonId = 1065; // COM1; COM9 is 1073
constexpr int kFirstDeviceLineId = 1074; // beside COM1; COM9's is 1082
constexpr int kChooseDeviceButtonId = 1083;
constexpr char kChosenPortKey[] = "ports/current";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

CPortDlg::CPortDlg(QWidget* parent) : TemplateDialog(res::PortTemplate(), parent) {
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i) {
        const auto at = static_cast<std::size_t>(i);
        ports_[at] = qobject_cast<QRadioButton*>(pf::FindControl(this, kFirstPortButtonId + i));
        devices_[at] = qobject_cast<QLabel*>(pf::FindControl(this, kFirstDeviceLineId + i));
    }
    chooseDevice_ = qobject_cast<QPushButton*>(pf::FindControl(this, kChooseDeviceButtonId));
    if (chooseDevice_ != nullptr) {
        connect(chooseDevice_, &QPushButton::clicked, this, &CPortDlg::ShowDeviceMenu);
    }
}

QRadioButton* CPortDlg::PortButton(int index) const {
    if (index < 0 || index >= static_cast<int>(ports_.size()))
        return nullptr;
    return ports_[static_cast<std::size_t>(index)];
}

QString CPortDlg::DeviceText(int index) const {
    if (index < 0 || index >= static_cast<int>(devices_.size()) ||
        devices_[static_cast<std::size_t>(index)] == nullptr)
        return {};
    return devices_[static_cast<std::size_t>(index)]->text();
}

int CPortDlg::SavedPortNumber() {
    bool ok = false;
    const int number = QSettings().value(QString::fromLatin1(kChosenPortKey)).toInt(&ok);
    // A missing or non-numeric value, or a number outside the allowed port range, falls back to 1.
    return ok && number >= kMinPortNumber && number <= kMaxPortNumber ? number : 1;
}

std::string CPortDlg::ShownPath(int portNumber) const {
    // The environment wins over the settings, so an assignment not yet kept
    // shows only where the environment leaves the settings a say.
    const std::string env = PortEnvironmentName(portNumber);
    const char* fromEnvironment = std::getenv(env.c_str());
    const auto pending = assigned_.find(portNumber);
    // With no pending assignment, or with the port's environment variable set and non-empty, the
    // resolver decides as it would after OK.
    if (pending == assigned_.end() || (fromEnvironment != nullptr && *fromEnvironment != '\0'))
        return ResolvePortPath(portNumber);
    // An empty assignment means back to the default, so port n shows /dev/ttyS(n-1); for example,
    // COM3 shows /dev/ttyS2.
    return pending->second.empty() ? "/dev/ttyS" + std::to_string(portNumber - 1) : pending->second;
}

void CPortDlg::UpdateDeviceLine(int index) {
    QLabel* line = devices_[static_cast<std::size_t>(index)];
    if (line == nullptr)
        return;
    // index is 0-based and port numbers are 1-based, hence index + 1.
    const PortDescription description = DescribePort(ShownPath(index + 1));
    line->setText(Q(PortDescriptionText(description)));
    line->setToolTip(line->text());
    if (QRadioButton* button = PortButton(index))
        button->setToolTip(Q(description.shown));
}

void CPortDlg::OnInitDialog() {
    // What COMn means can change between two runs of the dialog (environment,
    // settings, adapters plugged in), so the lines are made each time it opens.
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i)
        UpdateDeviceLine(i);
    if (QRadioButton* ticked = PortButton(m_index)) {
        ticked->setChecked(true);
        // The keyboard starts on the ticked port, so the arrows move from there.
        ticked->setFocus(Qt::OtherFocusReason);
    }
}

void CPortDlg::ShowDeviceMenu() {
    // The menu acts on the ticked port; with nothing ticked the button does nothing.
    int index = -1;
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i) {
        if (QRadioButton* button = PortButton(i); button && button->isChecked())
            index = i;
    }
    if (index < 0)
        return;
    // Deleting the previous menu keeps only one alive, and deviceMenu_ then points at the one on
    // screen.
    delete deviceMenu_;
    deviceMenu_ = new QMenu(this);
    const std::vector<SerialDevice> devices =
        listDevices ? listDevices() : std::vector<SerialDevice>{};
    for (const SerialDevice& device : devices) {
        // A USB adapter is kept by its by-id name, which survives replugging.
        const std::string kept = device.byId.empty() ? device.path : device.byId;
        QString text = Q(device.path);
        if (!device.byId.empty())
            text += QStringLiteral("  (%1)").arg(Q(device.byId));
        // The lambda captures index and kept by value, so ticking another port later does not
        // retarget this entry.
        deviceMenu_->addAction(text, this, [this, index, kept] { Assign(index, kept); });
    }
    if (devices.empty())
        deviceMenu_->addAction(QStringLiteral("没有找到串行设备"))->setEnabled(false);
    deviceMenu_->addSeparator();
    // A room of a venue whose service holds the device: the port is its address.
    deviceMenu_->addAction(QStringLiteral("场所房间 (https://…/rooms/…)..."), this,
                           [this, index] { ChooseRoom(index); });
    // The default entry shows /dev/ttyS<index>, which matches ShownPath's ttyS(n-1) for port n =
    // index + 1.
    deviceMenu_->addAction(QStringLiteral("默认 (/dev/ttyS%1)").arg(index), this,
                           [this, index] { Assign(index, std::string()); });
    // Drops the menu just under the button, or at the cursor when the button was not found.
    deviceMenu_->popup(chooseDevice_ != nullptr
                           ? chooseDevice_->mapToGlobal(QPoint(0, chooseDevice_->height()))
                           : QCursor::pos());
}

void CPortDlg::ChooseRoom(int index) {
    const std::string shown = ShownPath(index + 1);
    // A room address already assigned is offered for editing; otherwise the field starts with the
    // bare scheme.
    const std::string current = venue_link::LooksLikeVenueAddress(shown) ? shown : "https://";
    std::optional<std::string> address;
    if (askRoomAddress) {
        address = askRoomAddress(current);
    } else {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, QStringLiteral("场所房间"),
                                  QStringLiteral("房间地址 (https://HOST:PORT/rooms/NAME):"),
                                  QLineEdit::Normal, Q(current), &ok);
        if (ok) {
            address = text.trimmed().toStdString();
        }
    }
    if (!address) {
        return;
    }
    std::string problem;
    // An address the parser rejects is shown with its reason, and nothing is assigned.
    if (!venue_link::ParseVenueRoom(*address, &problem)) {
        platform::Ui().MessageBox(this, Q(*address + "\n" + problem), QStringLiteral("错误"),
                                  platform::BoxIcon::Error, platform::BoxButtons::Ok);
        return;
    }
    Assign(index, *address);
}

void CPortDlg::Assign(int index, const std::string& device) {
    // Keys are port numbers, so a later pick for the same port replaces the earlier one.
    assigned_[index + 1] = device;
    UpdateDeviceLine(index);
}

void CPortDlg::accept() {
    // An index outside 0..8 ticks nothing; OK then keeps it rather than invent a port.
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i) {
        if (QRadioButton* button = PortButton(i); button && button->isChecked()) {
            m_index = i;
            break;
        }
    }
    QSettings settings;
    for (const auto& [number, device] : assigned_) {
        const QString key = Q(PortSettingsKey(number));
        // An empty device removes the key, so the resolver falls back to its default.
        if (device.empty())
            settings.remove(key);
        else
            settings.setValue(key, Q(device));
    }
    // m_index may have come in out of range and stayed so when nothing was ticked; in that case
    // the stored choice is left alone.
    if (m_index >= 0 && m_index < static_cast<int>(ports_.size()))
        settings.setValue(QString::fromLatin1(kChosenPortKey), m_index + 1);
    QDialog::accept();
}

} // namespace melvaro
