// solution_cells.hpp: the texts of the number cells of both solution tables.
//
//   int_cell(123456, 5)  // "1.23456e5" (too wide: exponent form, never cut)
//   int_cell(100000, 5)  // "  1e5"
//   real_cell(3.5, 5)    // "3.5"   (positional, trailing zeros trimmed)
//   real_cell(1e3, 5)    // "1.0e3" (scientific once the whole part leaves no room)
#pragma once

#include <cstdint>
#include <string>

namespace zelkmodel::io {

/// The decimal text of `value` when it has at most `width` characters (no blanks added);
/// otherwise its exponent form (trailing zeros of the magnitude folded into the exponent,
/// "-4.5e3", "1e5"), right-aligned to `width`. The exponent form at a width above 65535 is an
/// internal fault.
[[nodiscard]] std::string int_cell(std::int64_t value, std::uint64_t width);

/// `int_cell` for an unsigned count.
[[nodiscard]] std::string count_cell(std::uint64_t value, std::uint64_t width);

/// A float in `width` characters, right-aligned. When its value rounded to a whole number
/// leaves fewer than two characters of room (and width >= 2), the scientific form with
/// width - 4 digits after the point ("1.2e4", "-9.9e4", "1e-4" with no digits); otherwise
/// the positional form with the remaining digits, whose trailing zeros are then trimmed down
/// to one digit after the point ("0.500" gives "0.5"), so the cell may end up shorter than
/// `width`. Rounding is half to even on the exact value. "NaN", "inf" and "-inf" as they
/// are. A digit count below zero counts as zero, so narrow widths give what fits best
/// ("12346" at width 1). A width above 65535 is an internal fault.
[[nodiscard]] std::string real_cell(double value, std::uint64_t width);

}  // namespace zelkmodel::io
