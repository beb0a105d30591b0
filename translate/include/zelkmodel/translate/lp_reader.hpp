// lp_reader.hpp: the two stages of reading LP text: `parse` gathers each section's content
// into a `ParsedLp`, `build_model` turns that into a model over a new environment.
// `build_expression` turns one token list into an expression.
//
//   Result<ParsedLp> parsed = lp::reader::parse("Minimize\n obj: x + 2 y\nEnd");
//   Result<core::Model> model = lp::reader::build_model(std::move(*parsed));
#pragma once

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/bounds.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/translate/lp_token.hpp"
#include "zelkmodel/types/comparator.hpp"
#include "zelkmodel/types/sense.hpp"

namespace zelkmodel::translate {

/// One side of a bounds entry: nullopt when not given, else a number or unbounded.
using LpBoundSide = std::optional<core::Bound>;

/// A constraint as read: its optional name, the left side's tokens, the comparator and the
/// right side.
struct ParsedLpConstraint {
  std::optional<std::string> name;
  std::vector<LpToken> tokens;
  types::Comparator comparator = types::Comparator::Eq;
  double rhs = 0.0;
};

/// The content of an LP text, section by section.
struct ParsedLp {
  /// The objective's tokens; empty without objective content.
  std::vector<LpToken> objective;
  /// The constraints in text order.
  std::vector<ParsedLpConstraint> constraints;
  /// From the last comment naming the problem.
  std::optional<std::string> problem_name;
  /// Per name, its lower and upper side. These three iterate in the order the names were met.
  tsl::ordered_map<std::string, std::pair<LpBoundSide, LpBoundSide>, core::internal::NameHash,
                   core::internal::NameEq>
      bounds;
  tsl::ordered_set<std::string, core::internal::NameHash, core::internal::NameEq> generals;
  tsl::ordered_set<std::string, core::internal::NameHash, core::internal::NameEq> binaries;
  /// Every name met, each once, in order of first appearance: names of the objective and of
  /// the constraints' left sides, and every name of the bounds, generals and binaries
  /// sections.
  std::vector<std::string> variables;
  /// The sense of the objective section that holds the objective; without objective
  /// content, that of the last objective header (Minimize without any), so that an empty
  /// "Maximize" objective keeps its sense.
  types::Sense sense = types::Sense::Minimize;
};

/// The section in force while reading.
enum class LpSection : std::uint8_t {
  None,
  Objective,
  Constraints,
  Bounds,
  Generals,
  Binaries,
  End,
  Unsupported
};

namespace lp::reader {

/// Reads the lines of `text` into a `ParsedLp`: comments ("\" at the start; the last one
/// whose upper-cased text holds "PROBLEM NAME" and a ":" names the problem; one without ":"
/// is skipped), headers (a line whose upper-cased text starts with a header, e.g.
/// "MAXIMIZE", "SUBJECT TO", "BOUNDS", alone or followed by white space and the section's
/// first line; followed by ":", after blanks or not, it is a label: "end : y >= 2" is the
/// row end), and each section's content, processed when the section ends. Content before
/// the first header fails with "Unexpected content before first section: {}"; the sections
/// SOS, SOS1, SOS2, SEMI, SEMIS, SEMI-CONTINUOUS and the other special ones fail with
/// "Unsupported section '{}'" when they hold anything. Reading stops at "END", which takes
/// nothing after it on its line but a comment ("Unexpected content after End: {line}", the
/// line without its comment); lines running out with unprocessed content, a constraint still
/// waiting for its comparator among it, fail with "unexpected rest in LP file: {}", and
/// without it, after a header, with "LP text ends before End" (a text cut short would read
/// as a smaller model); a text without any header, blanks and comments only, is the empty
/// model. A constraint left without its comparator at a section's end is a constraint of its
/// own.
/// Names the writer could not write back fail with "LP files cannot carry the {kind} name
/// '{}': {}" (a variable's when the model is built). A bounds line is a free declaration only when
/// it is two words, the second FREE in any case; any other sets a bound or fails: each side beside
/// the name must be a number, else "Invalid bound value '{}' in bounds line: {}" ("=<" and
/// "=>" are no comparators, so "x =< 3" fails so), except that a two-part line with the
/// number first gives that number as the name, which building refuses.
/// The other failures, all `Translation` (or the tokenizer's): "Multiple objectives found in
/// LP file. Only a single objective is supported.", "No comparison operator found in
/// constraint: {}", "Invalid RHS value '{}' for constraint '{}'", "invalid bounds with '{}'
/// parts, expected '2' or '3': {}" (or "expected '2'"), "unexpected bounds entry: {}",
/// "Unsupported section '{}'". Each "{}" that quotes the text shows it as
/// `error::append_quote` does: a character a terminal acts on or that does not show escaped
/// (`\u{1b}`), at most 200 bytes shown, a longer piece keeping its first whole characters,
/// followed by "... ({n} more bytes cut)". O(n) in the text.
[[nodiscard]] Result<ParsedLp> parse(std::string_view text);

/// The expression that `tokens` denote over `env`: a sum of terms, each term the product of
/// its factors (numbers, `number ^ number`, names, `name ^ 2`, parenthesised groups, which
/// nest). Of several signs in a row the last counts; "*" is skipped. A "^" that no number or
/// name before it uses, a ")" that closes no group and a "(" never closed fail with
/// `Translation` "LP tokens cannot be read: {why}". Products follow the core's product rules
/// (a binary variable squared is itself, a spin variable squared is 1). Names are looked up
/// in `env` (`VariableNotExisting`, the name shown as `parse` shows a quote).
/// Fails with `Translation` "expected a number after the caret (^) symbol" and "LP files do
/// not support powering a variable with a power != 2.0, is '{}' a number after the caret (^)
/// symbol". A product with a group, or with a factor the monomial rules do not cover (a
/// number that is not finite, a spin variable), is multiplied factor by factor; before each
/// step the term entries it can write are counted (a term of degree d is d + 1 entries: a
/// product of operands of t and u terms holding e and f entries writes at most
/// t f + u e - t u), and the step that takes the total past the budget,
/// max(2 * 10^5, 40 per token), fails with `Translation` "LP text too large: its products
/// expand into more than {budget} term entries, ...". So the work of the products is at most
/// the budget. A group that nothing but its sign multiplies, holding linear terms and a
/// constant with each variable once, is no product: it joins the sum around it as it lies,
/// so sums nested in brackets, left-deep, right-deep or balanced, cost the budget nothing
/// and read in time linear in their length at any depth. The linear and quadratic parts
/// are gathered and sorted once, so a sum of n linear terms costs O(n log n), not O(n^2).
[[nodiscard]] Result<core::Expression> build_expression(std::vector<LpToken> tokens,
                                                        const core::ArcEnv& env);

/// The model of `parsed`: a new environment holding one variable per name, created in byte
/// order of the names (Binary for names in `binaries`, Integer for names in `generals`,
/// Real otherwise, with the bounds read), the objective, and the constraints in order, each
/// named by its name or, without one, "c{n}" with n the number of constraints before it;
/// when a constraint of `parsed`, before or after it, is named "c{n}", the first of
/// "c{n}_1", "c{n}_2", ... that none is named. A name given twice fails with
/// `DuplicateConstraintName`.
/// Fails with `Translation` for binary bounds other than 0 and 1 and for integer bounds
/// that are not whole, and when the products of all its expressions together would write
/// more than max(2 * 10^5, 40 per token) term entries (see `build_expression`; read from
/// text, the budget is 40 per byte); errors of the core (variable names, bounds, constraint
/// names) pass through, their names shown as `parse` shows a quote.
[[nodiscard]] Result<core::Model> build_model(ParsedLp parsed);

}  // namespace lp::reader

}  // namespace zelkmodel::translate
