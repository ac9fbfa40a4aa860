#pragma once

#include "host/command_table.h"
#include "indicator/pill.h"

namespace hark {

// The "pill" row: "state" "recording" shows a pulsing red dot, "transcribing"
// a steady blue one, anything else (or none) hides the pill. Always "ok".
CommandRow pillRow(Pill& pill);

}  // namespace hark
