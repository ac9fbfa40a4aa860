/*
 * Checks a pulse's opacity at given seconds against worked values.
 */
#include "platform/floating_panel.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

TEST(OpacityPulse, FadesLinearlyToTheLowValueAndBackEachCycle) {
    const OpacityPulse pulse{1.0, 0.25, 0.6};
    // At 0.3 s, halfway down: 1 - 0.75 * 0.5 = 0.625. Negative time gives full opacity.
    const std::vector<std::pair<double, double>> cases = {
        {0, 1},        {0.3, 0.625}, {0.6, 0.25}, {0.9, 0.625}, {1.2, 1},
        {1.5, 0.625}, {1.8, 0.25},  {2.4, 1},    {-1, 1},
    };
    for (const auto& [seconds, opacity] : cases) {
        EXPECT_NEAR(opacityAt(pulse, seconds), opacity, 1e-9) << seconds;
    }
}

}  // namespace
}  // namespace hark
