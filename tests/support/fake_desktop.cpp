/*
 * Turns each call on a panel into one line of text in the desktop's shared list, so a test can
 * compare the whole sequence, across several panels, with expected strings. A panel holds a
 * reference to the desktop that made it, so the desktop must outlive its panels.
 */
#include "support/fake_desktop.h"

#include <sstream>

namespace hark::testing {

namespace {

template <typename... Parts>
std::string joined(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

class FakePanel final : public FloatingPanel {
public:
    explicit FakePanel(FakeDesktop& desktop) : desktop_(desktop) {}

    void setLabel(const std::string& text) override { record("setLabel " + text); }
    void setDotColor(DotColor color) override {
        // Any colour other than red is logged as blue.
        record(color == DotColor::red ? "setDotColor red" : "setDotColor blue");
    }
    void startDotPulse(const OpacityPulse& pulse) override {
        record(joined("startDotPulse ", pulse.from, "->", pulse.to, " ", pulse.halfPeriodSeconds, "s"));
    }
    void stopDotPulse() override { record("stopDotPulse"); }
    void setFrameOrigin(Point origin) override {
        // The origin is also kept as numbers, so a test can read the position without parsing the
        // log.
        desktop_.origin = origin;
        record(joined("setFrameOrigin ", origin.x, ",", origin.y));
    }
    void orderFront() override { record("orderFront"); }
    void orderOut() override { record("orderOut"); }

private:
    void record(std::string call) { desktop_.calls.push_back(std::move(call)); }
    FakeDesktop& desktop_;
};

}  // namespace

std::unique_ptr<FloatingPanel> FakeDesktop::createPanel(Size size) {
    ++panelsCreated;
    calls.push_back(joined("createPanel ", size.width, "x", size.height));
    return std::make_unique<FakePanel>(*this);
}

}  // namespace hark::testing
