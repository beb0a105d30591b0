#include "model/text_scan.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "zelkmodel/core/unicode.hpp"

namespace zelkmodel::translate::internal {
namespace {

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The characters outside ASCII whose full upper-casing is ASCII letters. Every other
// character upper-cases to a text that holds a non-ASCII character, at the front or right
// after a single letter, so it never takes part in matching an ASCII keyword.
std::string_view ascii_upper_of(char32_t cp) noexcept {
  switch (cp) {
    case 0x0131:
      return "I";
    case 0x017F:
      return "S";
    case 0x00DF:
      return "SS";
    case 0xFB00:
      return "FF";
    case 0xFB01:
      return "FI";
    case 0xFB02:
      return "FL";
    case 0xFB03:
      return "FFI";
    case 0xFB04:
      return "FFL";
    case 0xFB05:
    case 0xFB06:
      return "ST";
    default:
      return {};
  }
}

// Digits, an optional point and more digits, at least one digit: the length, or 0.
std::size_t mantissa_length(std::string_view text) noexcept {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_ascii_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i, ++digits;
  }
  return digits == 0 ? 0 : i;
}

// "e" or "E", an optional sign and at least one digit: the length, or 0.
std::size_t exponent_length(std::string_view text) noexcept {
  if (text.empty() || (text[0] != 'e' && text[0] != 'E')) return 0;
  std::size_t i = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits_start = i;
  while (i < text.size() && is_ascii_digit(text[i])) ++i;
  return i == digits_start ? 0 : i;
}

// Whether a mantissa and exponent that the float conversion found out of range lie above
// the range (else below it): the decimal position of the first significant digit decides.
bool overflows(std::string_view mantissa, std::string_view exponent) noexcept {
  long position = 0;  // power of ten of the first significant digit, before the exponent
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.' || mantissa[i] == '0') continue;
    position = i < point ? static_cast<long>(point - i) - 1 : -static_cast<long>(i - point);
    break;
  }
  long exp = 0;
  bool negative = false;
  std::size_t i = 1;
  if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-')) {
    negative = exponent[i] == '-';
    ++i;
  }
  for (; i < exponent.size(); ++i) exp = std::min(exp * 10 + (exponent[i] - '0'), 1'000'000L);
  return position + (negative ? -exp : exp) >= 0;
}

// Up to 19 digits with at most one point and no exponent, whose digits make an integer below
// 2^53 and whose point stands at most 22 places from the end: both that integer and the power
// of ten are exact doubles, so one division rounds correctly, as the general conversion does.
// nullopt when the text is not of that form.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

std::optional<double> exact_decimal(std::string_view text) noexcept {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t m = 0;
  std::size_t digits = 0;
  std::size_t point = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_ascii_digit(c)) {
      if (++digits > 19) return std::nullopt;
      m = m * 10 + static_cast<std::uint64_t>(c - '0');
    } else if (c == '.' && point == text.size()) {
      point = i;
    } else {
      return std::nullopt;
    }
  }
  const std::size_t places = point == text.size() ? 0 : text.size() - point - 1;
  if (digits == 0 || m > (std::uint64_t{1} << 53) || places >= std::size(kPow10)) {
    return std::nullopt;
  }
  return static_cast<double>(m) / kPow10[places];
}

}  // namespace

CodePoint decode_front(std::string_view text) noexcept {
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return {c, 1};
  utf8proc_int32_t cp = 0;
  const utf8proc_ssize_t n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                       static_cast<utf8proc_ssize_t>(text.size()), &cp);
  if (n <= 0) return {0xFFFD, 1};
  return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

std::uint64_t head_of(std::string_view text) noexcept {
  std::uint64_t head = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    head = (head << 8) | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0U);
  }
  return head;
}

std::string encode(char32_t cp) {
  std::array<utf8proc_uint8_t, 4> bytes{};
  const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes.data());
  return {reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n)};
}

bool is_alphabetic(char32_t cp) noexcept { return core::is_alphabetic(cp); }

bool is_numeric(char32_t cp) noexcept {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

std::string_view trim_edges(std::string_view text) noexcept {
  while (!text.empty()) {
    const CodePoint cp = decode_front(text);
    if (!is_white_space(cp.value)) break;
    text.remove_prefix(cp.length);
  }
  // From the back: step over continuation bytes to the start of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const CodePoint cp = decode_front(text.substr(start));
    if (start + cp.length != text.size() || !is_white_space(cp.value)) break;
    text.remove_suffix(cp.length);
  }
  return text;
}

void leading_words(std::string_view text, std::size_t max, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size() && out.size() < max) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    bool white;
    if (byte < 0x80) {
      white = byte == ' ' || (byte >= '\t' && byte <= '\r');
    } else {
      const CodePoint cp = decode_front(text.substr(i));
      white = is_white_space(cp.value);
      length = cp.length;
    }
    if (white) {
      if (word_start != std::string_view::npos) {
        out.push_back(text.substr(word_start, i - word_start));
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += length;
  }
  if (word_start != std::string_view::npos && out.size() < max) {
    out.push_back(text.substr(word_start, i - word_start));
  }
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> out;
  leading_words(text, std::numeric_limits<std::size_t>::max(), out);
  return out;
}

std::string keyword_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const CodePoint cp = decode_front(text);
    if (cp.value < 0x80) {
      const char c = text[0];
      out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    } else if (const std::string_view ascii = ascii_upper_of(cp.value); !ascii.empty()) {
      out += ascii;
    } else {
      out +=
          encode(static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp.value))));
    }
    text.remove_prefix(cp.length);
  }
  return out;
}

std::optional<double> parse_number(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(text, "nan")) return std::copysign(std::nan(""), sign);
  if (const std::optional<double> exact = exact_decimal(text)) return sign * *exact;

  const std::size_t mantissa = mantissa_length(text);
  if (mantissa == 0) return std::nullopt;
  const std::size_t exponent = exponent_length(text.substr(mantissa));
  if (mantissa + exponent != text.size()) return std::nullopt;

  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = overflows(text.substr(0, mantissa), text.substr(mantissa))
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  } else if (ec != std::errc() || ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::optional<std::pair<std::size_t, double>> leading_decimal(std::string_view text) noexcept {
  // Digits, an optional point and digits: read as exact_decimal reads them, in one pass. A
  // second point or an exponent letter after them is left to the general reading.
  std::uint64_t m = 0;  // wraps beyond 19 digits, which are refused below
  std::size_t i = 0;
  while (i < text.size() && is_ascii_digit(text[i])) m = m * 10 + (text[i++] - '0');
  std::size_t digits = i;
  std::size_t places = 0;
  if (i < text.size() && text[i] == '.') {
    const std::size_t start = ++i;
    while (i < text.size() && is_ascii_digit(text[i])) m = m * 10 + (text[i++] - '0');
    places = i - start;
    digits += places;
  }
  if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) return std::nullopt;
  if (digits == 0 || digits > 19 || m > (std::uint64_t{1} << 53) || places >= std::size(kPow10)) {
    return std::nullopt;
  }
  return std::pair(i, static_cast<double>(m) / kPow10[places]);
}

std::size_t number_prefix_length(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && (is_ascii_digit(text[i]) || text[i] == '.')) ++i;
  if (i == 0) return 0;
  return i + exponent_length(text.substr(i));
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) noexcept {
  return text.size() == lower_word.size() &&
         std::ranges::equal(text, lower_word, [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

}  // namespace zelkmodel::translate::internal
