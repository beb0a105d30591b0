// lp_keywords_internal.hpp: the LP section headers, the one list from which the reader's header
// lookup and the writers' keyword check are derived, so that a header added here is a name
// the writers refuse.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelkmodel/translate/lp_reader.hpp"
#include "zelkmodel/types/sense.hpp"

namespace zelkmodel::translate::lp::internal {

/// A section header: its upper-cased text (one word, or two apart by one blank), the section
/// it opens and, for an objective, the sense.
struct LpHeader {
  std::string_view text;
  LpSection section;
  types::Sense sense = types::Sense::Minimize;
};

/// Every header the reader knows.
inline constexpr auto kLpHeaders = std::to_array<LpHeader>({
    {"MIN", LpSection::Objective},
    {"MINIMUM", LpSection::Objective},
    {"MINIMIZE", LpSection::Objective},
    {"MAX", LpSection::Objective, types::Sense::Maximize},
    {"MAXIMUM", LpSection::Objective, types::Sense::Maximize},
    {"MAXIMIZE", LpSection::Objective, types::Sense::Maximize},
    {"ST", LpSection::Constraints},
    {"S.T.", LpSection::Constraints},
    {"SUCH THAT", LpSection::Constraints},
    {"SUBJECT TO", LpSection::Constraints},
    {"BOUND", LpSection::Bounds},
    {"BOUNDS", LpSection::Bounds},
    {"GEN", LpSection::Generals},
    {"GENERAL", LpSection::Generals},
    {"GENERALS", LpSection::Generals},
    {"INTEGER", LpSection::Generals},
    {"INTEGERS", LpSection::Generals},
    {"BIN", LpSection::Binaries},
    {"BINARY", LpSection::Binaries},
    {"BINARIES", LpSection::Binaries},
    {"END", LpSection::End},
    {"SOS", LpSection::Unsupported},
    {"G.C.", LpSection::Unsupported},
    {"SCENARIO", LpSection::Unsupported},
    {"USER CUTS", LpSection::Unsupported},
    {"MULTI-OBJECTIVES", LpSection::Unsupported},
    {"LAZY CONSTRAINTS", LpSection::Unsupported},
    {"GENERAL CONSTRAINT", LpSection::Unsupported},
    {"GENERAL CONSTRAINTS", LpSection::Unsupported},
    {"SEMI-CONTINUOUS", LpSection::Unsupported},
    {"SEMIS", LpSection::Unsupported},
    {"SEMI", LpSection::Unsupported},
    {"SOS1", LpSection::Unsupported},
    {"SOS2", LpSection::Unsupported},
});

/// The words of `text` apart by one blank: the first, and the rest (empty for one word).
[[nodiscard]] constexpr std::string_view first_word(std::string_view text) {
  return text.substr(0, text.find(' '));
}
[[nodiscard]] constexpr std::string_view after_first_word(std::string_view text) {
  const std::size_t blank = text.find(' ');
  return blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
}

/// The bit of ASCII letter `c`, in either case, in a mask of first letters ("a" is bit 0).
[[nodiscard]] constexpr std::uint32_t letter_bit(char c) {
  return std::uint32_t{1} << ((c | 0x20) - 'a');
}
/// Whether byte `c` is an ASCII letter, in either case, whose bit `mask` holds.
[[nodiscard]] constexpr bool in_letter_mask(std::uint32_t mask, char c) {
  const unsigned k = static_cast<unsigned>(static_cast<unsigned char>(c | 0x20)) - 'a';
  return k < 26 && ((mask >> k) & 1U) != 0;
}

/// The longest word of any header, in letters (MULTI-OBJECTIVES).
inline constexpr std::size_t kLpLongestHeaderWord = [] {
  std::size_t longest = 0;
  for (const LpHeader& h : kLpHeaders) {
    longest = std::max({longest, first_word(h.text).size(), after_first_word(h.text).size()});
  }
  return longest;
}();

/// The first letters of the headers.
inline constexpr std::uint32_t kLpHeaderFirstLetters = [] {
  std::uint32_t mask = 0;
  for (const LpHeader& h : kLpHeaders) mask |= letter_bit(h.text[0]);
  return mask;
}();

/// The first words of the headers that can be names (the others hold a "." or a "-"), each
/// once, in the order of `std::string_view`'s comparison: the words that at the start of a
/// line read as a header, so LP text never names a variable with them.
inline constexpr auto kLpKeywords = [] {
  struct List {
    std::array<std::string_view, kLpHeaders.size()> words{};
    std::size_t size = 0;
  };
  constexpr List list = [] {
    List out;
    for (const LpHeader& h : kLpHeaders) {
      const std::string_view word = first_word(h.text);
      if (word.find_first_of(".-") == std::string_view::npos) out.words[out.size++] = word;
    }
    const auto used = out.words.begin() + static_cast<std::ptrdiff_t>(out.size);
    std::ranges::sort(out.words.begin(), used);
    out.size = static_cast<std::size_t>(std::unique(out.words.begin(), used) - out.words.begin());
    return out;
  }();
  std::array<std::string_view, list.size> words{};
  std::copy_n(list.words.begin(), list.size, words.begin());
  return words;
}();

/// The longest keyword, in letters.
inline constexpr std::size_t kLpLongestKeyword =
    std::ranges::max(kLpKeywords, {}, &std::string_view::size).size();

/// The first letters of the keywords.
inline constexpr std::uint32_t kLpKeywordFirstLetters = [] {
  std::uint32_t mask = 0;
  for (const std::string_view word : kLpKeywords) mask |= letter_bit(word[0]);
  return mask;
}();

// What the lookups rely on. The reader upper-cases a line's first two words and compares
// them joined by one blank with each header, after skipping lines whose first ASCII byte is
// not in `kLpHeaderFirstLetters` and words longer than `kLpLongestHeaderWord` letters.
// `is_lp_keyword` skips words longer than `kLpLongestKeyword` or starting with a letter not
// in `kLpKeywordFirstLetters`, upper-cases ASCII letters only, and binary-searches.
[[nodiscard]] constexpr bool is_upper_word(std::string_view word) {
  return !word.empty() && word[0] >= 'A' && word[0] <= 'Z' && std::ranges::all_of(word, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}
static_assert(std::ranges::all_of(kLpHeaders, [](const LpHeader& h) {
  const std::string_view first = first_word(h.text);
  const std::string_view second = after_first_word(h.text);
  return is_upper_word(first) && (second.empty() == (first.size() == h.text.size())) &&
         (second.empty() || is_upper_word(second)) && first.size() <= kLpLongestHeaderWord &&
         second.size() <= kLpLongestHeaderWord && in_letter_mask(kLpHeaderFirstLetters, first[0]);
}));
static_assert(std::ranges::adjacent_find(kLpKeywords, std::ranges::greater_equal()) ==
              kLpKeywords.end());
static_assert(std::ranges::all_of(kLpKeywords, [](std::string_view word) {
  return is_upper_word(word) && word.find_first_of(".-") == std::string_view::npos &&
         word.size() <= kLpLongestKeyword && in_letter_mask(kLpKeywordFirstLetters, word[0]);
}));

}  // namespace zelkmodel::translate::lp::internal
