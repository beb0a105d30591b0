// quadratic.hpp: the quadratic terms of an expression, as id-sorted rows of id-sorted columns.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/core/neighborhood.hpp"

namespace zelkmodel::core {

/// One row: the row id and its columns with their coefficients.
struct TwoVarTerm {
  VarId idx;
  Neighborhood neighborhood;
};

/// Quadratic coefficients. The product of ids i and j is stored once, in row min(i, j) at
/// column max(i, j) (a square (i, i) at row i, column i), so every column id of a row is at
/// least the row id. Rows (`adj`) are in strictly ascending row id, columns likewise.
///
/// Zero and NaN rules: `add` and the merges ignore coefficients equal to 0.0 and create rows
/// only for entries they store; a sum that reaches 0.0 stays stored; NaN is stored like any
/// value. Rows without entries may exist (write access by row, `clean`, the raw builders) and
/// contribute no term. Equality reads absent entries as 0.0, so a stored 0.0 equals absence.
///
/// Invalidation: adding a row (write access, `add`, the merges, the raw builders) invalidates
/// references and iterators to rows; adding an entry to a row invalidates that row's entry
/// iterators. `clean` and scaling by zero invalidate everything below the row list or all.
class Quadratic {
 public:
  Quadratic() = default;

  /// Adds `bias` at the pair (i, j); ignored when `bias` is 0.0. Amortised O(1) when pairs
  /// arrive in ascending (row, column) order, else O(log rows + log row + shifted entries).
  void add(VarId i, VarId j, double bias);
  /// The rows in ascending row id.
  [[nodiscard]] std::span<const TwoVarTerm> adj() const noexcept { return adj_; }
  /// Removes every entry whose coefficient is 0.0 from every row; rows left empty stay.
  void clean();
  /// Binary search for the row `row` among the rows.
  [[nodiscard]] SearchResult find(VarId row) const noexcept;
  /// The row `row`, or a shared empty row when absent. O(log rows).
  [[nodiscard]] const Neighborhood& index(VarId row) const noexcept;
  /// The coefficient of the pair (i, j) in either order, `kDefaultBias` when absent.
  /// O(log rows + log row).
  [[nodiscard]] double index(VarId i, VarId j) const noexcept;
  /// The row `row`, inserted empty in order when absent.
  [[nodiscard]] Neighborhood& index_mut(VarId row);
  /// The coefficient of the pair (i, j), row and column inserted (with 0.0) when absent.
  [[nodiscard]] double& index_mut(VarId i, VarId j);
  /// Raw builder: inserts an empty row at list position `position` (at most `num_rows()`);
  /// no order check.
  void insert_empty(std::size_t position, VarId row);
  /// Whether no coefficient of any row differs from 0.0.
  [[nodiscard]] bool is_zero() const noexcept;
  /// Heap bytes held, rows included.
  [[nodiscard]] std::size_t nbytes() const noexcept;
  /// Flips the sign of every coefficient; keeps every row and entry.
  void negate() noexcept;
  /// Number of rows, rows without entries included.
  [[nodiscard]] std::size_t num_rows() const noexcept { return adj_.size(); }
  /// Number of stored entries over all rows.
  [[nodiscard]] std::size_t num_terms() const noexcept;
  /// Raw builder: appends an empty row; no order check.
  void push_back_empty(VarId row) { adj_.push_back({row, {}}); }

  /// Adds each entry of `other` whose coefficient is not 0.0 at its (row, column), in one
  /// merge pass over the rows. `other` may be this store.
  Quadratic& operator+=(const Quadratic& other);
  /// Adds each entry of `other` negated, with the zero rule of `+=`.
  Quadratic& operator-=(const Quadratic& other);
  /// Multiplies every coefficient; a factor equal to 0.0 removes every row.
  Quadratic& operator*=(double factor);
  friend Quadratic operator*(Quadratic q, double factor) { return std::move(q *= factor); }
  friend Quadratic operator-(Quadratic q) {
    q.negate();
    return q;
  }
  /// Every entry of each side equals the other side's read access at its pair (absent reads
  /// 0.0; rows without entries do not matter; NaN equals nothing). O(n + m).
  friend bool operator==(const Quadratic& a, const Quadratic& b);

  /// Debug text: "Quadratic { adj: [TwoVarTerm { idx: .., neighborhood: .. }, ...] }".
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  template <bool kNegate>
  void merge(const Quadratic& other);

  std::vector<TwoVarTerm> adj_;
};

}  // namespace zelkmodel::core
