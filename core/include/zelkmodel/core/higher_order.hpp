// higher_order.hpp: the terms of three or more factors of an expression, keyed by their
// variable ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/default_bias.hpp"
#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::core {

/// Higher-order coefficients keyed by the term's ids sorted ascending, repeats kept (the ids
/// 7, 2, 9 and 9, 7, 2 name one key). Keys live in one flat arena of ids with a hash index over
/// it, so no access builds or parses text; `key` writes the text form "2-7-9" where one is
/// shown. Entries are kept and iterated in insertion order, so equal inputs give equal orders.
///
/// Zero and NaN rules: every addition creates its entry, also for a coefficient 0.0 (unlike
/// `Linear` and `Quadratic`); NaN is stored like any value. Equality reads absent keys as 0.0,
/// so a stored 0.0 equals absence.
///
/// Invalidation: adding a key (`add`, `index_mut`, the merges) invalidates iterators, the
/// spans of entries and references from `index_mut`; `clean` and scaling by zero invalidate
/// everything. Scaling by a non-zero factor and `negate` change values only.
class HigherOrder {
 public:
  /// One entry: its key's ids (ascending, repeats kept) and its coefficient.
  struct Entry {
    std::span<const VarId> ids;
    double bias;
  };

  /// Walks the entries in insertion order.
  class const_iterator {
   public:
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;
    const_iterator() = default;
    Entry operator*() const { return store_->entry(pos_); }
    const_iterator& operator++() {
      ++pos_;
      return *this;
    }
    const_iterator operator++(int) {
      const const_iterator old = *this;
      ++pos_;
      return old;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    friend class HigherOrder;
    const_iterator(const HigherOrder* store, std::size_t pos) : store_(store), pos_(pos) {}
    const HigherOrder* store_ = nullptr;
    std::size_t pos_ = 0;
  };

  /// The entries as a range (see `iter_contrib`).
  struct EntryRange {
    const_iterator first;
    const_iterator last;
    [[nodiscard]] const_iterator begin() const { return first; }
    [[nodiscard]] const_iterator end() const { return last; }
  };

  HigherOrder() = default;

  /// An empty store with room for `n` entries (of about three ids) before it reallocates;
  /// requests above 2^20 entries reserve 2^20 (the count may come from untrusted input).
  [[nodiscard]] static HigherOrder with_capacity(std::size_t n);
  /// The key text of `ids`: sorted ascending, in decimal, joined by "-" ({5, 1, 5} gives
  /// "1-5-5"; no ids give "").
  [[nodiscard]] static std::string key(std::span<const VarId> ids);

  /// Adds `bias` to the entry of `ids` (any order), creating it with 0.0 first when absent,
  /// also for a `bias` of 0.0. O(k log k) for k ids, expected.
  void add(std::span<const VarId> ids, double bias);
  [[nodiscard]] const_iterator begin() const noexcept { return {this, 0}; }
  /// Removes every entry whose coefficient is 0.0 (NaN entries stay). O(n).
  void clean();
  /// The largest number of ids of any entry, entries holding 0.0 included; 0 when empty.
  [[nodiscard]] std::size_t degree() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept { return {this, size()}; }
  /// Entry number `k` in insertion order. Precondition: `k < size()`.
  [[nodiscard]] Entry entry(std::size_t k) const noexcept {
    const std::size_t start = k == 0 ? 0 : ends_[k - 1];
    return {std::span<const VarId>(ids_).subspan(start, ends_[k] - start), biases_[k]};
  }
  /// The coefficient of the key of `ids` (any order), `kDefaultBias` when absent.
  [[nodiscard]] double index(std::span<const VarId> ids) const;
  /// The coefficient under the key text `key` ("2-7-9"); a text that is not a key in the form
  /// `key` writes (ascending, decimal, no leading zeros) is never stored and reads 0.0.
  [[nodiscard]] double index(std::string_view key) const;
  /// The coefficient of the key of `ids`, inserted with 0.0 when absent.
  [[nodiscard]] double& index_mut(std::span<const VarId> ids);
  /// The coefficient under the key text `key`, inserted with 0.0 when absent. A text not in
  /// the form `key` writes is an internal fault.
  [[nodiscard]] double& index_mut(std::string_view key);
  /// Whether no coefficient differs from 0.0; the same test as `is_zero`.
  /// NOTE: a store of zero entries is "empty" in this sense; `size()` counts entries.
  [[nodiscard]] bool is_empty() const noexcept { return is_zero(); }
  /// Whether no coefficient differs from 0.0 (no entries is zero; NaN is not).
  [[nodiscard]] bool is_zero() const noexcept;
  /// The entries in insertion order, each as its ids and coefficient; `key` gives the text.
  [[nodiscard]] EntryRange iter_contrib() const noexcept { return {begin(), end()}; }
  /// Heap bytes held, index included.
  [[nodiscard]] std::size_t nbytes() const noexcept;
  /// Flips the sign of every coefficient; keeps every entry.
  void negate() noexcept;
  /// Number of entries, entries holding 0.0 included.
  [[nodiscard]] std::size_t size() const noexcept { return biases_.size(); }

  /// Adds every entry of `other` under its key, in `other`'s order.
  /// NOTE: entries of 0.0 are added too, creating their keys here, unlike
  /// `Quadratic::operator+=` and `Linear`'s merges, which skip them.
  HigherOrder& operator+=(const HigherOrder& other);
  /// Adds every entry of `other` negated, with the zero rule of `+=` (0.0 entries added).
  HigherOrder& operator-=(const HigherOrder& other);
  /// Multiplies every coefficient; a factor equal to 0.0 replaces the store by an empty one.
  HigherOrder& operator*=(double factor);
  friend HigherOrder operator*(HigherOrder h, double factor) { return std::move(h *= factor); }
  friend HigherOrder operator-(HigherOrder h) {
    h.negate();
    return h;
  }
  /// Every key of either side reads equal on both sides (absent reads 0.0; NaN equals
  /// nothing). Insertion order does not matter.
  friend bool operator==(const HigherOrder& a, const HigherOrder& b);

  /// Debug text: "HigherOrder { entries: {\"1-2-3\": 1.5, ...} }" in insertion order.
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  template <bool kNegate>
  void merge(const HigherOrder& other);
  [[nodiscard]] const double* find_sorted(std::span<const VarId> sorted) const noexcept;
  [[nodiscard]] double& index_mut_sorted(std::span<const VarId> sorted);
  void rehash(std::size_t num_slots);

  std::vector<VarId> ids_;            // every key's ids, back to back
  std::vector<std::size_t> ends_;     // entry k's ids end at ends_[k]
  std::vector<double> biases_;        // entry k's coefficient
  std::vector<std::uint64_t> slots_;  // open addressing: 0 empty, else hash tag | (entry + 1)
};

namespace higher_order {

/// The ids of a key text, in key order: the text split at every "-", each part read as an
/// unsigned 32-bit decimal ("2-7-9" gives 2, 7, 9; "" gives none). A part that is not such a
/// number is an internal fault: keys come from `HigherOrder::key`.
[[nodiscard]] std::vector<VarId> contribs(std::string_view key);

}  // namespace higher_order

}  // namespace zelkmodel::core
