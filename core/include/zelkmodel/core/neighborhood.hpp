// neighborhood.hpp: an id-sorted list of (variable id, coefficient) entries, the storage of the
// linear terms of an expression and of each row of its quadratic terms.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "zelkmodel/core/default_bias.hpp"
#include "zelkmodel/core/internal/one_or_many.hpp"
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

/// Entries in strictly ascending id order, contiguous (16 bytes each). One entry is held
/// inline, so a list of at most one entry allocates nothing.
///
/// Zero and NaN rules: adding one term or merging another list ignores coefficients equal to
/// 0.0 (either sign); a sum that reaches 0.0 stays stored; NaN is stored like any value.
/// The raw builders (`insert`, `insert_empty`, `push_back`, `push_back_empty`) store what they
/// are given: their caller keeps the order, which only debug builds check (an assertion).
///
/// Additions in any id order cost amortised O(log n): a term whose id is not above the last
/// id waits in a buffer when its id is not stored or the buffer already holds terms; every
/// other operation, reads included, first folds the buffer into the sorted entries. The result is
/// always that of adding the terms one by one into the sorted list: the same entries, the same
/// order and, since each id's additions are summed in arrival order, the same floats.
///
/// Invalidation: every operation that may add an entry (`index_mut`, `add`, `add_terms`, the
/// merges, the raw builders) and `clean` and scaling by zero invalidate iterators, spans and
/// references, also when a later read is what stores the added entries. Scaling by a non-zero
/// factor and `negate` change values only.
///
/// NOTE: reads fold the buffer, so a const list may change its storage; like every read of
/// the stores, they must not run concurrently with another use of the same list.
class Neighborhood {
  using Store = internal::OneOrMany<OneVarTerm, OneVarTerm>;

 public:
  using const_iterator = const OneVarTerm*;

  Neighborhood() = default;

  /// Adds `bias` to the entry of `id`, or inserts (id, bias) in order; ignored when `bias` is
  /// 0.0. Amortised O(1) when `id` is above the last id, else amortised O(log n).
  void add(VarId id, double bias) {
    // Ids arriving in ascending order (the common way of building) append without a search.
    if (Store::Block* b = store_.block();
        b != nullptr && bias != 0.0 && (b->items.empty() || b->items.back().idx < id)) {
      b->items.push_back({id, bias});
      return;
    }
    add_other(id, bias);
  }
  /// Adds many terms, in any id order, with the result of calling `add` on each in turn: each
  /// entry's coefficient is summed in input order, so the floats are the same.
  /// O(m + n) for m terms into n entries (a stable radix sort by id, then one merge pass);
  /// a much shorter input goes term by term, as `add`.
  void add_terms(std::span<const OneVarTerm> terms);
  /// As above, the terms' buffer reused (and left in an unspecified state): a long list saves
  /// its copy.
  void add_terms(std::vector<OneVarTerm>&& terms);
  /// Iterators over the entries in id order.
  [[nodiscard]] const_iterator begin() const { return sorted().data(); }
  /// Drops every entry whose coefficient is 0.0 (NaN entries stay).
  void clean();
  /// Whether there are no entries. (Buffered terms imply sorted ones, so no fold is needed.)
  [[nodiscard]] bool empty() const noexcept { return store_.empty(); }
  [[nodiscard]] const_iterator end() const {
    const std::span<const OneVarTerm> terms = sorted();
    return terms.data() + terms.size();
  }
  /// Binary search for `id`. O(log n).
  [[nodiscard]] SearchResult find(VarId id) const;
  /// The coefficient of `id`, `kDefaultBias` when absent. O(log n).
  [[nodiscard]] double index(VarId id) const;
  /// The coefficient of `id`, inserted in order with 0.0 when absent.
  [[nodiscard]] double& index_mut(VarId id);
  /// Raw builder: inserts (id, bias) at `position` (at most `size()`), where `id` keeps the
  /// ids strictly ascending (asserted in debug builds).
  void insert(std::size_t position, VarId id, double bias);
  /// Raw builder: inserts (id, 0.0) at `position`; as `insert`.
  void insert_empty(std::size_t position, VarId id) { insert(position, id, 0.0); }
  /// Whether no coefficient differs from 0.0 (empty is zero; NaN is not).
  [[nodiscard]] bool is_zero() const;
  /// Heap bytes held.
  [[nodiscard]] std::size_t nbytes() const;
  /// Flips the sign bit of every coefficient (0.0 becomes -0.0); keeps every entry.
  void negate();
  /// Raw builder: appends (id, bias), `id` above the last id (asserted in debug builds).
  void push_back(VarId id, double bias) {
    // Rows built whole (products, decoders) append here: kept inline in the caller.
    if (Store::Block* b = store_.block(); b != nullptr && b->pending.empty()) {
      assert(internal::keeps_order<OneVarTerm>(b->items, b->items.size(), id));
      b->items.push_back({id, bias});
      return;
    }
    push_back_other(id, bias);
  }
  /// Raw builder: appends (id, 0.0); as `push_back`.
  void push_back_empty(VarId id) { push_back(id, 0.0); }
  /// Reserves room for `n` entries.
  void reserve(std::size_t n) {
    if (n > 1) store_.heap().items.reserve(n);
  }
  /// Number of entries.
  [[nodiscard]] std::size_t size() const { return sorted().size(); }
  /// The entries in id order.
  [[nodiscard]] std::span<const OneVarTerm> terms() const { return sorted(); }

  /// Adds every entry of `other` whose coefficient is not 0.0, as `add` would one by one:
  /// O(m log n) for a much shorter `other`, else one merge pass, O(n + m). `other` may be
  /// this list.
  Neighborhood& operator+=(const Neighborhood& other);
  /// As `+=`; takes over `other`'s storage when this list is empty.
  Neighborhood& operator+=(Neighborhood&& other);
  /// Adds every entry of `other` negated, with the zero rule and cost of `+=`.
  Neighborhood& operator-=(const Neighborhood& other);
  /// Multiplies every coefficient by `factor`; a factor equal to 0.0 (either sign) empties
  /// the list and releases its storage. NaN is not zero: every coefficient becomes NaN.
  Neighborhood& operator*=(double factor);

  /// Position by position equal entries (so a stored 0.0 differs from an absent entry).
  friend bool operator==(const Neighborhood& a, const Neighborhood& b) {
    return std::ranges::equal(a.sorted(), b.sorted());
  }

  /// Debug text: "Neighborhood([...])" with "OneVarTerm { idx: .., bias: .. }" items;
  /// `multiline` gives the indented form.
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  template <bool kNegate>
  void merge(const Neighborhood& other);
  // `add` of a term that is not an append to the heap block.
  void add_other(VarId id, double bias);
  // `add_terms` of a list short beside ours, term by term; false, adding nothing, otherwise.
  bool add_few(std::span<const OneVarTerm> terms);
  // `add_terms` of terms none of which is 0.0, their buffer reused.
  void add_nonzero(std::vector<OneVarTerm>&& sorted);
  // `push_back` on an empty, inline or buffering list.
  void push_back_other(VarId id, double bias);

  // The entries with the buffer folded in; as a vector, moved to the heap block if inline.
  std::span<const OneVarTerm> sorted() const {
    return store_.folded([this] { fold(); });
  }
  std::span<OneVarTerm> sorted_mut() {
    return store_.folded([this] { fold(); });
  }
  std::vector<OneVarTerm>& sorted_vector() {
    return store_.folded_heap([this] { fold(); });
  }
  void fold() const;

  // The sorted entries, and the buffered additions in arrival order (none 0.0), the latter
  // only in the heap block. An addition goes to the buffer when its id is not above the last
  // sorted id and either the buffer is not empty or the id is not stored; until the next
  // fold, the sorted entries gain ids only by appending above the last id. So each id's
  // additions since its last in-place change are all in the buffer, in order, and the fold
  // adds them after its stored coefficient. Both change under const reads (the fold).
  mutable Store store_;
};

}  // namespace zelkmodel::core
