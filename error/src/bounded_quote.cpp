#include "zelkmodel/error/bounded_quote.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdint>

namespace zelkmodel::error {
namespace {

// One character of a quote (or one byte that is no UTF-8) as a refusal shows it.
struct Shown {
  std::size_t length;  // bytes of the quote it stands for
  std::array<char, 12> escape;
  std::size_t escape_size;  // 0: written as it stands
  [[nodiscard]] std::size_t size() const noexcept {
    return escape_size != 0 ? escape_size : length;
  }
};

bool hides_or_acts(char32_t cp) noexcept {
  if (cp < 0x20) return cp != '\t' && cp != '\n';
  if (cp < 0x7F) return false;
  if (cp <= 0x9F) return true;  // DEL and the C1 controls
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_CF;
}

void set_escape(Shown& out, char letter, std::uint32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t at = 0;
  out.escape[at++] = '\\';
  out.escape[at++] = letter;
  out.escape[at++] = '{';
  int shift = 28;
  while (shift > 0 && (value >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out.escape[at++] = kHex[(value >> shift) & 0xF];
  out.escape[at++] = '}';
  out.escape_size = at;
}

Shown shown_at(std::string_view s) noexcept {
  Shown out{1, {}, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    if (b0 == '\r') {
      out.escape[0] = '\\';
      out.escape[1] = 'r';
      out.escape_size = 2;
    } else if (hides_or_acts(b0)) {
      set_escape(out, 'u', b0);
    }
    return out;
  }
  // utf8proc refuses cut, overlong and surrogate forms alike.
  utf8proc_int32_t cp = 0;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                       static_cast<utf8proc_ssize_t>(s.size()), &cp);
  if (length <= 0) {
    set_escape(out, 'x', b0);
    return out;
  }
  out.length = static_cast<std::size_t>(length);
  if (hides_or_acts(static_cast<char32_t>(cp)))
    set_escape(out, 'u', static_cast<std::uint32_t>(cp));
  return out;
}

// `append_quote` with `most` in place of `kQuoteBytes`.
void append_shown(std::string& text, std::string_view quote, std::size_t most) {
  std::size_t at = 0;
  std::size_t shown = 0;
  while (at < quote.size()) {
    const Shown c = shown_at(quote.substr(at));
    if (shown + c.size() > most) break;
    if (c.escape_size != 0) {
      text.append(c.escape.data(), c.escape_size);
    } else {
      text.append(quote.substr(at, c.length));
    }
    shown += c.size();
    at += c.length;
  }
  if (at == quote.size()) return;
  const std::size_t left = quote.size() - at;
  text += "... (";
  text += std::to_string(left);
  text += left == 1 ? " more byte cut)" : " more bytes cut)";
}

}  // namespace

void append_quote(std::string& text, std::string_view quote) {
  append_shown(text, quote, kQuoteBytes);
}

std::string quote(std::string_view text) {
  std::string out;
  append_shown(out, text, kQuoteBytes);
  return out;
}

bool shows_as_is(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    const Shown c = shown_at(text.substr(at));
    if (c.escape_size != 0) return false;
    at += c.length;
  }
  return true;
}

std::string shown(std::string text, std::size_t most) {
  if (text.size() <= most && shows_as_is(text)) return text;
  std::string out;
  append_shown(out, text, most);
  return out;
}

}  // namespace zelkmodel::error
