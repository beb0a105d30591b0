// col_element.hpp: the storage of one column kind, and its typed reading.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <vector>

#include "zelkmodel/core/assignment.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::core {

/// The element types of the column kinds: u8 (Binary), i8 (Spin), i64 (Integer), f64 (Real).
template <class T>
concept ColElementType = std::same_as<T, std::uint8_t> || std::same_as<T, std::int8_t> ||
    std::same_as<T, std::int64_t> || std::same_as<T, double>;

/// One 64-bit float per row, whatever the kind, so rows of every kind are copied, filtered
/// and encoded alike. `T` names the kind: what `data` returns and which `Assignment` kind
/// `push` accepts. Only `Column` creates one.
template <ColElementType T>
class ColElement {
 public:
  /// The stored floats, one per row. Invalidated by any change of the column.
  [[nodiscard]] std::span<const double> values() const noexcept { return values_; }
  [[nodiscard]] std::size_t size() const noexcept { return values_.size(); }

  /// The values as `T`, saturating: u8 clamps to [0, 255] and i8 to [-128, 127] before
  /// truncating toward zero; i64 truncates and gives INT64_MAX from 2^63 up and INT64_MIN
  /// below -2^63; NaN gives 0 for every integer type. f64 copies. O(rows).
  [[nodiscard]] std::vector<T> data() const;

  /// Appends the value of `a` when it is of this kind; otherwise fails with `Dtype`
  /// carrying the kind word of `a` and changes nothing. No range test: a Binary 7 is
  /// stored as 7.0.
  [[nodiscard]] Status push(const Assignment& a);

  friend bool operator==(const ColElement&, const ColElement&) = default;

 private:
  friend class Column;
  ColElement() = default;
  explicit ColElement(std::vector<double> values) : values_(std::move(values)) {}
  std::vector<double> values_;
};

extern template class ColElement<std::uint8_t>;
extern template class ColElement<std::int8_t>;
extern template class ColElement<std::int64_t>;
extern template class ColElement<double>;

}  // namespace zelkmodel::core
