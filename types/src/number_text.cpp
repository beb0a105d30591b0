/*
 * Appends doubles and integers as decimal text to the caller's string, keeping what it already
 * holds. For a double, the scientific text is split into sign, digits and exponent, and the
 * exponent then decides where the point or the padding zeros go.
 */
#include "zelkmodel/types/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zelkmodel::types {

// std::to_chars gives the shortest round-trip digits only in scientific form (the fixed
// form prints the exact binary value above 2^53), so take those digits and place the point.
void append_number(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Large enough that the conversion result needs no check: the longest such text, as for
  // -1.7976931348623157e+308, has 24 characters, 17 of them digits.
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

  std::size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  const std::size_t e_pos = sci.find('e');
  char digits[24];
  std::size_t n = 0;
  for (; i < e_pos; ++i) {
    if (sci[i] != '.') digits[n++] = sci[i];
  }
  int exponent = 0;
  const char* exp_begin = sci.data() + e_pos + 1;
  // std::from_chars rejects a leading plus sign and would leave the exponent at 0.
  if (*exp_begin == '+') ++exp_begin;
  std::from_chars(exp_begin, sci.data() + sci.size(), exponent);

  // Number of digits before the decimal point.
  const long point = static_cast<long>(exponent) + 1;
  const std::string_view d(digits, n);
  // 1e-7 has exponent -7, so point is -6: six zeros, then the digit.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d;
  } else if (static_cast<std::size_t>(point) >= n) {
    // 1500 is 1.5e+03: digits 15 and point 4, so two zeros follow. Zero has digit 0 and point 1
    // and needs none.
    out += d;
    out.append(static_cast<std::size_t>(point) - n, '0');
  } else {
    out += d.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += d.substr(static_cast<std::size_t>(point));
  }
}

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

namespace {
template <class Int>
void append_int(std::string& out, Int value) {
  // The longest 64-bit integers take 20 characters, sign included.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}
}  // namespace

void append_integer(std::string& out, std::int64_t value) { append_int(out, value); }
void append_integer(std::string& out, std::uint64_t value) { append_int(out, value); }

}  // namespace zelkmodel::types
