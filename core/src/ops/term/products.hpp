// products.hpp: the product rules by variable type and the products of whole expressions
// built on them, shared by the operators, powers and substitution.
//
// Everything here runs under a read lock of the environment that the caller takes once and
// holds for the whole product (or series of products): a `VarTable` snapshots the types and
// twin links of every variable the operands use, the rules read only that table, and each
// product term is added to the result as soon as it is formed, in the order the product
// lists would hold it, so every coefficient is the same sum of the same floats.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"

namespace zelkmodel::core::ops::term {

/// What the rules read of one variable.
struct VarInfo {
  VarId twin = 0;
  Vtype vtype = Vtype::Binary;
  bool has_twin = false;
  bool known = false;
};

/// The types and twin links of the variables a product uses, read once. Indexed densely by id
/// when the largest id used is small against the number of ids the operands store; otherwise
/// (a few terms over a large environment, or ids far apart as decoded data may have them) it
/// asks the environment's own id index, so memory never follows an id taken from input.
class VarTable {
 public:
  /// Reads every id in `extra`, then every id stored in each of `exprs`, from `env`; fails
  /// with `VariableNotExisting` (the id in decimal) for the first one `env` lacks.
  /// `env` must stay read-locked and unchanged while the table is used.
  [[nodiscard]] static Result<VarTable> build(const Environment& env,
                                              std::span<const Expression* const> exprs,
                                              std::span<const VarId> extra = {});

  /// The number of ids the dense table covers; 0 when the environment is asked instead.
  [[nodiscard]] std::size_t dense_size() const noexcept { return dense_.size(); }
  /// Precondition: `build` read `id`.
  [[nodiscard]] VarInfo operator[](VarId id) const noexcept {
    return dense_.empty() ? lookup(id) : dense_[id];
  }

 private:
  explicit VarTable(const Environment& env) : env_(&env) {}
  [[nodiscard]] VarInfo lookup(VarId id) const noexcept;

  const Environment* env_;
  std::vector<VarInfo> dense_;
};

/// One product term: no ids for a constant, one for a linear term, two for a quadratic term
/// (in the order the rule produced them), three or more for a higher-order term. The ids live
/// in the `Multiplier` that made the term, until its next rule application.
struct VarMulRes {
  std::span<const VarId> ids;
  double c;
};

/// Adds one product term to `e`: a constant to the offset (always); a linear term through the
/// linear store (0.0 ignored); a quadratic term unless it is 0.0, creating the part; a
/// higher-order term always when the part exists, else only when it is not 0.0.
void fold(Expression& e, VarMulRes term);

/// Applies the rules with one table and reusable scratch space; one per thread of work. Its
/// products count their terms in one `CancelPoll`: once that stops, every product leaves its
/// operand unchanged and returns false.
class Multiplier {
 public:
  explicit Multiplier(const VarTable& table) : table_(&table) {}

  /// Variable `v` times the monomial (id, c). Same ids: Binary and InvertedBinary give
  /// (id, c), Spin the constant c, the others (v, id, c). A binary or twin id whose twin is
  /// `v` gives the constant 0.0. Otherwise (v, id, c).
  [[nodiscard]] VarMulRes pair(VarId v, VarId id, double c);
  /// The product of the variables `ids` (the last one being the variable multiplied in) with
  /// coefficient c: 0.0 as soon as an id meets its twin; else the ids in first-seen order,
  /// a Binary id once, a Spin id once when it occurs an odd number of times, every other id
  /// as often as it occurs.
  [[nodiscard]] VarMulRes many(std::span<const VarId> ids, double c);

  /// e *= x: the offset becomes x's linear coefficient, then each term times x, into a fresh
  /// expression that replaces e. False, e unchanged, when the poll stopped.
  [[nodiscard]] bool mul_var(Expression& e, VarId x);
  /// e * x built into `r`, a fresh expression of e's environment; e is only read. False,
  /// `r` to be discarded, when the poll stopped.
  [[nodiscard]] bool product_var(const Expression& e, VarId x, Expression& r);
  /// e *= other: e times other's offset, linear, quadratic and higher-order parts, in this
  /// order, into a fresh expression that replaces e. `other` may be e. False, e unchanged,
  /// when the poll stopped.
  [[nodiscard]] bool mul_expr(Expression& e, const Expression& other);

  /// Whether the poll has stopped: a caller that combines products fails with `interrupted()`.
  [[nodiscard]] bool stopped() const noexcept { return poll_.stopped(); }

 private:
  struct Seen {
    VarId id;
    std::uint32_t count;
    Vtype vtype;
  };
  // A quadratic row of the result being built.
  struct PendingRow {
    VarId id;
    std::size_t cursor;
    std::vector<OneVarTerm> terms;
  };
  // Folds a term into the result being built; quadratic terms collect in `rows_` (found
  // without searching the rows) until `flush_pairs` installs them as the quadratic part.
  // False, and the term dropped, once the poll stops.
  [[nodiscard]] bool put(Expression& r, VarMulRes term);
  void add_pair(VarId row, VarId column, double c);
  [[nodiscard]] std::size_t row_slot(VarId row);
  void flush_pairs(Expression& r);
  // Ends a stopped product: the pending rows are dropped, the result `r` discarded.
  [[nodiscard]] bool abandon();
  [[nodiscard]] std::size_t find_seen(VarId id) const;
  [[nodiscard]] VarMulRes pair_rule(VarId v, VarId id, double c);
  // The blocks of e times one part of another expression.
  void times_linear(Expression& r, const Expression& e, const Linear& l);
  void times_quadratic(Expression& r, const Expression& e, const Quadratic& q);
  void times_higher_order(Expression& r, const Expression& e, const HigherOrder& h);
  // The many-id rule on `first` followed by `rest`.
  [[nodiscard]] VarMulRes many(std::span<const VarId> first, std::span<const VarId> rest, double c);

  const VarTable* table_;
  CancelPoll poll_;
  std::array<VarId, 2> pair_{};
  std::vector<Seen> seen_;
  std::unordered_map<VarId, std::size_t, internal::IdHash> seen_index_;  // only for long id lists
  bool indexed_ = false;
  std::vector<VarId> list_;
  std::vector<VarId> out_;
  std::vector<PendingRow> rows_;
  std::vector<std::uint32_t> row_slots_;  // row id -> 1 + index in rows_, 0: none (dense table)
  std::unordered_map<VarId, std::size_t, internal::IdHash>
      row_slot_map_;  // the same without a dense table
};

/// Bit-for-bit identity: offsets, every stored entry in store order, part presence.
[[nodiscard]] bool same_bits(const Expression& a, const Expression& b);

/// Applies `step` to `e` `steps` times in sequence. A step must depend on nothing but the
/// current value; once a value repeats the one two steps back the rest alternates, and the
/// remaining steps are skipped (x ** n of a binary or spin variable settles at once).
/// A step returns false to stop (the product's poll stopped); then so does this, and `e`
/// holds a partial value for the caller to discard.
template <class Step>
[[nodiscard]] bool repeat_steps(Expression& e, std::uint64_t steps, Step step) {
  if (steps < 3) {
    for (; steps > 0; --steps) {
      if (!step(e)) return false;
    }
    return true;
  }
  std::optional<Expression> back2;
  std::optional<Expression> back1;
  for (std::uint64_t k = 0; k < steps; ++k) {
    back2 = std::move(back1);
    back1 = e;
    if (!step(e)) return false;
    if (back2 && same_bits(e, *back2)) {
      if ((steps - k - 1) % 2 == 1) e = std::move(*back1);
      return true;
    }
  }
  return true;
}

}  // namespace zelkmodel::core::ops::term
