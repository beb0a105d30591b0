// lp_token.hpp: the tokens of LP expression text and the tokenizer that makes them.
//
//   tokenize("[ 8 x * y ] / 2")  // LParen, Number 0.5, Star, LParen, Number 8, Name x, Star,
//                                // Name y, RParen, RParen
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::translate {

/// The kinds of LP tokens, in this order.
enum class LpTokenKind : std::uint8_t { Number, Name, Plus, Minus, Star, Caret, LParen, RParen };

/// One token. `number` is the payload of `Number`, `name` that of `Name`; both are unused
/// for the other kinds.
struct LpToken {
  LpTokenKind kind = LpTokenKind::Plus;
  double number = 0.0;
  std::string name;

  [[nodiscard]] static LpToken of(LpTokenKind kind) { return {kind, 0.0, {}}; }
  [[nodiscard]] static LpToken of_number(double value) { return {LpTokenKind::Number, value, {}}; }
  [[nodiscard]] static LpToken of_name(std::string text) {
    return {LpTokenKind::Name, 0.0, std::move(text)};
  }

  friend bool operator==(const LpToken&, const LpToken&) = default;
};

namespace lp::tokenizer {

/// The tokens of `text`, read left to right:
/// - a blank (U+0020) is skipped; other white space is an unexpected character;
/// - "(" gives LParen; ")" and "]" give RParen; "*", "+", "-", "^" give their kinds;
/// - a run of ASCII digits and points gives a Number, and so does such a run followed by an
///   exponent ("e" or "E", an optional sign, digits): `1e-05` is one number, while `e5`
///   alone is a name and `2e` is the number 2 and the name e;
/// - a letter (ASCII or Unicode Alphabetic) starts a Name that runs over Alphabetic and
///   Numeric characters and "_". A name that runs straight into "(", "[" or "." ("x(1)",
///   "x.1") would read as a product: it fails with "LP files cannot carry the variable name
///   '{}': {}", the name written in full (on to white space, and outside its own brackets to
///   a sign, "*", "^" or a bracket it did not open); with a blank between, "x (1)" and "x .1"
///   are products;
/// - "[" opens a group that the first "]" closes; a group followed, white space allowed, by
///   "/" and the digit "2" is halved: LParen, Number 0.5, Star, LParen, its tokens, RParen,
///   RParen; otherwise it is LParen, its tokens, RParen, and reading goes on right after the
///   "]". The "2" must stand alone, followed by white space, a sign or the end: "/ 20",
///   "/ 2.5" or "/ 2x" fails with "LP text cannot be read at '{text around}': ...".
/// Fails with `Translation` "Unexpected character: {c}" at the first other character (a tab as
/// it stands, a control or format character escaped as `lp::reader::parse` quotes, a byte that
/// starts no UTF-8 character as U+FFFD),
/// and "Invalid number: {text}" for a run such as "1.2.3" or "." (a run of more than 200 bytes
/// quoted by its first ones, as `lp::reader::parse` quotes). Text the dialect would read as
/// something else fails with "LP text cannot be read at '{text around}': {why}": a caret
/// that follows no number, name or caret, or follows an exponent ("(x + y)^2", "x^2^2"), a
/// ")" or "]" that closes nothing, a "(" or "[" never closed (a "[" inside a square-bracket
/// group among them). A caret right after a caret ("x ^ ^ 2") passes: the builder refuses
/// it, as any caret not followed by a number. O(n); the depth of calls does not grow with
/// the nesting (a group's text is read by one nested call, which opens none).
[[nodiscard]] Result<std::vector<LpToken>> tokenize(std::string_view text);

}  // namespace lp::tokenizer

}  // namespace zelkmodel::translate
