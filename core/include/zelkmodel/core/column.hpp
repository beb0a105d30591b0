// column.hpp: one typed column of a solution.
#pragma once

#include <cstddef>
#include <span>
#include <variant>
#include <vector>

#include "zelkmodel/core/assignment.hpp"
#include "zelkmodel/core/col_element.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::core {

class Solution;

/// A solution column of one kind, holding one float per row; its name is its key in the
/// solution. Values enter only through kind-checked paths (the solution's validating
/// adders, `push` of an `Assignment` of the column's kind, random draws), so every value a
/// column holds converts back to its kind's `Assignment`.
class Column {
 public:
  /// An empty column of `kind`.
  explicit Column(ColKind kind);
  /// A one-value column of the assignment's kind.
  [[nodiscard]] static Column with(const Assignment& a);

  [[nodiscard]] ColKind kind() const noexcept { return static_cast<ColKind>(storage_.index()); }
  /// Number of values (rows).
  [[nodiscard]] std::size_t size() const noexcept { return values().size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  /// The stored floats. Invalidated by any change of the column.
  [[nodiscard]] std::span<const double> values() const noexcept;
  /// The typed storage when the column is of `T`'s kind, else nullptr.
  template <ColElementType T>
  [[nodiscard]] const ColElement<T>* element() const noexcept {
    return std::get_if<ColElement<T>>(&storage_);
  }

  /// Appends `a`'s value when it is of the column's kind; otherwise `Dtype` carrying the
  /// kind word of `a`, and the column is unchanged.
  [[nodiscard]] Status push(const Assignment& a);

  /// The value of `row` as an `Assignment` of the column's kind. An Integer value of 2^63
  /// (what integers from 2^63 - 512 up become when stored) reads back as INT64_MAX.
  /// Precondition: row < size() (an internal fault otherwise).
  [[nodiscard]] Assignment as_assignment(std::size_t row) const;
  /// Every value as by `as_assignment`, in row order. O(rows).
  [[nodiscard]] std::vector<Assignment> as_assignments() const;
  /// A one-value column of the same kind holding the value of `row`.
  /// Precondition: row < size() (an internal fault otherwise).
  [[nodiscard]] Column extract(std::size_t row) const;
  /// Removes the value of `row`; later values move up. O(rows).
  /// Precondition: row < size() (an internal fault otherwise).
  void remove(std::size_t row);
  /// A column of the same kind with the values at the positions i below both lengths where
  /// mask[i] is true, in order. O(min(size, mask size)).
  [[nodiscard]] Column filter_by_mask(const std::vector<bool>& mask) const;

  /// Same kind and the same values under IEEE equality (NaN differs, 0.0 equals -0.0).
  friend bool operator==(const Column& a, const Column& b);

 private:
  friend class Solution;
  using Storage = std::variant<ColElement<std::uint8_t>, ColElement<std::int8_t>,
                               ColElement<std::int64_t>, ColElement<double>>;

  /// A column holding `values` unchecked; the caller guarantees they fit `kind`.
  Column(ColKind kind, std::vector<double> values);
  static Storage make_storage(ColKind kind, std::vector<double> values);
  std::vector<double>& storage() noexcept;

  Storage storage_;
};

}  // namespace zelkmodel::core
