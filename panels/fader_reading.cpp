/*
 * Makes a fader read out like the device's own readings. Position v stands for byte max − v.
 * origin is the reading at v = 0 and step is how much the reading changes per position. The text
 * callback formats the true reading of each byte, and the page step is about a tenth of the
 * travel.
 */
#include "panels/fader_reading.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "device/field_reading.h"
#include "widgets/fader_ctrl.h"

namespace melvaro {
namespace {

// strtod reads the leading number of the reading text; text that does not start with a number
// gives 0.
double ReadingNumber(Field field, int byte) {
    const std::string value = ReadingOf(field, static_cast<std::uint8_t>(byte)).value;
    return std::strtod(value.c_str(), nullptr);
}

} // namespace

void SetUpFaderReading(CFaderCtrl& fader, Field field) {
    const int top = FactsOf(field).max;
    const int travel = top - FactsOf(field).min;
    const double origin = ReadingNumber(field, top);
    // A field with no travel has no step; −1 is passed instead.
    const double step = travel > 0 ? ReadingNumber(field, top - 1) - origin : -1.0;
    fader.SetReading(origin, step, [field, top](int v) {
        const auto byte = static_cast<std::uint8_t>(std::clamp(top - v, 0, 255));
        // The feedback scale prints 关闭 (off) at its foot.
        if (KindOf(field) == ReadingKind::Step && byte == 0)
            return QStringLiteral("关闭");
        return QString::fromStdString(ReadingText(ReadingOf(field, byte)));
    });
    // Worked example: a travel of 48 gives a page step of 5. A travel of 4 rounds to 0 and is
    // raised to 1.
    fader.SetPageStep(std::max(1, static_cast<int>(std::lround(travel / 10.0))));
}

} // namespace melvaro
