// The constraint name rule.
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "zelkmodel/core/constraint.hpp"
#include "zelkmodel/core/unicode.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::core {
namespace {

constexpr utf8proc_int32_t kReplacement = 0xFFFD;
constexpr std::size_t kPrefixLength = 3;  // "inf" and "nan"

// Decodes the code point at the front of `text` and drops its bytes; an invalid sequence
// gives U+FFFD and drops one byte.
utf8proc_int32_t take_code_point(std::string_view& text) {
  utf8proc_int32_t cp = kReplacement;
  const utf8proc_ssize_t n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                       static_cast<utf8proc_ssize_t>(text.size()), &cp);
  if (n <= 0) {
    text.remove_prefix(1);
    return kReplacement;
  }
  text.remove_prefix(static_cast<std::size_t>(n));
  return cp;
}

bool is_alphabetic(utf8proc_int32_t cp) { return core::is_alphabetic(static_cast<char32_t>(cp)); }

std::string utf8(utf8proc_int32_t cp) {
  std::array<utf8proc_uint8_t, 4> bytes{};
  const utf8proc_ssize_t n = utf8proc_encode_char(cp, bytes.data());
  return {reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n)};
}

// The first code points of the fully lower-cased name. Full lower-casing differs from the
// per-code-point mapping only for U+0130, which becomes "i" followed by U+0307.
std::u32string lowered_prefix(std::string_view name) {
  std::u32string out;
  while (!name.empty() && out.size() < kPrefixLength) {
    const utf8proc_int32_t cp = take_code_point(name);
    if (cp == 0x0130) {
      out += U'i';
      out += U'\u0307';
    } else {
      out += static_cast<char32_t>(utf8proc_tolower(cp));
    }
  }
  return out;
}

ZelkModelError invalid(std::string text) {
  return ZelkModelError(ErrorKind::ConstraintNameInvalid, std::move(text));
}

}  // namespace

Status Constraint::check_name(std::optional<std::string_view> name) {
  if (!name) return {};
  if (name->empty()) return std::unexpected(invalid("constraint names cannot be empty strings"));
  std::string_view rest = *name;
  const utf8proc_int32_t first = take_code_point(rest);
  if (!is_alphabetic(first)) {
    return std::unexpected(
        invalid("constraint names must start with an alphabetical character, is " +
                error::quote(utf8(first))));
  }
  const std::u32string prefix = lowered_prefix(*name);
  if (prefix.starts_with(U"inf") || prefix.starts_with(U"nan")) {
    return std::unexpected(
        invalid("constraint names cannot start with one of 'inf, nan', is " + error::quote(*name)));
  }
  return {};
}

}  // namespace zelkmodel::core
