// refusal.hpp: the texts of the translators' refusals, built in one place. A refusal quotes
// the input it refuses, and an input may be a file of gigabytes cut short or hold characters
// meant for a terminal: each quote is shown as `error::append_quote` shows it.
//
//   translation("Invalid RHS value '{}' for constraint '{}'", {rhs, piece});
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::translate::internal {

using error::append_quote;
using error::kQuoteBytes;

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

}  // namespace zelkmodel::translate::internal
