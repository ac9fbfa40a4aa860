/*
 * Turns a pulse and an elapsed time into an opacity that rises and falls along straight lines.
 */
#include "platform/floating_panel.h"

#include <cmath>

namespace hark {

double opacityAt(const OpacityPulse& pulse, double seconds) {
    if (pulse.halfPeriodSeconds <= 0 || seconds <= 0) return pulse.from;
    // With a half period of 2, 3 seconds gives phase 1.5 and so progress 0.5 on the way back.
    const double phase = std::fmod(seconds, 2 * pulse.halfPeriodSeconds) / pulse.halfPeriodSeconds;
    const double progress = phase <= 1 ? phase : 2 - phase;
    return pulse.from + (pulse.to - pulse.from) * progress;
}

}  // namespace hark
