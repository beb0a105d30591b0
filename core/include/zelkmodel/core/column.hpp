// column.hpp: one typed column of a solution, and the float view of its values.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "zelkmodel/core/assignment.hpp"
#include "zelkmodel/core/col_element.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/types/vtype.hpp"

namespace zelkmodel::core {

class Solution;

/// The column kind of a variable type; nullopt for InvertedBinary, which has no column.
[[nodiscard]] std::optional<ColKind> column_kind(types::Vtype vtype) noexcept;

/// The values of a column read as 64-bit floats, whatever its storage: a Binary or Spin
/// byte reads as the float of its integer. A view: invalidated by any change of the column.
/// Bulk readers use `Column::visit_stored` or `Column::read` instead.
class ColumnValues {
 public:
  /// A random-access iterator yielding floats by value.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using reference = double;

    Iterator() = default;
    double operator*() const { return ColumnValues::at(data_, kind_, row_); }
    double operator[](difference_type k) const { return *(*this + k); }
    Iterator& operator++() { return ++row_, *this; }
    Iterator operator++(int) {
      Iterator before = *this;
      ++row_;
      return before;
    }
    Iterator& operator--() { return --row_, *this; }
    Iterator operator--(int) {
      Iterator before = *this;
      --row_;
      return before;
    }
    Iterator& operator+=(difference_type k) { return row_ += k, *this; }
    Iterator& operator-=(difference_type k) { return row_ -= k, *this; }
    friend Iterator operator+(Iterator it, difference_type k) { return it += k; }
    friend Iterator operator+(difference_type k, Iterator it) { return it += k; }
    friend Iterator operator-(Iterator it, difference_type k) { return it -= k; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.row_) - static_cast<difference_type>(b.row_);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.row_ == b.row_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.row_ <=> b.row_; }

   private:
    friend class ColumnValues;
    Iterator(const void* data, ColKind kind, std::size_t row)
        : data_(data), kind_(kind), row_(row) {}
    const void* data_ = nullptr;
    ColKind kind_ = ColKind::Real;
    std::size_t row_ = 0;
  };

  ColumnValues() = default;
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  /// The float of `row`. Precondition: row < size().
  [[nodiscard]] double operator[](std::size_t row) const noexcept { return at(data_, kind_, row); }
  /// Iterators stay valid while the column is unchanged, also beyond the view.
  [[nodiscard]] Iterator begin() const { return Iterator(data_, kind_, 0); }
  [[nodiscard]] Iterator end() const { return Iterator(data_, kind_, size_); }

 private:
  static double at(const void* data, ColKind kind, std::size_t row) noexcept {
    switch (kind) {
      case ColKind::Binary:
        return static_cast<const std::uint8_t*>(data)[row];
      case ColKind::Spin:
        return static_cast<const std::int8_t*>(data)[row];
      case ColKind::Integer:
      case ColKind::Real:
        break;
    }
    return static_cast<const double*>(data)[row];
  }

  friend class Column;
  ColumnValues(const void* data, std::size_t size, ColKind kind)
      : data_(data), size_(size), kind_(kind) {}
  const void* data_ = nullptr;
  std::size_t size_ = 0;
  ColKind kind_ = ColKind::Real;
};

/// A solution column of one kind, holding one value per row; its name is its key in the
/// solution. Binary and Spin columns hold one byte per row, Integer and Real columns one
/// 64-bit float (see `StoredType`). Values enter only through kind-checked paths (the
/// solution's validating adders and constructors, `push` of an `Assignment` of the column's
/// kind, random draws), so every value a column holds converts back to its kind's
/// `Assignment`.
class Column {
 public:
  /// An empty column of `kind`.
  explicit Column(ColKind kind);
  /// A one-value column of the assignment's kind.
  [[nodiscard]] static Column with(const Assignment& a);
  /// The column of `T`'s kind holding `values` as they are. Every byte is a value of its
  /// kind; for Integer the caller guarantees whole floats in [-2^63, 2^63].
  template <ColElementType T>
  [[nodiscard]] static Column of(std::vector<StoredType<T>> values) {
    return Column(ColElement<T>(std::move(values)));
  }

  [[nodiscard]] ColKind kind() const noexcept { return static_cast<ColKind>(storage_.index()); }
  /// Number of values (rows).
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  /// The values as floats. Invalidated by any change of the column.
  [[nodiscard]] ColumnValues values() const noexcept;
  /// The typed storage when the column is of `T`'s kind, else nullptr.
  template <ColElementType T>
  [[nodiscard]] const ColElement<T>* element() const noexcept {
    return std::get_if<ColElement<T>>(&storage_);
  }
  /// `f` applied to the stored values: a span of u8 (Binary), i8 (Spin) or double (Integer,
  /// Real). Every alternative must give the same type.
  template <class F>
  decltype(auto) visit_stored(F&& f) const {
    return std::visit([&f](const auto& e) -> decltype(auto) { return f(e.stored()); }, storage_);
  }
  /// Writes the floats of rows [begin, begin + n) to `out`. Precondition: begin + n <= size().
  void read(std::size_t begin, std::size_t n, double* out) const noexcept;
  /// The bytes the values take.
  [[nodiscard]] std::size_t nbytes() const noexcept;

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
  /// A column of the same kind with the values at `rows` (ascending) below the column's
  /// length, in order. O(rows).
  [[nodiscard]] Column take(std::span<const std::size_t> rows) const;

  /// Same kind and the same values under IEEE equality (NaN differs, 0.0 equals -0.0).
  friend bool operator==(const Column& a, const Column& b);

 private:
  friend class Solution;
  using Storage = std::variant<ColElement<std::uint8_t>, ColElement<std::int8_t>,
                               ColElement<std::int64_t>, ColElement<double>>;

  template <ColElementType T>
  explicit Column(ColElement<T> element) : storage_(std::move(element)) {}
  static Storage empty_storage(ColKind kind);
  /// `f` applied to the stored vector, for the solution's bulk operations.
  template <class F>
  decltype(auto) visit_storage(F&& f) {
    return std::visit([&f](auto& e) -> decltype(auto) { return f(e.values_); }, storage_);
  }

  Storage storage_;
};

}  // namespace zelkmodel::core
