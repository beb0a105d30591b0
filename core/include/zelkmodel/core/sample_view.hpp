// sample_view.hpp: the values of one solution row, also a sample source for evaluation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zelkmodel/core/assignment.hpp"
#include "zelkmodel/core/try_index.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {

class Solution;

/// The key of `SampleView::try_get`: a column position, a variable (looked up by its
/// current name) or a name.
using SampleKey = std::variant<std::size_t, VarRef, std::string_view>;

/// A read-only view of one row. It holds no copy: it must not outlive its solution, and the
/// solution must not change while the view is in use.
class SampleView final : public TryIndex {
 public:
  SampleView(const Solution& solution, std::size_t row) : solution_(&solution), row_(row) {}

  [[nodiscard]] const Solution& solution() const noexcept { return *solution_; }
  [[nodiscard]] std::size_t row() const noexcept { return row_; }

  /// The stored float of column `name`. Precondition: the column exists and reaches the
  /// row (an internal fault otherwise).
  [[nodiscard]] double operator[](std::string_view name) const;
  /// The stored float of column `key`: `VariableNotExisting` carrying the key when there is
  /// no such column, `IndexOutOfBounds` ("{row}, is {length}") when the column is too short.
  [[nodiscard]] Result<double> try_index(std::string_view key) const override;
  /// The `Assignment` of column `name`. Precondition as for `operator[]`.
  [[nodiscard]] Assignment get(std::string_view name) const;
  /// The `Assignment` at `key`: a position as `Solution::try_assignment_idx`, a name as
  /// `Solution::try_assignment`; a variable first reads its name, whose error (a removed
  /// variable) is returned.
  [[nodiscard]] Result<Assignment> try_get(const SampleKey& key) const;
  /// The row's values in column order. Precondition: every column reaches the row (an
  /// internal fault otherwise).
  [[nodiscard]] std::vector<Assignment> to_vec() const;
  /// "[" and the values' texts in column order joined by ", ", then "]": "[1, -1, 3, 2.5]".
  /// Precondition as for `to_vec`.
  [[nodiscard]] std::string text() const;

 private:
  const Solution* solution_;
  std::size_t row_;
};

}  // namespace zelkmodel::core
