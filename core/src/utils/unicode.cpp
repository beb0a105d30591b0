/*
 * Decides whether a code point is alphabetic: ASCII by letter ranges, the rest by its utf8proc
 * category, and what the category does not settle by a table of extra ranges.
 */
#include "zelkmodel/core/unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "utils/other_alphabetic.inc"

namespace zelkmodel::core {
namespace {

bool is_other_alphabetic(char32_t cp) noexcept {
  const auto c = static_cast<std::uint32_t>(cp);
  // Finds the first range that starts after c, so only the one before it can hold c; the table
  // must be sorted by first.
  const auto* it = std::ranges::upper_bound(internal::kOtherAlphabetic, c, std::ranges::less{},
                                            &internal::CodePointRange::first);
  return it != std::begin(internal::kOtherAlphabetic) && c <= std::prev(it)->last;
}

}  // namespace

bool is_alphabetic(char32_t cp) noexcept {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
      return true;
    default:
      return is_other_alphabetic(cp);
  }
}

}  // namespace zelkmodel::core
