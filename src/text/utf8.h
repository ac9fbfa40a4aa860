#pragma once

#include <string>
#include <string_view>

namespace hark {

// Appends `text` to `out`, each ill-formed subsequence replaced by U+FFFD
// (one replacement per maximal subpart, as Unicode recommends).
void appendValidUtf8(std::string& out, std::string_view text);

std::string validUtf8(std::string_view text);

bool isValidUtf8(std::string_view text);

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when
// it starts with an ill-formed one; in that case `skip` is set to the length
// of the maximal subpart to replace.
std::size_t utf8SequenceLength(std::string_view text, std::size_t& skip);

}  // namespace hark
