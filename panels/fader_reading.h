#pragma once

#include "device/field_table.h"

namespace melvaro {

class CFaderCtrl;

// A fader whose value v stands for the byte (field maximum − v), so that its
// top is the highest level: it reads out as the command line reads that byte
// ("-20 dB", "-1.5 dB", "50 %", feedback steps with 0 said as 关闭), Up and
// Increase raise the reading, and Page Up and Page Down move a tenth of the
// travel.
void SetUpFaderReading(CFaderCtrl& fader, Field field);

} // namespace melvaro
