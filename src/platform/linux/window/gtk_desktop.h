#pragma once

#include "platform/floating_panel.h"

namespace hark {

// Screens, pointer and floating panels of the default GDK display. Used on
// the main thread once GTK has been initialised.
class GtkDesktop final : public Desktop {
public:
    std::unique_ptr<FloatingPanel> createPanel(Size size) override;
    Point mouseLocation() override;
    std::vector<Screen> screens() override;
    std::optional<Screen> mainScreen() override;
};

}  // namespace hark
