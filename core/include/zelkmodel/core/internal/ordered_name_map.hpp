// ordered_name_map.hpp: a map from text keys to values that iterates in insertion order and
// erases in amortised O(1), for collections that remove entries one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zelkmodel/core/internal/name_index.hpp"

namespace zelkmodel::core::internal {

/// Entries (key, value) in insertion order, keys unique, found by key in O(1) expected
/// through a `NameIndex` of slot numbers (no allocation per entry, keys stored once).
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

  [[nodiscard]] std::size_t size() const noexcept { return index_.size(); }
  [[nodiscard]] bool empty() const noexcept { return index_.size() == 0; }
  void reserve(std::size_t n) {
    slots_.reserve(n);
    index_.reserve(n);
  }

  [[nodiscard]] const_iterator find(std::string_view key) const {
    const std::optional<std::uint32_t> at = locate(key);
    return at ? const_iterator(&slots_[*at], end_slot()) : end();
  }
  [[nodiscard]] iterator find(std::string_view key) {
    const std::optional<std::uint32_t> at = locate(key);
    return at ? iterator(&slots_[*at], end_slot()) : end();
  }
  [[nodiscard]] bool contains(std::string_view key) const { return locate(key).has_value(); }

  /// Appends (key, value) unless the key is present; whether it was appended.
  bool emplace(std::string key, T value) {
    if (contains(key)) return false;
    append(std::move(key), std::move(value));
    return true;
  }
  /// Replaces the value of a present key in place, else appends.
  void insert_or_assign(std::string key, T value) {
    if (const std::optional<std::uint32_t> at = locate(key)) {
      slots_[*at]->second = std::move(value);
    } else {
      append(std::move(key), std::move(value));
    }
  }
  /// Removes the entry of `key`, the others keeping their order; whether one was removed.
  bool erase(std::string_view key) {
    const std::optional<std::uint32_t> at = locate(key);
    if (!at) return false;
    index_.erase(key, *at);
    slots_[*at].reset();
    if (slots_.size() > 2 * index_.size() + kSlack) squeeze();
    return true;
  }

 private:
  // Holes tolerated beyond the entries before squeezing, so small maps never squeeze.
  static constexpr std::size_t kSlack = 16;

  std::optional<Entry>* end_slot() noexcept { return slots_.data() + slots_.size(); }
  const std::optional<Entry>* end_slot() const noexcept { return slots_.data() + slots_.size(); }

  [[nodiscard]] std::optional<std::uint32_t> locate(std::string_view key) const {
    return index_.find(key,
                       [this](std::uint32_t at) { return std::string_view(slots_[at]->first); });
  }
  void append(std::string key, T value) {
    index_.insert(key, static_cast<std::uint32_t>(slots_.size()));
    slots_.emplace_back(std::in_place, std::move(key), std::move(value));
  }
  // Moves the entries over the holes and indexes them again under their new places.
  void squeeze() {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      if (!slots_[k]) continue;
      if (kept != k) slots_[kept] = std::move(slots_[k]);
      ++kept;
    }
    slots_.resize(kept);
    index_ = NameIndex();
    index_.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) {
      index_.insert(slots_[k]->first, static_cast<std::uint32_t>(k));
    }
  }

  std::vector<std::optional<Entry>> slots_;  // insertion order; erased entries empty
  NameIndex index_;                          // key -> slot, keys read back from the slots
};

}  // namespace zelkmodel::core::internal
