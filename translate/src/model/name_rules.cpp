#include "model/name_rules.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "model/text_scan.hpp"

namespace zelkmodel::translate::internal {
namespace {

// The first words of the LP section headers that can be names (the others hold a "." or a
// "-"), upper-cased.
constexpr auto kLpKeywords = std::to_array<std::string_view>({
    "BIN",     "BINARIES", "BINARY",   "BOUND",    "BOUNDS",  "END",     "GEN",
    "GENERAL", "GENERALS", "INTEGERS", "LAZY",     "MAX",     "MAXIMIZE", "MAXIMUM",
    "MIN",     "MINIMIZE", "MINIMUM",  "SCENARIO", "SEMI",    "SEMIS",   "SOS",
    "SOS1",    "SOS2",     "ST",       "SUBJECT",  "SUCH",    "USER",
});
constexpr std::size_t kLongestKeyword = 8;

constexpr std::string_view kSpaceOrControl = "it holds white space or a control character";

bool is_control(char32_t cp) noexcept { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Whether `name` holds a character with the White_Space property or a control character.
bool has_space_or_control(std::string_view name) noexcept {
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      if (byte <= ' ' || byte == 0x7F) return true;
      ++i;
      continue;
    }
    const CodePoint cp = decode_front(name.substr(i));
    if (is_control(cp.value) || is_white_space(cp.value)) return true;
    i += cp.length;
  }
  return false;
}

// Whether `name` holds a control character or a line or paragraph separator.
bool has_control_or_separator(std::string_view name) noexcept {
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      if (byte < ' ' || byte == 0x7F) return true;
      ++i;
      continue;
    }
    const CodePoint cp = decode_front(name.substr(i));
    if (is_control(cp.value) || cp.value == 0x2028 || cp.value == 0x2029) return true;
    i += cp.length;
  }
  return false;
}

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<std::string_view> lp_variable_fault(std::string_view name) noexcept {
  if (name.empty() || !is_ascii_letter(name[0])) return "it does not start with a letter";
  const bool plain = std::ranges::all_of(name, [](char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_';
  });
  if (!plain) return "it holds a character other than a letter, a digit or '_'";
  if (is_lp_keyword(name)) return "it is an LP keyword";
  return std::nullopt;
}

std::optional<std::string_view> lp_constraint_fault(std::string_view name) noexcept {
  if (has_space_or_control(name)) return kSpaceOrControl;
  if (name.find_first_of(":\\") != std::string_view::npos) return "it holds ':' or '\\'";
  if (name.find_first_of("<=>") != std::string_view::npos) return "it holds a comparator";
  return std::nullopt;
}

std::optional<std::string_view> lp_model_fault(std::string_view name) noexcept {
  if (has_control_or_separator(name)) return "it holds a control character or a line separator";
  if (name.find(':') != std::string_view::npos) return "it holds ':'";
  if (trim(name).size() != name.size()) return "it starts or ends with white space";
  return std::nullopt;
}

}  // namespace

bool is_lp_keyword(std::string_view word) noexcept {
  if (word.size() > kLongestKeyword) return false;
  std::array<char, kLongestKeyword> upper{};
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
  if (name.empty()) return "it is empty";
  if (has_space_or_control(name)) return kSpaceOrControl;
  if (kind == NameKind::Constraint && is_marker_word(name)) {
    return "it is MARKER, the word of marker lines";
  }
  return std::nullopt;
}

ZelkModelError name_error(std::string_view format, NameKind kind, std::string_view name,
                          std::string_view fault) {
  static constexpr std::array<std::string_view, 3> kKinds = {"variable", "constraint", "model"};
  std::string text(format);
  text += " files cannot carry the ";
  text += kKinds[static_cast<std::size_t>(kind)];
  text += " name '";
  text += name;
  text += "': ";
  text += fault;
  return ZelkModelError(ErrorKind::Translation, std::move(text));
}

bool is_marker_word(std::string_view field) noexcept {
  if (field.size() >= 2 && (field.front() == '\'' || field.front() == '"') &&
      field.back() == field.front()) {
    field = field.substr(1, field.size() - 2);
  }
  return field == "MARKER";
}

}  // namespace zelkmodel::translate::internal
