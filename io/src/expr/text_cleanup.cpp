/*
 * Tidies the signs and blanks of an expression text by plain replacement over the whole string,
 * with no knowledge of where a term begins. White space is found by decoding the UTF-8 text one
 * code point at a time and asking the core about each.
 */
#include "expr/text_cleanup.hpp"

#include <cstddef>

#include "zelkmodel/core/unicode.hpp"
#include "zelkmodel/types/replace_all.hpp"

namespace zelkmodel::io {
namespace {

// The code point starting at `text[i]` and its length in bytes; an invalid sequence reads as
// the single byte, which is never white space.
struct Decoded {
  char32_t cp;
  std::size_t len;
};

// `i` must lie inside `text`. The length returned is at least 1, so the caller's loop moves on
// even over invalid bytes.
Decoded decode(std::string_view text, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  // Tested before the loop below reads on, so a sequence cut off by the end of the text is not
  // read past it.
  if (i + len > text.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // The bytes C0 A0 would decode to 0x20 and pass for a blank; two bytes must reach at least 0x80.
  if (cp < kMinimum[len]) return {0xFFFD, 1};  // overlong
  return {cp, len};
}

}  // namespace

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    if (core::is_white_space(d.cp)) {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      out.append(text, i, d.len);
      in_run = false;
    }
    i += d.len;
  }
  return out;
}

std::string tidy_signs(std::string text) {
  // "-x + -2 y" ends as "-x - 2 y": the leading minus has no blank before it and stays tight.
  types::replace_all(text, " -", " - ");
  types::replace_all(text, " +", " + ");
  text = collapse_white_space(text);
  // Must follow the collapse, because the widening can leave two blanks between the plus and the
  // minus.
  types::replace_all(text, "+ -", "-");
  return text;
}

}  // namespace zelkmodel::io
