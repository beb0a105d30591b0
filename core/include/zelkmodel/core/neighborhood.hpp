// neighborhood.hpp: an id-sorted list of (variable id, coefficient) entries, the storage of the
// linear terms of an expression and of each row of its quadratic terms.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "zelkmodel/core/default_bias.hpp"
#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::core {

/// One stored entry: a variable id and its coefficient.
struct OneVarTerm {
  VarId idx;
  double bias;
  /// Equal ids and coefficients equal as floats (-0.0 equals 0.0, NaN equals nothing).
  friend bool operator==(const OneVarTerm&, const OneVarTerm&) = default;
};

/// The result of a binary search: the position of the id when `found`, else the position at
/// which inserting it keeps the order.
struct SearchResult {
  std::size_t position;
  bool found;
};

/// Entries in strictly ascending id order, contiguous (16 bytes each).
///
/// Zero and NaN rules: adding one term or merging another list ignores coefficients equal to
/// 0.0 (either sign); a sum that reaches 0.0 stays stored; NaN is stored like any value.
/// The raw builders (`insert`, `insert_empty`, `push_back`, `push_back_empty`) store what they
/// are given and do not check the order: their caller keeps it.
///
/// Invalidation: every operation that may add an entry (`index_mut`, `add`, `add_terms`, the
/// merges, the raw builders) and `clean` and scaling by zero invalidate iterators, spans and
/// references. Scaling by a non-zero factor and `negate` change values only.
class Neighborhood {
 public:
  using const_iterator = std::vector<OneVarTerm>::const_iterator;

  Neighborhood() = default;

  /// Adds `bias` to the entry of `id`, or inserts (id, bias) in order; ignored when `bias` is
  /// 0.0. Amortised O(1) when `id` is not below the last id, else O(log n + shifted entries).
  void add(VarId id, double bias);
  /// Adds many terms, in any id order, with the result of calling `add` on each in turn: each
  /// entry's coefficient is summed in input order, so the floats are the same.
  /// O(m + n) for m terms into n entries (a stable radix sort by id, then one merge pass).
  void add_terms(std::span<const OneVarTerm> terms);
  /// Iterators over the entries in id order.
  [[nodiscard]] const_iterator begin() const noexcept { return terms_.begin(); }
  /// Drops every entry whose coefficient is 0.0 (NaN entries stay).
  void clean();
  /// Whether there are no entries.
  [[nodiscard]] bool empty() const noexcept { return terms_.empty(); }
  [[nodiscard]] const_iterator end() const noexcept { return terms_.end(); }
  /// Binary search for `id`. O(log n).
  [[nodiscard]] SearchResult find(VarId id) const noexcept;
  /// The coefficient of `id`, `kDefaultBias` when absent. O(log n).
  [[nodiscard]] double index(VarId id) const noexcept;
  /// The coefficient of `id`, inserted in order with 0.0 when absent.
  [[nodiscard]] double& index_mut(VarId id);
  /// Raw builder: inserts (id, bias) at `position` (at most `size()`); no order check.
  void insert(std::size_t position, VarId id, double bias);
  /// Raw builder: inserts (id, 0.0) at `position` (at most `size()`); no order check.
  void insert_empty(std::size_t position, VarId id) { insert(position, id, 0.0); }
  /// Whether no coefficient differs from 0.0 (empty is zero; NaN is not).
  [[nodiscard]] bool is_zero() const noexcept;
  /// Heap bytes held.
  [[nodiscard]] std::size_t nbytes() const noexcept;
  /// Flips the sign bit of every coefficient (0.0 becomes -0.0); keeps every entry.
  void negate() noexcept;
  /// Raw builder: appends (id, bias); no order check.
  void push_back(VarId id, double bias) { terms_.push_back({id, bias}); }
  /// Raw builder: appends (id, 0.0); no order check.
  void push_back_empty(VarId id) { push_back(id, 0.0); }
  /// Reserves room for `n` entries.
  void reserve(std::size_t n) { terms_.reserve(n); }
  /// Number of entries.
  [[nodiscard]] std::size_t size() const noexcept { return terms_.size(); }
  /// The entries in id order.
  [[nodiscard]] std::span<const OneVarTerm> terms() const noexcept { return terms_; }

  /// Adds every entry of `other` whose coefficient is not 0.0, as `add` would one by one, in
  /// one merge pass: O(n + m). `other` may be this list.
  Neighborhood& operator+=(const Neighborhood& other);
  /// As `+=`; takes over `other`'s storage when this list is empty.
  Neighborhood& operator+=(Neighborhood&& other);
  /// Adds every entry of `other` negated, with the zero rule of `+=`. O(n + m).
  Neighborhood& operator-=(const Neighborhood& other);
  /// Multiplies every coefficient by `factor`; a factor equal to 0.0 (either sign) empties
  /// the list and releases its storage. NaN is not zero: every coefficient becomes NaN.
  Neighborhood& operator*=(double factor);

  /// Position by position equal entries (so a stored 0.0 differs from an absent entry).
  friend bool operator==(const Neighborhood&, const Neighborhood&) = default;

  /// Debug text: "Neighborhood([...])" with "OneVarTerm { idx: .., bias: .. }" items;
  /// `multiline` gives the indented form.
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  template <bool kNegate>
  void merge(const Neighborhood& other);

  std::vector<OneVarTerm> terms_;
};

}  // namespace zelkmodel::core
