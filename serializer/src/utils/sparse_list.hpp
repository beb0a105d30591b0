// sparse_list.hpp: a repeated bool or double field kept sparsely. The dense lists of the
// expression message run to the largest id and are nearly all false flags and 0.0: held as
// read, thousands of them make the model's memory; kept sparsely, they cost what they carry.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "utils/polled_loop.hpp"
#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::serializer::internal {

/// A list of `T` (bool or double) that counts every element appended and keeps those that
/// matter: true flags, and doubles other than 0.0 (NaN kept, 0.0 and -0.0 dropped), with their
/// positions. Memory, in what the vectors hold: 16 bytes per double kept. For flags, 8 bytes
/// per true one while fewer than 64 are true; from the 64th on, once a bitmap up to the last
/// true one is no larger than their positions, a bit per position up to the last true one, in
/// whole 8-byte words, which from then on grows with the position of the last true flag, not
/// with the flags kept. From the 64th true flag on, either form holds at most a bit per flag
/// appended, rounded up to a word. The vectors grow by doubling, so they may take up to twice
/// what they hold: 32 bytes per double kept, and, from the 64th true flag on, two bits per
/// flag appended, rounded up to whole words (a quarter of the bytes of a packed run of flags).
/// `WireReader` reads a field into it as it reads one into a `std::vector<T>`.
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
      if constexpr (kFlags) {
        keep_flag(size_);
      } else {
        positions_.push_back(size_);
        values_.push_back(value);
      }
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
  /// The positions of the doubles kept, ascending.
  [[nodiscard]] std::span<const std::uint64_t> positions() const noexcept
    requires(!kFlags)
  {
    return positions_;
  }
  /// The doubles kept, beside `positions()`.
  [[nodiscard]] std::span<const double> values() const noexcept
    requires(!kFlags)
  {
    return values_;
  }
  /// Whether the flag at `at` is true. Asked at positions that never go down, with the same
  /// `hint` (0 at first), each answer costs O(1) or a binary search.
  [[nodiscard]] bool test(std::uint64_t at, std::size_t& hint) const noexcept
    requires kFlags
  {
    if (!words_.empty()) return at / 64 < words_.size() && ((words_[at / 64] >> (at % 64)) & 1);
    hint = static_cast<std::size_t>(
        std::lower_bound(positions_.begin() + static_cast<std::ptrdiff_t>(hint), positions_.end(),
                         at) -
        positions_.begin());
    return hint < positions_.size() && positions_[hint] == at;
  }
  /// Calls `f(position)` for each true flag, ascending.
  template <class F>
  void for_each_true(F&& f) const
    requires kFlags
  {
    if (words_.empty()) {
      for (const std::uint64_t at : positions_) f(at);
      return;
    }
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
        f(64 * std::uint64_t{w} + static_cast<std::uint64_t>(std::countr_zero(bits)));
      }
    }
  }

 private:
  // Positions until a bitmap is smaller (and worth it), then the bitmap.
  static constexpr std::size_t kBitmapFrom = 64;
  void keep_flag(std::uint64_t at) {
    if (words_.empty()) {
      positions_.push_back(at);
      if (positions_.size() < kBitmapFrom || at / 64 >= positions_.size()) return;
      words_.resize(static_cast<std::size_t>(at / 64 + 1));
      for (const std::uint64_t p : positions_) words_[p / 64] |= std::uint64_t{1} << (p % 64);
      std::vector<std::uint64_t>().swap(positions_);
      return;
    }
    if (at / 64 >= words_.size()) words_.resize(static_cast<std::size_t>(at / 64 + 1));
    words_[at / 64] |= std::uint64_t{1} << (at % 64);
  }

  std::vector<std::uint64_t> positions_;
  std::vector<double> values_;        // doubles only
  std::vector<std::uint64_t> words_;  // flags once dense: bit k of word w is position 64w + k
  std::uint64_t size_ = 0;
};

}  // namespace zelkmodel::serializer::internal
