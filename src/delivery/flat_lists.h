#pragma once

#include <string>
#include <string_view>

namespace hark {

// Rewrites the HTML lists of a fragment into plain block lines, so that a
// rich-text import that knows no lists still shows them: each item of an
// ordered list becomes "<div>k.&nbsp;…", every other item "<div>•&nbsp;…",
// and each list ends in "<br>". Only the exact lower-case tags "<ol>",
// "</ol>", "<ul>", "</ul>", "<li>" and "</li>" are recognised; anything else,
// attributes or upper case included, is left alone. Linear in the input.
std::string flatLists(std::string_view html);

}  // namespace hark
