#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hark {

// One target of the CLIPBOARD selection as its owner answers it: the target
// asked for, the type and format (8, 16 or 32) of the reply and its bytes.
// Format 16 and 32 data are 2- and 4-byte items in this machine's order.
struct SelectionFlavour {
    std::string target;
    std::string type;
    int format = 8;
    std::string bytes;

    bool operator==(const SelectionFlavour&) const = default;
};

// The type identifier under which a flavour appears on the pasteboard: the
// target alone when the owner answered with that type in bytes, else the
// target, the type and the format joined by U+001F.
std::string flavourId(const SelectionFlavour& flavour);

// The flavour an identifier names, with `bytes`; a plain name is a target
// answered as bytes of its own type.
SelectionFlavour flavourFromId(std::string_view id, std::string bytes);

// The start of the MIME type by which a data-control offer of this process
// is recognised (data_control_pasteboard.h); the rest is the process's token.
inline constexpr std::string_view kOwnerMarkerType = "application/x-hark-owner-";

// Targets that describe the selection or act on it rather than hold data,
// and the owner marker.
bool isMetaTarget(std::string_view target);

// A target of an offer with the type and bytes it answers with; targets
// that answer with the same bytes share one buffer.
struct SharedFlavour {
    std::string target;
    std::string type;
    std::shared_ptr<const std::string> bytes;
};

// How this process offers a delivery's flavour (kPasteboardType*): one or
// more targets, their replies converted as each target requires, `bytes`
// shared by every target that answers with them unconverted. Nothing for
// an identifier that is not a delivery type.
std::optional<std::vector<SharedFlavour>> sharedDeliveryFlavours(std::string_view type,
                                                                  std::shared_ptr<const std::string> bytes);
// As sharedDeliveryFlavours(), each target with bytes of its own.
std::optional<std::vector<SelectionFlavour>> deliveryFlavours(std::string_view type, std::string_view bytes);

// How this process offers bytes written under `type`: a delivery type as
// its targets, any other identifier as the flavour it names.
std::vector<SelectionFlavour> offeredFlavours(std::string_view type, std::string bytes);

}  // namespace hark
