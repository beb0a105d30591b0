// bounded_quote.hpp: how a refusal quotes input that came from outside (a file cut short, a
// blob's names, text meant for a terminal): bounded, so a message stays readable whatever it
// quotes, and with control and format characters escaped, so that printing the message
// neither drives a terminal nor hides what the input holds.
//
//   std::string text = "duplicate variable name ";
//   append_quote(text, name);  // "x\u{1b}[2J", at most kQuoteBytes of it
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "zelkmodel/error/result.hpp"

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

/// Room for the fixed words that a failure writes beside the name it quotes ("constraint
/// names cannot start with one of 'inf, nan', is {name}").
inline constexpr std::size_t kCoreWordsBytes = 64;

/// `error` as a refusal of outside input passes it on: its name shown as a quote, and its
/// message escaped alike and cut past `kQuoteBytes + kCoreWordsBytes` shown bytes, so a name
/// that fits a quote keeps its whole message. A `Translation` or `Decoding` error is returned
/// as it is: the translators and the decoders build those with every quote already shown so.
/// For a failure of the core that a reader or a decoder passes on (a duplicate constraint
/// name, a name the environment refuses), which may quote its input.
[[nodiscard]] ZelkModelError bounded(ZelkModelError error);

/// `result`, its error bounded as `bounded` bounds it.
template <class T>
[[nodiscard]] Result<T> bounded(Result<T> result) {
  if (!result) return std::unexpected(bounded(std::move(result.error())));
  return result;
}

}  // namespace zelkmodel::error
