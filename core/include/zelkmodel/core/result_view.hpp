// result_view.hpp: one solution row with its count, energies and evaluation results.
#pragma once

#include <tsl/ordered_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/sample_view.hpp"

namespace zelkmodel::core {

/// One flag per constraint or variable name, for one row, in the solution's map order.
using RowFlags = tsl::ordered_map<std::string, bool, internal::NameHash, internal::NameEq>;

/// A read-only view of one row and its per-row data. It holds no copy: it must not outlive
/// its solution, and the solution must not change while the view is in use. Every reader
/// requires the list it reads to reach the view's row; a shorter list (lists set from
/// outside may be) stops as an internal fault naming the row and the list's length.
class ResultView {
 public:
  ResultView(const Solution& solution, std::size_t row) : solution_(&solution), row_(row) {}

  [[nodiscard]] const Solution& solution() const noexcept { return *solution_; }
  [[nodiscard]] std::size_t row() const noexcept { return row_; }
  /// The row's values.
  [[nodiscard]] SampleView sample() const { return SampleView(*solution_, row_); }

  /// The stored float of column `name`. Precondition: the column exists and reaches the row.
  [[nodiscard]] double operator[](std::string_view name) const;

  /// The row's count.
  [[nodiscard]] std::uint64_t count() const;
  /// The row's raw energy; nullopt when the solution has none.
  [[nodiscard]] std::optional<double> raw_energy() const;
  /// The row's objective value; nullopt when the solution has none.
  [[nodiscard]] std::optional<double> obj_value() const;
  /// The row's feasibility; nullopt when the solution has none.
  [[nodiscard]] std::optional<bool> feasible() const;
  /// Every constraint name with its flag at this row; nullopt (not an empty map) when the
  /// solution has no constraint results.
  [[nodiscard]] std::optional<RowFlags> constraints() const;
  /// Every variable name with its bound flag at this row; nullopt when there are none.
  [[nodiscard]] std::optional<RowFlags> variable_bounds() const;

 private:
  const Solution* solution_;
  std::size_t row_;
};

}  // namespace zelkmodel::core
