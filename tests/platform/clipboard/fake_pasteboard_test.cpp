// The pasteboard the logic's tests run against keeps the contract the
// desktops' pasteboards keep.
#include "platform/clipboard/pasteboard_contract.h"
#include "support/fake_pasteboard.h"

namespace hark {
namespace {

using testing::PasteboardContract;

// Other applications are the fake's own stand-ins: they know each type by
// the name it was written under.
class FakePasteboardInMemory final : public testing::PasteboardOnDesktop {
public:
    Pasteboard& pasteboard() override { return fake_; }
    std::string nameElsewhere(std::string_view written) const override { return std::string(written); }
    std::vector<std::string> typesElsewhere() override {
        std::vector<std::string> types;
        for (const PasteboardItemData& item : fake_.content) {
            for (const auto& [type, bytes] : item) types.push_back(type);
        }
        return types;
    }
    std::optional<std::string> readElsewhere(const std::string& name) override { return fake_.readElsewhere(name); }
    void copyElsewhere(const std::string& text) override {
        fake_.copiedElsewhere(text, std::string(kPasteboardTypeString));
    }

private:
    testing::FakePasteboard fake_;
};

INSTANTIATE_TEST_SUITE_P(FakePasteboard, PasteboardContract,
                         testing::implementation<FakePasteboardInMemory>("memory"), testing::implementationName);

}  // namespace
}  // namespace hark
