/*
 * Measures text in terminal columns instead of bytes and pads it to a given width.
 */
#include "text_internal.hpp"

#include <utf8proc.h>

namespace zelkmodel::transform::internal {

std::size_t display_width(std::string_view text) {
  constexpr utf8proc_int32_t kVs16 = 0xFE0F;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t width = 0;
  int previous = 0;  // width of the previous code point
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n =
        utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) {  // invalid byte: one column, as a replacement character would take
      ++width;
      previous = 1;
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(n);
    // A code point of width 1 has already added 1, so one more makes 2. Setting `previous` to 2
    // keeps a repeated selector from adding again.
    if (cp == kVs16 && previous == 1) {
      ++width;
      previous = 2;
      continue;
    }
    // A zero-width code point sets `previous` to 0, so a selector after it adds nothing.
    previous = utf8proc_charwidth(cp);
    if (previous > 0) width += static_cast<std::size_t>(previous);
  }
  return width;
}

void append_padded(std::string& out, std::string_view text, std::size_t columns) {
  out += text;
  const std::size_t width = display_width(text);
  // The test keeps the unsigned subtraction from wrapping when the text is too wide.
  if (width < columns) out.append(columns - width, ' ');
}

}  // namespace zelkmodel::transform::internal
