#include "expr/text_cleanup.hpp"

#include <cstddef>

namespace zelkmodel::io {
namespace {

// The code point starting at `text[i]` and its length in bytes; an invalid sequence reads as
// the single byte, which is never white space.
struct Decoded {
  char32_t cp;
  std::size_t len;
};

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
  if (i + len > text.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[len]) return {0xFFFD, 1};  // overlong
  return {cp, len};
}

}  // namespace

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = text.find(from);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::size_t done = 0;
  for (; pos != std::string::npos; pos = text.find(from, done)) {
    out.append(text, done, pos - done);
    out += to;
    done = pos + from.size();
  }
  out.append(text, done, std::string::npos);
  text = std::move(out);
}

bool is_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    if (is_white_space(d.cp)) {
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
  replace_all(text, " -", " - ");
  replace_all(text, " +", " + ");
  text = collapse_white_space(text);
  replace_all(text, "+ -", "-");
  return text;
}

}  // namespace zelkmodel::io
