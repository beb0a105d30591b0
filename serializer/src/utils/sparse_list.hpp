// sparse_list.hpp: a repeated bool or double field kept sparsely. The dense lists of the
// expression message run to the largest id and are nearly all false flags and 0.0: held as
// read, thousands of them make the model's memory; kept sparsely, they cost what they carry.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "utils/polled_loop.hpp"
#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::serializer::internal {

/// A list of `T` (bool or double) that counts every element appended and keeps the position
/// and value of those that matter: true flags, and doubles other than 0.0 (NaN kept, 0.0 and
/// -0.0 dropped). Memory O(elements kept). `WireReader` reads a field into it as it reads one
/// into a `std::vector<T>`.
template <class T>
class SparseList {
  static constexpr bool kFlags = std::is_same_v<T, bool>;
  static_assert(kFlags || std::is_same_v<T, double>);

 public:
  using value_type = T;

  /// Whether `value` is kept.
  [[nodiscard]] static bool matters(T value) noexcept {
    if constexpr (kFlags) {
      return value;
    } else {
      return value != 0.0;
    }
  }

  /// Appends an element.
  void push_back(T value) {
    if (matters(value)) {
      positions_.push_back(size_);
      if constexpr (!kFlags) values_.push_back(value);
    }
    ++size_;
  }
  /// Appends `n` elements that do not matter. O(1).
  void skip(std::uint64_t n) noexcept { size_ += n; }
  /// Appends every element of `dense`, counting one unit of `poll` each; false, having
  /// stopped part way, when it answers stop.
  [[nodiscard]] bool append(const std::vector<T>& dense, core::CancelPoll& poll) {
    return polled_blocks(dense.size(), poll, [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) push_back(dense[i]);
    });
  }

  /// The elements appended, kept or not.
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  /// The positions of the elements kept, ascending.
  [[nodiscard]] std::span<const std::uint64_t> positions() const noexcept { return positions_; }
  /// The values kept, beside `positions()`; for flags, none: each is true.
  [[nodiscard]] std::span<const double> values() const noexcept { return values_; }

 private:
  std::vector<std::uint64_t> positions_;
  std::vector<double> values_;  // doubles only
  std::uint64_t size_ = 0;
};

}  // namespace zelkmodel::serializer::internal
