// ordered_name_map.hpp: a map from text keys to values that iterates in insertion order and
// erases in amortised O(1), for collections that remove entries one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/internal/name_key.hpp"

namespace zelkmodel::core::internal {

/// Entries (key, value) in insertion order, keys unique, found by key in O(1) expected
/// through a flat hash table of slot numbers (no allocation per entry).
/// Erasing leaves a hole that iteration skips; the holes are squeezed out (one O(n) pass)
/// once they outnumber the entries, so erasing is amortised O(1) and iterating stays
/// O(entries). Replacing the value of a present key keeps its place.
///
/// Invalidation: adding an entry invalidates iterators and references; erasing invalidates
/// all of them when it squeezes, else only those to the erased entry.
template <class T>
class OrderedNameMap {
 public:
  using Entry = std::pair<std::string, T>;
  using value_type = Entry;

  template <bool kConst>
  class Iterator {
    using Slot = std::conditional_t<kConst, const std::optional<Entry>, std::optional<Entry>>;

   public:
    using value_type = Entry;
    using reference = std::conditional_t<kConst, const Entry&, Entry&>;
    using pointer = std::conditional_t<kConst, const Entry*, Entry*>;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iterator() = default;
    reference operator*() const { return **slot_; }
    pointer operator->() const { return &**slot_; }
    Iterator& operator++() {
      ++slot_;
      skip();
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    friend class OrderedNameMap;
    Iterator(Slot* slot, Slot* end) : slot_(slot), end_(end) { skip(); }
    void skip() {
      while (slot_ != end_ && !slot_->has_value()) ++slot_;
    }
    Slot* slot_ = nullptr;
    Slot* end_ = nullptr;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  [[nodiscard]] const_iterator begin() const noexcept { return {slots_.data(), end_slot()}; }
  [[nodiscard]] const_iterator end() const noexcept { return {end_slot(), end_slot()}; }
  [[nodiscard]] iterator begin() noexcept { return {slots_.data(), end_slot()}; }
  [[nodiscard]] iterator end() noexcept { return {end_slot(), end_slot()}; }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  void reserve(std::size_t n) {
    slots_.reserve(n);
    hashes_.reserve(n);
    if (2 * n > table_.size()) rehash(2 * n);
  }

  [[nodiscard]] const_iterator find(std::string_view key) const {
    const std::size_t at = locate(key, NameHash{}(key));
    return at == kNone ? end() : const_iterator(&slots_[slot_of(table_[at])], end_slot());
  }
  [[nodiscard]] iterator find(std::string_view key) {
    const std::size_t at = locate(key, NameHash{}(key));
    return at == kNone ? end() : iterator(&slots_[slot_of(table_[at])], end_slot());
  }
  [[nodiscard]] bool contains(std::string_view key) const {
    return locate(key, NameHash{}(key)) != kNone;
  }

  /// Appends (key, value) unless the key is present; whether it was appended.
  bool emplace(std::string key, T value) {
    const std::size_t hash = NameHash{}(key);
    if (locate(key, hash) != kNone) return false;
    append(std::move(key), std::move(value), hash);
    return true;
  }
  /// Replaces the value of a present key in place, else appends.
  void insert_or_assign(std::string key, T value) {
    const std::size_t hash = NameHash{}(key);
    if (const std::size_t at = locate(key, hash); at != kNone) {
      slots_[slot_of(table_[at])]->second = std::move(value);
    } else {
      append(std::move(key), std::move(value), hash);
    }
  }
  /// Removes the entry of `key`, the others keeping their order; whether one was removed.
  bool erase(std::string_view key) {
    const std::size_t at = locate(key, NameHash{}(key));
    if (at == kNone) return false;
    slots_[slot_of(table_[at])].reset();
    unlink(at);
    --size_;
    if (slots_.size() > 2 * size_ + kSlack) squeeze();
    return true;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  // Holes tolerated beyond the entries before squeezing, so small maps never squeeze.
  static constexpr std::size_t kSlack = 16;
  // A table cell: 0 when empty, else the high half of the key's hash beside 1 + its slot, so
  // most probes that miss never read a key.
  static constexpr std::uint64_t kSlotBits = 0xFFFFFFFFu;

  static std::size_t slot_of(std::uint64_t cell) noexcept { return (cell & kSlotBits) - 1; }
  static std::uint64_t cell_of(std::size_t hash, std::size_t slot) noexcept {
    return (static_cast<std::uint64_t>(hash) & ~kSlotBits) | (slot + 1);
  }

  std::optional<Entry>* end_slot() noexcept { return slots_.data() + slots_.size(); }
  const std::optional<Entry>* end_slot() const noexcept { return slots_.data() + slots_.size(); }

  // The table cell of `key`, or kNone. Linear probing: the run from the key's home cell to
  // the first empty one holds it if present.
  std::size_t locate(std::string_view key, std::size_t hash) const noexcept {
    if (table_.empty()) return kNone;
    const std::size_t mask = table_.size() - 1;
    const std::uint64_t tag = static_cast<std::uint64_t>(hash) & ~kSlotBits;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t cell = table_[at];
      if (cell == 0) return kNone;
      if ((cell & ~kSlotBits) == tag && slots_[slot_of(cell)]->first == key) return at;
    }
  }
  void link(std::size_t hash, std::size_t slot) noexcept {
    const std::size_t mask = table_.size() - 1;
    std::size_t at = hash & mask;
    while (table_[at] != 0) at = (at + 1) & mask;
    table_[at] = cell_of(hash, slot);
  }
  // Empties cell `at` and moves later cells of its run back, so no probe stops early.
  void unlink(std::size_t at) noexcept {
    const std::size_t mask = table_.size() - 1;
    std::size_t hole = at;
    for (std::size_t k = (at + 1) & mask; table_[k] != 0; k = (k + 1) & mask) {
      const std::size_t home = hashes_[slot_of(table_[k])] & mask;
      // The cell may fill the hole unless its home lies in (hole, k].
      if (((k - home) & mask) >= ((k - hole) & mask)) {
        table_[hole] = table_[k];
        hole = k;
      }
    }
    table_[hole] = 0;
  }
  // A table of at least `cells` cells (a power of two) holding every entry again.
  void rehash(std::size_t cells) {
    std::size_t size = 16;
    while (size < cells) size *= 2;
    table_.assign(size, 0);
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      if (slots_[k]) link(hashes_[k], k);
    }
  }
  void append(std::string key, T value, std::size_t hash) {
    if (2 * (size_ + 1) > table_.size()) rehash(2 * table_.size());
    link(hash, slots_.size());
    slots_.emplace_back(std::in_place, std::move(key), std::move(value));
    hashes_.push_back(hash);
    ++size_;
  }
  void squeeze() {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      if (!slots_[k]) continue;
      if (kept != k) {
        slots_[kept] = std::move(slots_[k]);
        hashes_[kept] = hashes_[k];
      }
      ++kept;
    }
    slots_.resize(kept);
    hashes_.resize(kept);
    rehash(table_.size());
  }

  std::vector<std::optional<Entry>> slots_;  // insertion order; erased entries empty
  std::vector<std::size_t> hashes_;          // the hash of each slot's key
  std::vector<std::uint64_t> table_;         // open addressing over the slots; see cell_of
  std::size_t size_ = 0;
};

}  // namespace zelkmodel::core::internal
