// bounded_quote.hpp: how an error shows input that came from outside (a file cut short, a
// blob's names, a name given through the API, text meant for a terminal): bounded, so a
// message stays readable whatever it quotes, and with control and format characters escaped,
// so that printing the message neither drives a terminal nor hides what the input holds.
//
//   std::string text = "duplicate variable name ";
//   append_quote(text, name);  // "x\u{1b}[2J", at most kQuoteBytes of it
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelkmodel::error {

/// The most bytes that one quote shows, escapes counted as written.
inline constexpr std::size_t kQuoteBytes = 200;

/// Appends `quote` as a refusal shows it. A C0 control other than tab and line feed, DEL, a
/// C1 control and a format character (Unicode category Cf: the byte-order mark, zero-width
/// characters, direction marks and overrides) is written as an escape, carriage return as
/// `\r`, the others as `\u{hex}` (`\u{1b}`, `\u{feff}`), and a byte that is no UTF-8 as
/// `\x{hex}`. Everything else, tab and line feed included, is written as it stands (so are
/// characters of other categories that show no ink, such as a Hangul filler or a variation
/// selector). When the shown text exceeds `kQuoteBytes`, it is cut after the last whole
/// character or escape that fits and followed by "... ({n} more bytes cut)", n the bytes of
/// `quote` left out ("1 more byte cut").
/// Example: 10,000 ASCII letters give their first 200 and "... (9800 more bytes cut)".
/// PERFORMANCE: reads at most about `kQuoteBytes` characters of `quote`.
void append_quote(std::string& text, std::string_view quote);

/// `append_quote` into a new string.
[[nodiscard]] std::string quote(std::string_view text);

/// Whether `append_quote` writes every character of `text` as it stands: `text` is UTF-8
/// and holds none of the characters it escapes. Every refusal of outside input does. O(n).
[[nodiscard]] bool shows_as_is(std::string_view text) noexcept;

/// The most bytes the whole text of an error shows, its kind's words included. The error
/// type bounds every text it holds within it (zelk_model_error.hpp).
inline constexpr std::size_t kErrorTextBytes = 2048;

/// Room for "... ({n} more bytes cut)" after a text cut at its bound.
inline constexpr std::size_t kCutNoteBytes = 48;

/// Where a shown text says that a cut left bytes out of what was given: the offset of its
/// note "... ({n} more bytes cut)" in the text, and n; `bytes` 0 for a whole text, which holds
/// no note. A text carried inside another passes its note along, so that a later cut of the
/// whole counts the bytes gone before as well as its own.
struct CutNote {
  std::size_t at = 0;
  std::size_t bytes = 0;
};

/// A text as `shown_within` shows it, and its note.
struct ShownText {
  std::string text;
  CutNote note;
};

/// `text` shown within `most` bytes in all, a note included: escaped as `append_quote`
/// escapes, and whole when that fits; else cut after the last whole character or escape that
/// fits `most - kCutNoteBytes` bytes and followed by "... ({n} more bytes cut)", n the bytes
/// of what was given left out. `carried` is the note of an earlier cut that `text` holds
/// already: a whole text keeps it where it stands; a cut ends there at the latest, and n
/// counts the bytes it noted and those after it too. A text that needs none of this is
/// returned byte for byte.
/// Preconditions: `most > kCutNoteBytes`; `carried.bytes` is 0 or its note starts at
/// `carried.at` in `text`.
/// PERFORMANCE: reads at most about `most` characters of `text`.
[[nodiscard]] ShownText shown_within(std::string_view text, std::size_t most, CutNote carried = {});

/// `text` as a quote shows it within `most` bytes (`append_quote` with `most` in place of
/// `kQuoteBytes`); a text that needs none of it, within `most` bytes and holding nothing to
/// escape, is returned as it stands. Escapes need no escape, so showing a text escaped
/// already changes nothing; a text cut already is cut again when shown within the bound it
/// was cut at (its note counts), so a text that carries another's goes within a larger one.
/// PERFORMANCE: reads at most about `most` characters of `text`.
[[nodiscard]] std::string shown(std::string text, std::size_t most);

}  // namespace zelkmodel::error
