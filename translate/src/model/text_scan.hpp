// text_scan.hpp: the small UTF-8 scanners that the LP and MPS readers share: code points,
// Unicode classes, trimming, keyword upper-casing, line and field splitting, number texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/unicode.hpp"

namespace zelkmodel::translate::internal {

/// One decoded code point and the number of bytes it took.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

/// The code point at the front of `text` (not empty). A byte that starts no valid UTF-8
/// sequence decodes as U+FFFD of length 1, so scanning always advances.
[[nodiscard]] CodePoint decode_front(std::string_view text) noexcept;

/// The first eight bytes of `text` as a big-endian number, zero-padded: comparing two of
/// them orders texts as their bytes do, up to ties.
[[nodiscard]] std::uint64_t head_of(std::string_view text) noexcept;

/// The UTF-8 bytes of `cp`.
[[nodiscard]] std::string encode(char32_t cp);

/// The Unicode White_Space property.
using core::is_white_space;
/// The Unicode Alphabetic property.
[[nodiscard]] bool is_alphabetic(char32_t cp) noexcept;
/// Numeric characters: the general categories Nd, Nl and No.
[[nodiscard]] bool is_numeric(char32_t cp) noexcept;

/// `trim` for text that may start or end with white space or a character outside ASCII.
[[nodiscard]] std::string_view trim_edges(std::string_view text) noexcept;

/// `text` without Unicode white space at either end.
[[nodiscard]] inline std::string_view trim(std::string_view text) noexcept {
  // ASCII white space goes without decoding; only an edge outside ASCII needs the tables.
  const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 ||
                        static_cast<unsigned char>(text.back()) >= 0x80)) {
    return trim_edges(text);
  }
  return text;
}

/// The runs of non-white-space characters of `text`, in order.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

/// Up to `max` leading runs of non-white-space characters of `text`; fewer when the text
/// has fewer. Cheaper than `split_words` when only the first fields matter.
void leading_words(std::string_view text, std::size_t max, std::vector<std::string_view>& out);

/// `text` upper-cased for comparison with ASCII keywords: every character that upper-cases to
/// ASCII letters (among them U+0131 to "I", U+017F to "S", U+00DF to "SS" and the Latin
/// ligatures U+FB00 to U+FB06) gives those letters; the others keep a non-ASCII form, so they
/// never equal a keyword letter.
[[nodiscard]] std::string keyword_upper(std::string_view text);

/// Whether `text` is `lower_word` (lower-case ASCII) in any ASCII letter case.
[[nodiscard]] bool equals_ignoring_case(std::string_view text,
                                        std::string_view lower_word) noexcept;

/// Calls `line(text)` for every line of `text`: lines end at "\n", a "\r" right before it
/// belongs to the break, a last line without "\n" counts, and a final "\n" opens no empty
/// line. Stops early when `line` returns false.
template <class F>
void for_each_line(std::string_view text, F&& line) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::size_t stop = end;
    if (end != text.size() && stop > start && text[stop - 1] == '\r') --stop;
    if (!line(text.substr(start, stop - start))) return;
    start = next;
  }
}

/// The positions 0 .. n-1 ordered by the bytes of `name_of(position)` (unsigned, a prefix
/// first), as `std::string` orders. Sorts on the names' first eight bytes and looks at the
/// names themselves only to break ties, so long lists sort with few visits to the names.
template <class NameOf>
[[nodiscard]] std::vector<std::uint32_t> byte_order(std::size_t n, NameOf&& name_of) {
  struct Entry {
    std::uint64_t head;  // the first eight bytes, big-endian, zero-padded
    std::uint32_t position;
  };
  std::vector<Entry> entries(n);
  for (std::uint32_t k = 0; k < n; ++k) entries[k] = {head_of(name_of(k)), k};
  std::ranges::sort(entries, [&](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    return name_of(a.position) < name_of(b.position);
  });
  std::vector<std::uint32_t> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = entries[k].position;
  return out;
}

/// Reads a number text: an optional sign, then digits with an optional point and an
/// optional exponent (e or E, optional sign, digits), at least one digit before or after
/// the point; or one of inf, infinity, nan in any case. No blanks. Values beyond the
/// float range read as infinities, values below it as zeros.
[[nodiscard]] std::optional<double> parse_number(std::string_view text) noexcept;

/// The run of digits and points at the front of `text` and its value, when the run is a
/// decimal that reads exactly as `parse_number` reads it by a shortcut (a short decimal)
/// and no exponent letter follows it; nullopt otherwise, the general reading then applies.
[[nodiscard]] std::optional<std::pair<std::size_t, double>> leading_decimal(
    std::string_view text) noexcept;

/// The length of the longest prefix of `text` that is an unsigned decimal (digits and
/// points) optionally followed by an exponent with at least one digit. 0 when `text` does
/// not start with a digit or point.
[[nodiscard]] std::size_t number_prefix_length(std::string_view text) noexcept;

}  // namespace zelkmodel::translate::internal
