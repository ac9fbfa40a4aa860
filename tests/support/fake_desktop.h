#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/floating_panel.h"

namespace hark::testing {

// Screens, a mouse and an optional main screen set by the test. Every panel
// it makes records the calls it receives, in order, in `calls`.
class FakeDesktop final : public Desktop {
public:
    Point mouse;
    std::vector<Screen> screenList;
    std::optional<Screen> main;

    std::vector<std::string> calls;  // "createPanel 196x42", "setLabel ..."
    int panelsCreated = 0;
    // The latest origin set on a panel, if any was.
    std::optional<Point> origin;

    std::unique_ptr<FloatingPanel> createPanel(Size size) override;
    Point mouseLocation() override { return mouse; }
    std::vector<Screen> screens() override { return screenList; }
    std::optional<Screen> mainScreen() override { return main; }
};

}  // namespace hark::testing
