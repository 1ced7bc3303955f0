/*
 * Finds serial devices through sysfs, naming each by its /dev path and, where one exists, its
 * /dev/serial/by-id link, and describes a chosen port for the port dialog. ByIdNameOf matches a
 * device to its link by comparing canonical paths. DescribePort and PortDescriptionText turn a
 * resolved port text into a PortDescription and then into one shown line. Filesystem calls take an
 * error_code, so a missing or unreadable folder gives empty results instead of throwing.
 */
#include "app/serial_devices.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace melvaro {

namespace fs = std::filesystem;

namespace {

// The by-id link whose target is the device, or an empty text.
std::string ByIdNameOf(const fs::path& device, const fs::path& dev) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(device, ec);
    // A device that cannot be resolved cannot match any link.
    if (ec) {
        return {};
    }
    // A missing by-id folder sets ec and iterates nothing.
    for (const fs::directory_entry& link : fs::directory_iterator(dev / "serial" / "by-id", ec)) {
        std::error_code linkError;
        // A link that fails to resolve is skipped rather than matched.
        if (fs::weakly_canonical(link.path(), linkError) == target && !linkError) {
            return link.path().string();
        }
    }
    return {};
}

bool IsUnder(const fs::path& path, const fs::path& folder) {
    // Paths are compared component by component: /dev/serial/by-id/x lies under /dev/serial/by-id,
    // but /dev/serial/by-idx does not.
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

} // namespace

std::vector<SerialDevice> ListSerialDevices(const fs::path& sysClassTty, const fs::path& dev) {
    std::vector<SerialDevice> found;
    std::error_code ec;
    for (const fs::directory_entry& tty : fs::directory_iterator(sysClassTty, ec)) {
        std::error_code entryError;
        // Virtual terminals and pseudo-terminals have no device behind them.
        if (!fs::exists(tty.path() / "device", entryError)) {
            continue;
        }
        const std::string name = tty.path().filename().string();
        // The 8250 driver lists every UART slot it could serve; type 0 is an
        // empty slot.
        if (std::ifstream type(tty.path() / "type"); type) {
            int uart = 0;
            // A type file that cannot be read or parsed keeps the entry.
            if (type >> uart && uart == 0) {
                continue;
            }
        }
        const fs::path path = dev / name;
        found.push_back({path.string(), ByIdNameOf(path, dev)});
    }
    std::sort(found.begin(), found.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
    return found;
}

PortDescription DescribePort(const std::string& resolved, const fs::path& dev) {
    PortDescription d;
    d.shown = resolved;
    // Any text containing "://" counts as a network address and as present without a check.
    if (resolved.find("://") != std::string::npos) {
        d.network = true;
        d.present = true;
        return d;
    }
    std::error_code ec;
    d.present = !resolved.empty() && fs::exists(resolved, ec);
    if (!d.present) {
        return d;
    }
    // For a by-id link, the device behind it is recorded; for a plain device path, its by-id link
    // is looked up.
    if (IsUnder(fs::path(resolved).lexically_normal(), dev / "serial" / "by-id")) {
        d.byId = resolved;
        d.device = fs::weakly_canonical(resolved, ec).string();
    } else {
        d.byId = ByIdNameOf(resolved, dev);
    }
    return d;
}

std::string PortDescriptionText(const PortDescription& d) {
    std::string text = d.shown;
    // The device behind a link takes precedence; a by-id name is shortened to its file name.
    if (!d.device.empty()) {
        text += "  (" + d.device + ")";
    } else if (!d.byId.empty()) {
        text += "  (" + fs::path(d.byId).filename().string() + ")";
    }
    if (!d.present) {
        text += "  (不存在)";
    }
    return text;
}

} // namespace melvaro
