/*
 * Formats one number at a time as the text of a table cell. Whole numbers stay in full when they
 * fit the width and otherwise switch to an exponent form, while reals pick fixed or scientific
 * notation from the length of their rounded whole part. A cell can come back shorter than the
 * width, so callers measure and align it again.
 */
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "sol/row_data.hpp"
#include "sol/text_width.hpp"
#include "zelkmodel/io/solution_cells.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::io {
namespace {

using sol::right_aligned;

// The exponent form of a magnitude: "1.23456e5", "-4.5e3", "1e5". Zero (reached only at
// width 0) is "0e0".
std::string exponent_form(bool negative, std::uint64_t magnitude) {
  std::string all_digits;
  types::append_integer(all_digits, magnitude);
  std::string_view digits(all_digits);
  // 123000 leaves the digits 123 and three zeros, so the exponent is 3 + 3 - 1 = 5 and the text
  // 1.23e5. The size test keeps the single digit of zero.
  std::uint64_t zeros = 0;
  while (digits.size() > 1 && digits.back() == '0') {
    digits.remove_suffix(1);
    ++zeros;
  }
  std::string out = negative ? "-" : "";
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  types::append_integer(out, zeros + digits.size() - 1);
  return out;
}

std::string whole_cell(bool negative, std::uint64_t magnitude, std::uint64_t width) {
  std::string text = negative ? "-" : "";
  types::append_integer(text, magnitude);
  if (text.size() <= width) return text;
  sol::check_width(width);
  return right_aligned(exponent_form(negative, magnitude), width);
}

// `value` (finite) with `digits` digits in the given form, rounded exactly, half to even.
std::string to_text(double value, std::chars_format form, std::uint64_t digits) {
  std::string buf(digits + 330, '\0');  // sign, 309 whole digits, point, exponent
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, form, static_cast<int>(digits));
  buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
  return buf;
}

// "1.2e+04" as "1.2e4", "1.0e-05" as "1.0e-5".
std::string tidy_exponent(std::string sci) {
  // The text must contain an 'e', as the scientific form of a finite value does. The zero loop
  // stops before the last digit, so e+00 ends as e0.
  const std::size_t e = sci.find('e');
  std::string out = sci.substr(0, e + 1);
  std::size_t i = e + 1;
  if (sci[i] == '-') out += '-';
  if (sci[i] == '-' || sci[i] == '+') ++i;
  while (i + 1 < sci.size() && sci[i] == '0') ++i;
  out.append(sci, i, std::string::npos);
  return out;
}

// Removes trailing zeros of a text with a point and no exponent, keeping one digit after
// the point.
void trim_zeros(std::string& text) {
  // Without this test 100 would become 1, and 1.5e10 would lose part of its exponent.
  if (text.find('.') == std::string::npos || text.find('e') != std::string::npos) return;
  while (text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
}

}  // namespace

std::string int_cell(std::int64_t value, std::uint64_t width) {
  const bool negative = value < 0;
  // Negating as unsigned also works for the least int64_t, whose magnitude 2^63 has no positive
  // int64_t.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return whole_cell(negative, magnitude, width);
}

std::string count_cell(std::uint64_t value, std::uint64_t width) {
  return whole_cell(false, value, width);
}

std::string real_cell(double value, std::uint64_t width) {
  sol::check_width(width);
  if (!std::isfinite(value)) return right_aligned(types::number_text(value), width);
  const std::uint64_t whole = to_text(value, std::chars_format::fixed, 0).size();
  if (width >= 2 && whole > width - 2) {
    // One digit, the point, 'e' and a one-digit exponent take four characters: at width 5, 12345.6
    // has a whole length of 5 > 3 and becomes 1.2e4.
    const std::uint64_t digits = width >= 4 ? width - 4 : 0;
    return right_aligned(tidy_exponent(to_text(value, std::chars_format::scientific, digits)),
                         width);
  }
  // At width 5, 9.6 rounds to 10, so `whole` is 2 and two decimals remain: 9.60 is padded to five
  // characters and then trimmed to " 9.6".
  const std::uint64_t digits = width > whole + 1 ? width - whole - 1 : 0;
  std::string cell = right_aligned(to_text(value, std::chars_format::fixed, digits), width);
  trim_zeros(cell);
  return cell;
}

namespace sol {

std::string value_cell(const core::Column& column, std::size_t row, std::uint64_t width,
                       std::uint64_t cell_len) {
  if (row >= column.size()) return right_aligned("?", width);
  const double v = column.values()[row];
  switch (column.kind()) {
    case core::ColKind::Binary:
      return right_aligned(v != 0.0 ? "1" : "0", width);
    case core::ColKind::Spin:
      return right_aligned(v == 1.0 ? "1" : "-1", width);
    case core::ColKind::Integer:
      // Reads the value as int64_t rather than through the double `v`.
      return int_cell(std::get<std::int64_t>(column.as_assignment(row).value()), cell_len);
    case core::ColKind::Real:
      break;
  }
  return real_cell(v, cell_len);
}

}  // namespace sol

}  // namespace zelkmodel::io
