// The one reading of the reference keyword "R" that ends "N G R", asked by the parser and by every
// reader that measures where a raw value ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace pdf {

// Past the keyword "R" standing at `at` in `text`, or 0 when none stands there. "R" glued to a letter or
// a digit ("RG") is another word. Glued to one other byte that ends the word ("R*", "R\x0B"), it is the
// keyword whose delimiter a damaged byte replaced: that byte goes with it.
constexpr size_t ReferenceKeywordEnd(std::string_view text, size_t at) {
  auto regular = [](unsigned char c) {  // neither white space nor a delimiter
    switch (c) {
      case 0x00: case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20:
      case '(': case ')': case '<': case '>': case '[': case ']': case '/': case '%': case '{': case '}':
        return false;
      default:
        return true;
    }
  };
  const size_t n = text.size();
  if (at >= n || text[at] != 'R') return 0;
  if (at + 1 == n || !regular(static_cast<unsigned char>(text[at + 1]))) return at + 1;
  const unsigned char next = static_cast<unsigned char>(text[at + 1]);
  const bool wordByte = (next >= '0' && next <= '9') || (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
  if (wordByte || (at + 2 < n && regular(static_cast<unsigned char>(text[at + 2])))) return 0;
  return at + 2;
}

}  // namespace pdf
