// lp_internal.hpp: the compact form the LP reader works in. Names are interned once, as the
// tokenizer meets them, and tokens carry the name's index instead of its text; the model
// builder resolves each index to a variable id once, so no name is hashed twice per
// occurrence. The public `tokenize`, `parse`, `build_expression` and `build_model` convert
// to and from this form.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/interning.hpp"
#include "zelkmodel/translate/lp_reader.hpp"
#include "zelkmodel/types/comparator.hpp"
#include "zelkmodel/types/keyed_rows.hpp"

namespace zelkmodel::translate::lp::internal {

using translate::internal::NameTable;

/// One token: `name` indexes the name table for `Name`, `number` is the value of `Number`.
struct Token {
  LpTokenKind kind;
  std::uint32_t name;
  double number;
};

/// Appends the tokens of `text` to `out`, entering each name in `names`. The rules and
/// failures of `lp::tokenizer::tokenize`; on failure `out` holds a partial list.
[[nodiscard]] Status tokenize(std::string_view text, std::vector<Token>& out, NameTable& names);

/// Why a caret after anything but a number or a name (after a group, after an exponent
/// already applied) cannot be read: the dialect would skip it and read its exponent as a
/// factor.
inline constexpr std::string_view kUnusableCaret =
    "a caret (^) raises only the number or variable right before it, once";

/// Whether `name` starts as a name of the tokenizer and runs straight into "(", "[" or "."
/// ("x(1)", "x.1"): text the tokenizer refuses, since it would read as a product.
[[nodiscard]] bool runs_into_bracket_or_point(std::string_view name);

/// The public form of `tokens`, names spelled out from `names`.
[[nodiscard]] std::vector<LpToken> to_lp_tokens(std::span<const Token> tokens,
                                                const NameTable& names);

/// Appends the compact form of `tokens` to `out`, their names entered in `names`.
void from_lp_tokens(std::span<const LpToken> tokens, std::vector<Token>& out, NameTable& names);

/// A term of a plain sum: a name and its coefficient.
struct LinearTerm {
  std::uint32_t name;
  double coefficient;
};

/// Reads `text` as a plain sum, each term a product of finite numbers and at most one name
/// ("*" anywhere), without making tokens: appends its terms with a name whose coefficient is
/// not 0.0 to `terms`, in order, their names entered in `names`, and returns the constant
/// (0.0, plus each term without a name in order). This is what `build_expression` makes of
/// such a sum when each name is a Binary, Integer or Real variable, as every variable of an
/// LP text is. nullopt with `terms` unchanged when `text` is something else (some of its
/// names may be entered then); the tokenizer's failure when `text` fails to tokenize.
[[nodiscard]] Result<std::optional<double>> read_plain_sum(std::string_view text,
                                                           std::vector<LinearTerm>& terms,
                                                           NameTable& names);

/// A side as read: a plain sum evaluated, `terms[begin, end)` of `ParsedText::terms` and
/// `constant`, or the tokens `tokens[begin, end)` of `ParsedText::tokens`.
struct Side {
  bool evaluated;
  std::uint32_t begin;
  std::uint32_t end;
  double constant;  // of an evaluated sum
};

/// A constraint as read.
struct ConstraintRecord {
  std::optional<std::string> name;
  Side lhs;
  types::Comparator comparator;
  double rhs;
};

/// What the text says about one name.
struct NameInfo {
  /// Whether a bounds line names it; `bounds` is meaningful only then.
  bool has_bounds = false;
  bool general = false;
  bool binary = false;
  std::pair<LpBoundSide, LpBoundSide> bounds;
};

/// What the reader keeps of a text, names interned: `names` holds every name met, in order
/// of first appearance, `info` what the text says about each. Sides that are plain sums may
/// be held evaluated. `lp::reader::build_model` converts its `ParsedLp` to this form too.
struct ParsedText {
  Side objective{};
  std::vector<Token> tokens;
  std::vector<LinearTerm> terms;
  std::vector<ConstraintRecord> constraints;
  std::optional<std::string> problem_name;
  NameTable names;
  std::vector<NameInfo> info;
  types::Sense sense = types::Sense::Minimize;
  /// How many term entries the products may write (see `product_budget`).
  double budget = 0.0;
};

/// The spellings of a comparator, in the order a constraint is tried against them: the
/// first one it holds splits it.
enum class ComparatorSpelling : std::uint8_t {
  EqualEqual,
  LessEqual,
  GreaterEqual,
  Equal,
  Less,
  Greater,
};

/// A spelling, its text and the comparator it stands for.
struct ComparatorRow {
  ComparatorSpelling spelling;
  std::string_view text;
  types::Comparator comparator;
};
inline constexpr auto kComparators = std::to_array<ComparatorRow>({
    {ComparatorSpelling::EqualEqual, "==", types::Comparator::Eq},
    {ComparatorSpelling::LessEqual, "<=", types::Comparator::Le},
    {ComparatorSpelling::GreaterEqual, ">=", types::Comparator::Ge},
    {ComparatorSpelling::Equal, "=", types::Comparator::Eq},
    {ComparatorSpelling::Less, "<", types::Comparator::Le},
    {ComparatorSpelling::Greater, ">", types::Comparator::Ge},
});
static_assert(types::rows_keyed_in_order<&ComparatorRow::spelling>(kComparators));
static_assert(kComparators.size() == static_cast<std::size_t>(ComparatorSpelling::Greater) + 1);

/// What one pass over a text finds of each spelling of `kComparators` on its own, indexed
/// as that table, as splitting the text at every occurrence of it would: the number of
/// non-overlapping occurrences counted from the left, and the first position (npos when
/// absent).
struct ComparatorScan {
  std::array<std::size_t, kComparators.size()> count{};
  std::array<std::size_t, kComparators.size()> first;
};
[[nodiscard]] ComparatorScan scan_comparators(std::string_view text);

/// `lp::reader::parse` into the compact form; with `evaluate_sums`, sides that are plain sums
/// are held evaluated instead of as tokens. Its budget follows the size of `text`.
[[nodiscard]] Result<ParsedText> parse(std::string_view text, bool evaluate_sums);

/// A name resolved: its variable and that variable's type.
struct Binding {
  core::VarId id;
  core::Vtype vtype;
};

/// How the builder turns a name index into a variable: the first names are bound to the
/// variables given; the others are looked up in the environment by their text as the
/// builder meets them, each once, and a name the environment lacks fails with its
/// `VariableNotExisting`. Both `env` and `names` must outlive it.
class Resolver {
 public:
  Resolver(const core::ArcEnv& env, const NameTable& names, std::vector<Binding> bound);

  /// The variable of name `name`, or the lookup's failure.
  [[nodiscard]] Result<Binding> resolve(std::uint32_t name);
  /// The variable of a name among the first, bound ones.
  [[nodiscard]] const Binding& bound(std::uint32_t name) const { return bindings_[name]; }

 private:
  const core::ArcEnv& env_;
  const NameTable& names_;
  std::vector<Binding> bindings_;  // name k's, for the bound ones and those looked up
  std::size_t num_bound_;
  std::vector<bool> looked_up_;  // of the names after the bound ones
};

/// How much work the products of an input of `size` bytes (or tokens) may do, in term
/// entries: a term of degree d is d + 1 entries (its coefficient and its variables), and each
/// product writes at most the entries of its result, counted before it is made from the
/// sizes of its operands. max(`kMinProductWork`, `kProductWorkPerByte` * size), so the
/// products of any input do work in proportion to its size, at about 0.1 microseconds an
/// entry: real files stay far below it (a halved bracket of n quadratic terms writes about 6n
/// entries for the 8 or more bytes of each term; two brackets of 250 terms multiplied write
/// 1.9 * 10^5), while nested brackets, a bracket times many variables or a long product with
/// an infinite coefficient are refused once they have written that much.
inline constexpr double kMinProductWork = 2e5;
inline constexpr double kProductWorkPerByte = 40.0;
[[nodiscard]] inline double product_budget(std::size_t size) noexcept {
  const double scaled = kProductWorkPerByte * static_cast<double>(size);
  return scaled > kMinProductWork ? scaled : kMinProductWork;
}

/// Evaluates token lists into expressions over one environment. Keeps its scratch space
/// between calls, so building many expressions allocates little.
class ExpressionBuilder {
 public:
  /// Names resolved by `resolver`, which must outlive the builder. The products of all
  /// expressions built together may write at most `budget` term entries (see
  /// `product_budget`).
  ExpressionBuilder(const core::ArcEnv& env, Resolver& resolver, double budget);
  ExpressionBuilder(const ExpressionBuilder&) = delete;
  ExpressionBuilder& operator=(const ExpressionBuilder&) = delete;
  ~ExpressionBuilder();

  /// The expression `tokens` denote: the rules and failures of `build_expression`.
  [[nodiscard]] Result<core::Expression> build(std::span<const Token> tokens);
  /// The expression of a plain sum, read by `read_plain_sum`, its names among the bound ones
  /// of the resolver; fails only with `Interrupted`.
  [[nodiscard]] Result<core::Expression> build(std::span<const LinearTerm> terms, double constant);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

/// One variable to create: its name and what the text declares about it.
struct VariableSpec {
  std::string_view name;
  bool binary;
  bool general;
  /// Lower and upper side; nullptr when no bounds line names it.
  const std::pair<LpBoundSide, LpBoundSide>* bounds;
};

/// The variables of `parsed`: one per name, in order, as its `info` declares it.
[[nodiscard]] std::vector<VariableSpec> variable_specs(const ParsedText& parsed);

/// `lp::reader::build_model` of the record: a new environment holding the variables of
/// `specs`, created in byte order of their names (Binary, Integer or Real as declared), the
/// objective and the constraints in order. Name k of `parsed.names` is the variable of
/// `specs[k]`; names after those of `specs` are looked up in the new environment, where
/// they are missing.
[[nodiscard]] Result<core::Model> build_model(ParsedText& parsed,
                                              std::span<const VariableSpec> specs);

/// The variables a model uses, as the core lists them (`ConstraintCollection::vars` and
/// `Model::vars`: each at its first appearance among the stored ids, inverted twins left
/// out), gathered in one walk over the expressions.
struct UsedVariables {
  std::vector<core::VarId> in_constraints;
  /// Those of the objective, then those of the constraints; or the objective's first stored
  /// id that names no variable, the error `Model::vars` gives.
  Result<std::vector<core::VarId>> in_model;
};

/// The variables `model` uses, `env` being its environment (read-locked by the caller).
/// Fails as `ConstraintCollection::vars` does, at the constraints' first stored id that
/// names no variable.
[[nodiscard]] Result<UsedVariables> used_variables(const core::Model& model,
                                                   const core::Environment& env);

}  // namespace zelkmodel::translate::lp::internal
