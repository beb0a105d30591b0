// text_width.hpp: character counts, cuts and right-alignment for the solution tables. Widths
// count Unicode scalar values (UTF-8 lead bytes), never bytes or display columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelkmodel::io::sol {

/// The largest width or digit count a cell or alignment accepts.
inline constexpr std::uint64_t kMaxWidth = 65535;

/// An internal fault naming `width` when it is above `kMaxWidth`: the tables never write a
/// cell or column that wide.
void check_width(std::uint64_t width);

/// Number of characters of the UTF-8 `text`.
[[nodiscard]] std::size_t char_count(std::string_view text) noexcept;

/// The first `n` characters of `text` (all of it when shorter).
[[nodiscard]] std::string_view cut_chars(std::string_view text, std::uint64_t n) noexcept;

/// Appends `text` with blanks on its left up to `width` characters; a longer text is kept
/// whole. `check_width` applies.
void append_right_aligned(std::string& out, std::string_view text, std::uint64_t width);

/// `append_right_aligned` into a new string.
[[nodiscard]] std::string right_aligned(std::string_view text, std::uint64_t width);

}  // namespace zelkmodel::io::sol
