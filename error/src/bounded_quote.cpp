#include "zelkmodel/error/bounded_quote.hpp"

#include <utf8proc.h>

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>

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

// Appends the shown form of `text` to `out` as far as it fits `room` bytes, whole characters
// and escapes only. Returns the bytes of `text` that it stands for.
std::size_t append_fitting(std::string& out, std::string_view text, std::size_t room) {
  std::size_t at = 0;
  std::size_t used = 0;
  while (at < text.size()) {
    const Shown c = shown_at(text.substr(at));
    if (used + c.size() > room) break;
    if (c.escape_size != 0) {
      out.append(c.escape.data(), c.escape_size);
    } else {
      out.append(text.substr(at, c.length));
    }
    used += c.size();
    at += c.length;
  }
  return at;
}

void append_note(std::string& out, std::size_t left) {
  out += "... (";
  out += std::to_string(left);
  out += left == 1 ? " more byte cut)" : " more bytes cut)";
}

// `append_quote` with `most` in place of `kQuoteBytes`.
void append_shown(std::string& text, std::string_view quote, std::size_t most) {
  const std::size_t at = append_fitting(text, quote, most);
  if (at < quote.size()) append_note(text, quote.size() - at);
}

// `head`, `note` and `tail` shown whole within `most` bytes, or nullopt when they do not fit.
std::optional<ShownText> whole(std::string_view head, std::string_view note, std::size_t note_bytes,
                               std::string_view tail, std::size_t most) {
  ShownText out;
  if (append_fitting(out.text, head, most) < head.size()) return std::nullopt;
  if (out.text.size() + note.size() > most) return std::nullopt;
  if (note_bytes != 0) out.note = {out.text.size(), note_bytes};
  out.text += note;
  if (append_fitting(out.text, tail, most - out.text.size()) < tail.size()) return std::nullopt;
  return out;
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

ShownText shown_within(std::string_view text, std::size_t most, CutNote carried) {
  if (text.size() <= most && shows_as_is(text)) return {std::string(text), carried};
  std::string note;
  if (carried.bytes != 0) append_note(note, carried.bytes);
  assert(carried.bytes == 0 || text.substr(carried.at).starts_with(note));
  // The earlier note is no text that was given: a cut stops at it at the latest, and its
  // count goes into the new note with the bytes that follow it.
  const std::string_view head = carried.bytes == 0 ? text : text.substr(0, carried.at);
  const std::string_view tail =
      carried.bytes == 0 ? std::string_view() : text.substr(carried.at + note.size());
  if (std::optional<ShownText> all = whole(head, note, carried.bytes, tail, most)) {
    return std::move(*all);
  }
  // The note stands where the shown text stops: what follows an earlier cut goes with it.
  ShownText out;
  const std::size_t left = head.size() - append_fitting(out.text, head, most - kCutNoteBytes);
  out.note = {out.text.size(), left + tail.size() + carried.bytes};
  append_note(out.text, out.note.bytes);
  return out;
}

}  // namespace zelkmodel::error
