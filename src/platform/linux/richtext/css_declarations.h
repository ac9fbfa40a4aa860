#pragma once

#include <string_view>

#include "platform/rich_text.h"

namespace hark {

// Applies the declarations of an HTML `style` attribute that matter to text
// formatting: font-family (the first family of the list), font-size (px, pt,
// em, rem, % and the size keywords), font-weight, font-style and
// text-decoration(-line). Unknown properties and values are ignored.
// Returns false when the declarations hide the element (display: none).
[[nodiscard]] bool applyCssDeclarations(std::string_view declarations, TextStyle& style);

// CSS pixels to points: a pixel is 1/96 inch, a point 1/72 inch.
inline constexpr double kPointsPerPixel = 0.75;

}  // namespace hark
