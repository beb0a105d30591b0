#include "model/white_space_trim.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

#include "zelkmodel/core/unicode.hpp"

namespace zelkmodel::io {
namespace {

// The code point when `bytes` is exactly one well-formed sequence of one to three bytes;
// White_Space has no member that needs four.
std::optional<char32_t> decode_exact(std::string_view bytes) noexcept {
  const auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[k]));
  };
  const auto continuation = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  switch (bytes.size()) {
    case 1:
      if (b(0) < 0x80) return b(0);
      break;
    case 2:
      if ((b(0) & 0xE0) == 0xC0 && continuation(1)) {
        const char32_t cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        if (cp >= 0x80) return cp;
      }
      break;
    case 3:
      if ((b(0) & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
        const char32_t cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        if (cp >= 0x800) return cp;
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The byte length of the white-space code point that `edge` picks from `text` (its first or
// last `len` bytes), 0 when that code point is none.
template <class Edge>
std::size_t white_space_length(std::string_view text, Edge edge) noexcept {
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    if (const std::optional<char32_t> cp = decode_exact(edge(text, len))) {
      return core::is_white_space(*cp) ? len : 0;
    }
  }
  return 0;
}

}  // namespace

void trim_white_space(std::string& text) {
  const auto last = [](std::string_view t, std::size_t len) { return t.substr(t.size() - len); };
  while (const std::size_t len = white_space_length(text, last)) text.erase(text.size() - len);
  const auto first = [](std::string_view t, std::size_t len) { return t.substr(0, len); };
  std::size_t start = 0;
  while (const std::size_t len = white_space_length(std::string_view(text).substr(start), first)) {
    start += len;
  }
  text.erase(0, start);
}

}  // namespace zelkmodel::io
