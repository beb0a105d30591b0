// expression.hpp: the polynomial type of the library, an offset plus linear, quadratic and
// higher-order terms over the variables of one environment.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/higher_order.hpp"
#include "zelkmodel/core/linear.hpp"
#include "zelkmodel/core/optional_box.hpp"
#include "zelkmodel/core/quadratic.hpp"
#include "zelkmodel/core/term_walk.hpp"
#include "zelkmodel/core/var_ref.hpp"
#include "zelkmodel/core/var_walk.hpp"

namespace zelkmodel::core {

class EnvMatchCache;
class SampleView;
class TryIndex;
template <class View>
class RowRange;

/// An offset, a `Linear` part, an optional `Quadratic` part and an optional `HigherOrder`
/// part, whose bare ids name variables of the shared environment `env()`. An absent part and
/// a present empty one behave alike everywhere except in structural equality and the debug
/// text. Copies share the environment and copy the stores. A moved-from expression may only
/// be assigned or destroyed.
///
/// Removed variables: an expression may still hold ids of variables removed from its
/// environment. The variable walk, `num_vars`, `vtypes`, `contains`, both equalities and the
/// debug text treat them as absent; lookups, the term walk, the degree, sums, differences,
/// scaling and `evaluate_sample_quick` never read the environment and see them as stored;
/// products, powers of 2 and more, substitution and evaluation by name refuse them
/// (`VariableNotExisting`).
class Expression {
 public:
  /// The constant `offset` in a new, empty environment.
  explicit Expression(double offset);
  /// The constant `n` (converted to the nearest float) in a new, empty environment.
  template <std::unsigned_integral U>
  explicit Expression(U n) : Expression(static_cast<double>(n)) {}
  /// The given store as the only part, in a new, empty environment; ids are not checked.
  explicit Expression(Linear linear);
  explicit Expression(Quadratic quadratic);
  explicit Expression(HigherOrder higher_order);
  /// The given parts over `env`, for builders such as decoders; ids are not checked.
  explicit Expression(ArcEnv env, double offset = 0.0, Linear linear = {},
                      OptionalBox<Quadratic> quadratic = {},
                      OptionalBox<HigherOrder> higher_order = {});

  /// `var` with coefficient 1.0 in its environment, offset 0.0. Fails with
  /// `VariableNotExisting` when the variable was removed.
  [[nodiscard]] static Result<Expression> from_var(const VarRef& var);
  /// The expression of an n x n matrix in row-major order (entry (i, j) at i * n + j) over
  /// `env`, index i standing for variable id i: M[d][d] added to the linear coefficient of d
  /// (a 0.0 leaves no entry); for i < j, M[i][j] + M[j][i] added at the pair (i, j) unless it
  /// is 0.0; a present quadratic part without empty rows; offset 0.0 + `offset` (absent: 0.0).
  /// Fails with `Computation` when `matrix` holds fewer than n * n values; reads only the first
  /// n * n. O(n^2).
  [[nodiscard]] static Result<Expression> from_dense_quadratic(std::span<const double> matrix,
                                                               std::size_t n,
                                                               std::optional<double> offset,
                                                               ArcEnv env);

  // Parts.

  /// The environment handle.
  [[nodiscard]] const ArcEnv& env() const noexcept { return env_; }
  /// The environment's id; expressions and variable references with equal ids may meet.
  [[nodiscard]] std::uint64_t env_id() const noexcept { return env_.id(); }
  [[nodiscard]] const OptionalBox<HigherOrder>& higher_order_part() const noexcept {
    return higher_order_;
  }
  [[nodiscard]] OptionalBox<HigherOrder>& higher_order_part() noexcept { return higher_order_; }
  [[nodiscard]] const Linear& linear_part() const noexcept { return linear_; }
  [[nodiscard]] Linear& linear_part() noexcept { return linear_; }
  /// Heap bytes held by the stores.
  [[nodiscard]] std::size_t nbytes() const;
  [[nodiscard]] double offset() const noexcept { return offset_; }
  [[nodiscard]] const OptionalBox<Quadratic>& quadratic_part() const noexcept { return quadratic_; }
  [[nodiscard]] OptionalBox<Quadratic>& quadratic_part() noexcept { return quadratic_; }
  void set_offset(double offset) noexcept { offset_ = offset; }

  // Queries; none reads the environment unless said so.

  /// The largest of: the higher-order part's degree when some of its coefficients is not 0.0
  /// (NaN counts); 2 when a quadratic row holds an entry; 1 when the linear part holds an
  /// entry (entries holding 0.0 count); 0.
  [[nodiscard]] std::size_t degree() const;
  /// Whether the higher-order part is present and some coefficient is not 0.0 (NaN counts).
  [[nodiscard]] bool has_higher_order() const noexcept;
  /// Whether the quadratic part is present and some row holds an entry, whatever its value.
  [[nodiscard]] bool has_quadratic() const;
  /// The higher-order coefficient of `ids` (any order); 0.0 when absent.
  [[nodiscard]] double higher_order(std::span<const VarId> ids) const;
  /// Whether the degree is 0; the offset plays no part.
  [[nodiscard]] bool is_constant() const { return degree() == 0; }
  /// The term walk; see `TermWalk`.
  [[nodiscard]] TermWalk items() const noexcept { return TermWalk(*this); }
  /// The linear coefficient of `id`; 0.0 when absent. O(log n).
  [[nodiscard]] double linear(VarId id) const { return linear_.index(id); }
  /// The quadratic coefficient of the pair (i, j) in either order; 0.0 when absent.
  [[nodiscard]] double quadratic(VarId i, VarId j) const;

  // Variable queries: these read each variable's type from the environment.

  /// Whether the variable walk yields the id of `var` (only ids are compared, not
  /// environments). Stops at the first match.
  [[nodiscard]] bool contains(const VarRef& var) const;
  /// How many variables the variable walk yields. One read lock for the whole count.
  [[nodiscard]] std::size_t num_vars() const;
  /// The variable walk; see `VarWalk`.
  [[nodiscard]] VarWalk vars() const noexcept { return VarWalk(*this); }
  /// The distinct types of the walked variables in order of first occurrence (never
  /// `InvertedBinary`).
  [[nodiscard]] std::vector<Vtype> vtypes() const;

  // Sums, differences and scaling in place. Operations with a variable or an expression first
  // require the same environment (`DifferentEnvironments`), then, for a variable, that it
  // exists (`VariableNotExisting`); on failure nothing has changed. The right operand may be
  // this expression.

  /// offset += k.
  void add_assign(double k) noexcept { offset_ += k; }
  template <std::unsigned_integral U>
  void add_assign(U n) noexcept {
    add_assign(static_cast<double>(n));
  }
  /// Adds `var` with coefficient 1.0 (a sum reaching 0.0 stays stored).
  [[nodiscard]] Status add_assign(const VarRef& var);
  /// Adds `other`: offsets summed; its linear and quadratic entries that are not 0.0 added
  /// (one merge pass per part); a part this expression lacks is copied whole (zeros and empty
  /// rows included); every higher-order entry added, zeros included. O(n + m).
  [[nodiscard]] Status add_assign(const Expression& other);
  /// As above; parts this expression lacks are taken over instead of copied.
  [[nodiscard]] Status add_assign(Expression&& other);
  /// offset -= k.
  void sub_assign(double k) noexcept { offset_ -= k; }
  template <std::unsigned_integral U>
  void sub_assign(U n) noexcept {
    sub_assign(static_cast<double>(n));
  }
  /// Adds `var` with coefficient -1.0.
  [[nodiscard]] Status sub_assign(const VarRef& var);
  /// Adds the negation of `other` as `add_assign` would (zeros of `other` arrive as -0.0 and
  /// count as zero), without copying `other`.
  [[nodiscard]] Status sub_assign(const Expression& other);
  [[nodiscard]] Status sub_assign(Expression&& other);
  /// Multiplies the offset by k; then, for k equal to 0.0, empties every part (present parts
  /// stay present, their storage is released), else multiplies every coefficient by k.
  void mul_assign(double k);
  template <std::unsigned_integral U>
  void mul_assign(U n) {
    mul_assign(static_cast<double>(n));
  }
  /// Flips the sign of the offset and of every coefficient; keeps every entry and part.
  void negate();

  // Products and powers, under the variable-type rules: a Binary or InvertedBinary variable
  // times itself is itself, a Spin variable times itself is 1, a binary variable times its
  // inverted twin is 0, Integer and Real variables keep their powers. A product lands by its
  // number of variables left: offset, linear, quadratic, or higher-order part (3 or more).
  // The result is built fresh and replaces this expression: a quadratic or higher-order part
  // exists afterwards only if a product term that is not 0.0 reached it. Each product reads
  // the environment under one read lock; besides the checks above, every variable stored in
  // either operand must exist (`VariableNotExisting` with the first missing id). Long
  // products ask the cancellation check (cancel.hpp) and fail with `Interrupted` when it
  // answers stop. Nothing changes on failure. O(n x m) for n and m stored terms.

  /// Multiplies by `var`: the offset becomes `var`'s coefficient, each term gains `var`.
  [[nodiscard]] Status mul_assign(const VarRef& var);
  /// Multiplies by `other` term by term: this times other's offset, then times its linear,
  /// quadratic and higher-order parts, in this order (the order of the sums fixes the
  /// floats). `other` may be this expression.
  [[nodiscard]] Status mul_assign(const Expression& other);
  /// Raises to the power `n`: 0 gives the constant 1.0 with both optional parts absent (no
  /// check is made), 1 changes nothing, n >= 2 multiplies by a copy of the starting value
  /// n - 1 times in sequence. Once the value repeats with period one or two (a binary or spin
  /// expression settles quickly) the remaining steps are skipped, the result unchanged.
  [[nodiscard]] Status pow_assign(std::uint64_t n);

  // Substitution and separation; neither changes this expression.

  /// This expression with every occurrence of `target` replaced by `replacement`, term by
  /// term in walk order (zero terms dropped), each product under the rules above; the
  /// replacement is inserted as it is, so a target inside it stays. Fails with
  /// `DifferentEnvironments` unless `target` and `replacement` live in this environment, then
  /// with `VariableNotExisting` for a removed target or a removed variable stored in either
  /// expression; `Interrupted` when the cancellation check stops the work.
  [[nodiscard]] Result<Expression> substitute(const VarRef& target,
                                              const Expression& replacement) const;
  /// Splits into two new expressions of this environment: the terms over at least one of
  /// `vars`, and every other term with the offset. Entries holding 0.0 are dropped, the others
  /// keep their coefficients, so the two add up to this expression. Fails with
  /// `DifferentEnvironments` for a variable of another environment (all are checked first), then
  /// `VariableNotExisting` for the first removed one.
  [[nodiscard]] Result<std::pair<Expression, Expression>> separate(
      std::span<const VarRef> vars) const;

  // Evaluation. Floats are summed in one fixed order, without tolerance: the offset, then
  // each linear term (bias x value) by id, each quadratic term ((row value x column value) x
  // bias) row by row, each higher-order term (coefficient times its values in ascending id
  // order) in store order. Entries holding 0.0 take part (0.0 x inf is NaN).

  /// The value on `sample`, which holds the value of variable id i at position i. Reads no
  /// environment. Fails with `SampleIncorrectLength` when a stored id lies beyond the sample.
  [[nodiscard]] Result<double> evaluate_sample_quick(std::span<const double> sample) const;
  /// The value on a sample given by name: under the environment's read lock, every variable of
  /// the environment is read from `sample` (`ops::utils::fill_dense_sample`, whose error is
  /// returned), also those this expression does not use; inverted twins are derived. Fails
  /// with `VariableNotExisting` when this expression holds a removed variable.
  [[nodiscard]] Result<double> evaluate_sample(const TryIndex& sample) const;
  /// The values on the rows of a solution, in row order, each as `evaluate_sample` with the
  /// row's view would give it bit for bit, or the error of the first failing row (no partial
  /// list), or `Interrupted` when the cancellation check stops the work. Each variable's
  /// column is found once; then the terms run over blocks of rows.
  /// O(rows x terms + variables of the environment).
  [[nodiscard]] Result<std::vector<double>> evaluate_samples(
      const RowRange<SampleView>& rows) const;

  // Equality and copying.

  /// Structural equality: same environment id, offsets equal, `num_vars` equal, linear parts
  /// equal entry by entry, quadratic and higher-order parts both absent or both present and
  /// equal as stores. NaN makes expressions unequal, even to themselves.
  friend bool operator==(const Expression& a, const Expression& b);
  /// Content equality across environments: both environments equal by content (each towards
  /// the other), and every term of each side's term walk matched on the other side by the
  /// names of its variables with an equal coefficient (the offset against the offset). Terms
  /// with coefficient 0.0 and a zero offset are not examined; terms over removed variables are
  /// absent.
  [[nodiscard]] bool equal_contents(const Expression& other) const;
  /// As above, the environments compared through `envs`.
  [[nodiscard]] bool equal_contents(const Expression& other, EnvMatchCache& envs) const;
  /// A copy over `env`, ids unchanged: `env` names the same variables under the same ids
  /// (normally `env().deep_clone()`).
  [[nodiscard]] Expression deep_clone(ArcEnv env) const;
  /// Copies of `exprs` over one new copy of the first one's environment. Each expression's
  /// environment must be structurally equal to the first one's (so, in practice, the same
  /// environment, holding no NaN bound), else `DifferentEnvironments`. Empty in, empty out.
  [[nodiscard]] static Result<std::vector<Expression>> deep_clone_many(
      std::span<const Expression* const> exprs);
  /// "Expression { envidx: .., offset: .., linear: .., quadratic: None | Some(..),
  /// higher_order: None | Some(..), num_vars: .. }"; `multiline` gives the indented form.
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  ArcEnv env_;
  double offset_ = 0.0;
  Linear linear_;
  // Boxed: most expressions have neither part, and then each costs one word.
  OptionalBox<Quadratic> quadratic_;
  OptionalBox<HigherOrder> higher_order_;
};

}  // namespace zelkmodel::core
