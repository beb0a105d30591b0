#include "model/name_rules.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "model/lp/lp_keywords_internal.hpp"
#include "model/refusal.hpp"
#include "model/text_scan.hpp"
#include "zelkmodel/core/environment.hpp"

namespace zelkmodel::translate::internal {
namespace {

using lp::internal::kLpKeywords;
using lp::internal::kLpLongestKeyword;

constexpr std::string_view kSpaceOrControl = "it holds white space or a control character";

// The characters other LP readers take for an operator in a name, each with why a constraint
// name holding it is refused.
constexpr auto kOperators = std::to_array<std::pair<char, std::string_view>>({
    {'+', "it holds '+'"},
    {'-', "it holds '-'"},
    {'*', "it holds '*'"},
    {'/', "it holds '/'"},
    {'^', "it holds '^'"},
    {'[', "it holds '['"},
    {']', "it holds ']'"},
});

// What each ASCII character is to the name rules.
enum CharClass : std::uint8_t {
  kSpaceOrControlChar = 1,  // white space or a control character
  kColonOrBackslash = 2,
  kComparatorChar = 4,
  kNameChar = 8,       // a letter, a digit or "_"
  kOperatorChar = 16,  // one of `kOperators`
};
constexpr std::array<std::uint8_t, 128> kAsciiClass = [] {
  std::array<std::uint8_t, 128> table{};
  for (int c = 0; c <= ' '; ++c) table[c] = kSpaceOrControlChar;
  table[0x7F] = kSpaceOrControlChar;
  table[':'] = table['\\'] = kColonOrBackslash;
  table['<'] = table['='] = table['>'] = kComparatorChar;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = kNameChar;
  for (int c = '0'; c <= '9'; ++c) table[c] = kNameChar;
  table['_'] = kNameChar;
  for (const auto& [c, fault] : kOperators) table[static_cast<unsigned char>(c)] = kOperatorChar;
  return table;
}();

bool is_control(char32_t cp) noexcept { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The classes of `name`'s characters, or-ed; a character outside ASCII counts as white space
// or control when it has the White_Space property or is a control character.
std::uint8_t classes_of(std::string_view name) noexcept {
  std::uint8_t out = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      out |= kAsciiClass[byte];
      ++i;
      continue;
    }
    const CodePoint cp = decode_front(name.substr(i));
    if (is_control(cp.value) || is_white_space(cp.value)) out |= kSpaceOrControlChar;
    i += cp.length;
  }
  return out;
}

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<std::string_view> lp_variable_fault(std::string_view name) noexcept {
  if (name.empty() || !is_ascii_letter(name[0])) return "it does not start with a letter";
  const bool plain = std::ranges::all_of(name, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && kAsciiClass[byte] == kNameChar;
  });
  if (!plain) return "it holds a character other than a letter, a digit or '_'";
  if (name.size() > kLpLongestKeyword) return std::nullopt;
  if (is_lp_keyword(name)) return "it is an LP keyword";
  // Readers of bounds take these for numbers.
  const char first = static_cast<char>(name[0] | 0x20);
  if ((first == 'i' || first == 'n') &&
      (equals_ignoring_case(name, "inf") || equals_ignoring_case(name, "infinity") ||
       equals_ignoring_case(name, "nan"))) {
    return "it reads as a number";
  }
  return std::nullopt;
}

std::optional<std::string_view> lp_constraint_fault(std::string_view name) noexcept {
  const std::uint8_t classes = classes_of(name);
  if ((classes & kSpaceOrControlChar) != 0) return kSpaceOrControl;
  if ((classes & kColonOrBackslash) != 0) return "it holds ':' or '\\'";
  if ((classes & kComparatorChar) != 0) return "it holds a comparator";
  if ((classes & kOperatorChar) == 0) return std::nullopt;
  for (const char c : name) {
    const auto op = std::ranges::find(kOperators, c, &std::pair<char, std::string_view>::first);
    if (op != kOperators.end()) return op->second;
  }
  return std::nullopt;
}

std::optional<std::string_view> lp_model_fault(std::string_view name) noexcept {
  // Blanks inside are kept: only the ends are trimmed when read.
  for (std::size_t i = 0; i < name.size();) {
    const CodePoint cp = decode_front(name.substr(i));
    if (is_control(cp.value) || cp.value == 0x2028 || cp.value == 0x2029) {
      return "it holds a control character or a line separator";
    }
    i += cp.length;
  }
  if (name.find(':') != std::string_view::npos) return "it holds ':'";
  if (trim(name).size() != name.size()) return "it starts or ends with white space";
  return std::nullopt;
}

}  // namespace

bool is_lp_keyword(std::string_view word) noexcept {
  if (word.empty() || word.size() > kLpLongestKeyword) return false;
  if (!lp::internal::in_letter_mask(lp::internal::kLpKeywordFirstLetters, word[0])) return false;
  std::array<char, kLpLongestKeyword> upper{};
  for (std::size_t k = 0; k < word.size(); ++k) {
    const char c = word[k];
    upper[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return std::ranges::binary_search(kLpKeywords, std::string_view(upper.data(), word.size()));
}

std::optional<std::string_view> lp_name_fault(NameKind kind, std::string_view name) noexcept {
  switch (kind) {
    case NameKind::Variable:
      return lp_variable_fault(name);
    case NameKind::Constraint:
      return lp_constraint_fault(name);
    case NameKind::Model:
      return lp_model_fault(name);
  }
  return std::nullopt;
}

std::optional<std::string_view> mps_name_fault(NameKind kind, std::string_view name) noexcept {
  // The rule admits no empty name, white space or control character: one scan of the name
  // on the writer's path, the reason looked for only when it fails.
  if (kind == NameKind::Variable && !core::name_rule_violation(name)) return std::nullopt;
  if (name.empty()) return "it is empty";
  if ((classes_of(name) & kSpaceOrControlChar) != 0) return kSpaceOrControl;
  if (kind == NameKind::Constraint && is_marker_word(name)) {
    return "it is MARKER, the word of marker lines";
  }
  // The reader makes its columns through the environment, which refuses such a name; a
  // decoded environment takes names as they stand.
  if (kind == NameKind::Variable) {
    return is_ascii_letter(name[0])
               ? "it holds a character other than a letter, a digit or one of _ , ( )"
               : "it does not start with a letter";
  }
  return std::nullopt;
}

ZelkModelError name_error(std::string_view format, NameKind kind, std::string_view name,
                          std::string_view fault) {
  static constexpr std::array<std::string_view, 3> kKinds = {"variable", "constraint", "model"};
  return translation(
      "{} files cannot carry the {} name '{}': {}",
      {Whole{format}, Whole{kKinds[static_cast<std::size_t>(kind)]}, name, Whole{fault}});
}

bool is_marker_word(std::string_view field) noexcept {
  if (field.size() >= 2 && (field.front() == '\'' || field.front() == '"') &&
      field.back() == field.front()) {
    field = field.substr(1, field.size() - 2);
  }
  return field == "MARKER";
}

}  // namespace zelkmodel::translate::internal
