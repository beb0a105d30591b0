/*
 * Measures, cuts and pads UTF-8 text by its lead bytes, so a multi-byte character counts once and
 * is not split.
 */
#include "sol/text_width.hpp"

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::io::sol {
namespace {

// Continuation bytes have 10 as their top bits: 0xA9 & 0xC0 is 0x80, while 0x61 gives 0x40.
bool is_lead_byte(char ch) noexcept { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }

}  // namespace

void check_width(std::uint64_t width) {
  if (width > kMaxWidth) {
    error::internal_fault("cell width " + std::to_string(width) +
                          " is outside the formatter's range 0 to 65535");
  }
}

std::size_t char_count(std::string_view text) noexcept {
  std::size_t n = 0;
  for (const char ch : text) n += is_lead_byte(ch) ? 1 : 0;
  return n;
}

std::string_view cut_chars(std::string_view text, std::uint64_t n) noexcept {
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_lead_byte(text[i])) continue;
    // Stops at the lead byte after the `n`th character, so that character keeps its continuation
    // bytes.
    if (seen == n) return text.substr(0, i);
    ++seen;
  }
  return text;
}

void append_right_aligned(std::string& out, std::string_view text, std::uint64_t width) {
  check_width(width);
  const std::size_t chars = char_count(text);
  // The test also keeps the unsigned subtraction from wrapping.
  if (chars < width) out.append(width - chars, ' ');
  out += text;
}

std::string right_aligned(std::string_view text, std::uint64_t width) {
  std::string out;
  append_right_aligned(out, text, width);
  return out;
}

}  // namespace zelkmodel::io::sol
