// col_element.hpp: the storage of one column kind, and its typed reading.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "zelkmodel/core/assignment.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::core {

/// The element types of the column kinds: u8 (Binary), i8 (Spin), i64 (Integer), f64 (Real).
template <class T>
concept ColElementType = std::same_as<T, std::uint8_t> || std::same_as<T, std::int8_t> ||
                         std::same_as<T, std::int64_t> || std::same_as<T, double>;

/// What a column of element type `T` stores per row. Binary and Spin values are stored in
/// their own byte: every value these kinds can take is a u8 or an i8, so a byte holds it
/// exactly and reads back as the same float. Integer values are stored as the nearest
/// 64-bit float, Real values as they are.
template <ColElementType T>
using StoredType =
    std::conditional_t<std::same_as<T, std::uint8_t> || std::same_as<T, std::int8_t>, T, double>;

/// One stored value per row. `T` names the kind: what `data` returns and which `Assignment`
/// kind `push` accepts. Only `Column` and `Solution` create one.
template <ColElementType T>
class ColElement {
 public:
  using Stored = StoredType<T>;

  /// The stored values, one per row. Invalidated by any change of the column.
  [[nodiscard]] std::span<const Stored> stored() const noexcept { return values_; }
  [[nodiscard]] std::size_t size() const noexcept { return values_.size(); }

  /// The values as `T`, saturating: u8 clamps to [0, 255] and i8 to [-128, 127] before
  /// truncating toward zero; i64 truncates and gives INT64_MAX from 2^63 up and INT64_MIN
  /// below -2^63; NaN gives 0 for every integer type. f64 copies. O(rows).
  [[nodiscard]] std::vector<T> data() const;

  /// Appends the value of `a` when it is of this kind; otherwise fails with `Dtype`
  /// carrying the kind word of `a` and changes nothing. No range test: a Binary 7 is
  /// stored as 7.
  [[nodiscard]] Status push(const Assignment& a);

  friend bool operator==(const ColElement&, const ColElement&) = default;

 private:
  friend class Column;
  friend class Solution;
  ColElement() = default;
  explicit ColElement(std::vector<Stored> values) : values_(std::move(values)) {}
  std::vector<Stored> values_;
};

extern template class ColElement<std::uint8_t>;
extern template class ColElement<std::int8_t>;
extern template class ColElement<std::int64_t>;
extern template class ColElement<double>;

}  // namespace zelkmodel::core
