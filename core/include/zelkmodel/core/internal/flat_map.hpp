// flat_map.hpp: a hash map from integer keys to small values in one array, for bookkeeping
// by ids or by hashes (the substitution passes' terms, the index of a sample's keys).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "zelkmodel/core/internal/keyed_hash.hpp"

namespace zelkmodel::core::internal {

/// Open addressing with linear probing over one array of (key, value) cells; erasing moves
/// later cells of a probe run back, so no tombstones pile up. The largest key is reserved as
/// the empty mark (no variable id and no pair of ids takes it). Find, insert and erase are
/// O(1) expected, whatever the keys; iteration is O(capacity) and in an order that may differ
/// from process to process (the hash is keyed), so callers that need one sort what they read.
template <class K, class V>
class FlatMap {
 public:
  static constexpr K kEmpty = std::numeric_limits<K>::max();

  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  /// The value of `key`, or nullptr. Invalidated by any insertion or erasure.
  [[nodiscard]] V* find(K key) noexcept {
    const std::size_t at = locate(key);
    return at == kNone ? nullptr : &cells_[at].value;
  }
  [[nodiscard]] const V* find(K key) const noexcept {
    const std::size_t at = locate(key);
    return at == kNone ? nullptr : &cells_[at].value;
  }
  [[nodiscard]] bool contains(K key) const noexcept { return locate(key) != kNone; }

  /// The value of `key`, inserted as `init` when absent; `fresh` tells which.
  V& emplace(K key, V init, bool& fresh) {
    if (const std::size_t at = locate(key); at != kNone) {
      fresh = false;
      return cells_[at].value;
    }
    if (2 * (size_ + 1) > cells_.size()) grow();
    fresh = true;
    ++size_;
    Cell& cell = cells_[free_cell(key)];
    cell = {key, init};
    return cell.value;
  }
  /// Removes `key`; whether it was present.
  bool erase(K key) noexcept {
    const std::size_t at = locate(key);
    if (at == kNone) return false;
    const std::size_t mask = cells_.size() - 1;
    std::size_t hole = at;
    for (std::size_t k = (at + 1) & mask; cells_[k].key != kEmpty; k = (k + 1) & mask) {
      const std::size_t home = home_of(cells_[k].key);
      // The cell may fill the hole unless its home lies in (hole, k].
      if (((k - home) & mask) >= ((k - hole) & mask)) {
        cells_[hole] = cells_[k];
        hole = k;
      }
    }
    cells_[hole].key = kEmpty;
    --size_;
    return true;
  }
  /// Calls `f(key, value)` for every entry.
  template <class F>
  void for_each(F&& f) const {
    for (const Cell& c : cells_) {
      if (c.key != kEmpty) f(c.key, c.value);
    }
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  struct Cell {
    K key = kEmpty;
    V value{};
  };

  // The top bits of the key's keyed hash.
  [[nodiscard]] std::size_t home_of(K key) const noexcept {
    return static_cast<std::size_t>(hash_id(key) >> shift_);
  }
  [[nodiscard]] std::size_t locate(K key) const noexcept {
    if (cells_.empty()) return kNone;
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t at = home_of(key);; at = (at + 1) & mask) {
      if (cells_[at].key == key) return at;
      if (cells_[at].key == kEmpty) return kNone;
    }
  }
  [[nodiscard]] std::size_t free_cell(K key) const noexcept {
    const std::size_t mask = cells_.size() - 1;
    std::size_t at = home_of(key);
    while (cells_[at].key != kEmpty) at = (at + 1) & mask;
    return at;
  }
  void grow() {
    std::vector<Cell> old = std::move(cells_);
    const std::size_t size = old.empty() ? 16 : 2 * old.size();
    cells_.assign(size, Cell{});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    for (const Cell& c : old) {
      if (c.key != kEmpty) cells_[free_cell(c.key)] = c;
    }
  }

  std::vector<Cell> cells_;  // a power of two in size, at most half full
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

}  // namespace zelkmodel::core::internal
