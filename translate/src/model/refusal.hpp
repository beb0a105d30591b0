// refusal.hpp: the texts of the translators' refusals, built in one place. A refusal quotes
// the input it refuses, and an input may be a file of gigabytes cut short: each quote is
// bounded, so a message stays readable whatever it quotes.
//
//   translation("Invalid RHS value '{}' for constraint '{}'", {rhs, piece});
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::translate::internal {

/// The most bytes of its input that one quote holds.
inline constexpr std::size_t kQuoteBytes = 200;

/// Appends `quote` to `text`: whole when it holds at most `kQuoteBytes` bytes; else its
/// first bytes, at most `kQuoteBytes` and, in UTF-8 text, ending at a whole character, then
/// "... ({n} more bytes cut)", n the bytes left out ("1 more byte cut" for one).
/// Example: a quote of 10,000 ASCII bytes gives its first 200 and "... (9800 more bytes cut)".
void append_quote(std::string& text, std::string_view quote);

/// A piece of a refusal's text that is no quote of the input, written whole: a number as
/// the library writes it, or words chosen as the refusal is made.
struct Whole {
  std::string_view text;
};

/// What fills a place of a refusal's pattern: a quote of the input, bounded, or a `Whole`.
/// Its constructors are implicit, so that a list of pieces reads as the text it quotes.
struct Piece {
  Piece(std::string_view quote) noexcept : text(quote) {}
  Piece(const std::string& quote) noexcept : text(quote) {}
  Piece(const char* quote) noexcept : text(quote) {}
  Piece(Whole whole) noexcept : text(whole.text), whole(true) {}
  std::string_view text;
  bool whole = false;
};

/// The `Translation` error whose text is `pattern` with each "{}" replaced, in order, by the
/// next of `pieces`: a quote as `append_quote` writes it, a `Whole` as it stands.
/// Precondition: as many "{}" as pieces (else an internal fault); no "{}" in a quote counts.
[[nodiscard]] ZelkModelError translation(std::string_view pattern,
                                         std::initializer_list<Piece> pieces = {});

/// `translation(pattern, pieces)` as a failed result.
[[nodiscard]] inline std::unexpected<ZelkModelError> refuse(
    std::string_view pattern, std::initializer_list<Piece> pieces = {}) {
  return std::unexpected(translation(pattern, pieces));
}

/// Room for the fixed words that a failure of the core writes beside the name it quotes
/// ("constraint names cannot start with one of 'inf, nan', is {name}").
inline constexpr std::size_t kCoreWordsBytes = 64;

/// `error` with its name bounded as a quote is, and its message so too with room for
/// `kCoreWordsBytes` of words (it is cut past `kQuoteBytes + kCoreWordsBytes` bytes), so a
/// name that fits a quote keeps its whole message; a `Translation` error, built by
/// `translation`, is returned as it is. A failure of the core that a reader passes on (a
/// duplicate name, a name the environment refuses) quotes the reader's input too.
[[nodiscard]] ZelkModelError bounded(ZelkModelError error);

/// `result`, its error bounded as `bounded` bounds it.
template <class T>
[[nodiscard]] Result<T> bounded(Result<T> result) {
  if (!result) return std::unexpected(bounded(std::move(result.error())));
  return result;
}

}  // namespace zelkmodel::translate::internal
