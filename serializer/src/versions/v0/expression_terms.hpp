// expression_terms.hpp: what both versions of the expression message share: the scalar
// fields, the quadratic lists (tags 5 to 9) and the higher-order lists (tags 10 to 13),
// written straight from an expression's stores and rebuilt into one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include "utils/sparse_list.hpp"
#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/linear.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::internal {

/// A forward range made by stepping a copyable cursor, so that a list is written from a
/// store without being built first. `Cursor` provides `bool done() const`, `value() const`,
/// `void step()` and `==` (equal positions).
template <class Cursor>
class CursorRange {
 public:
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using value_type = decltype(std::declval<const Cursor&>().value());
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(Cursor cursor) : cursor_(cursor) {}
    value_type operator*() const { return cursor_.value(); }
    iterator& operator++() {
      cursor_.step();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      cursor_.step();
      return old;
    }
    friend bool operator==(const iterator&, const iterator&) = default;
    friend bool operator==(const iterator& it, std::default_sentinel_t) {
      return it.cursor_.done();
    }

   private:
    Cursor cursor_{};
  };

  explicit CursorRange(Cursor first) : first_(first) {}
  [[nodiscard]] iterator begin() const { return iterator(first_); }
  [[nodiscard]] std::default_sentinel_t end() const noexcept { return {}; }

 private:
  Cursor first_;
};

/// Writes tags 5 to 13 of `expr`: `quad_size` (every row counted), the rows that hold a
/// coefficient other than 0.0 (NaN counts), `ho_size` and every higher-order entry in store
/// order, zeros included. Instantiated for `SizeCounter` and `WireWriter`.
template <class Sink>
void write_terms(Sink& sink, const core::Expression& expr);

/// Calls `append(id, value)` for each entry of the linear part of a dense list masked by
/// `active`, in id order: position i below both lengths and below 2^32 holds id i when its
/// flag is true and its value is not 0.0. One walk over the values kept, one unit of `poll`
/// each, so O(values kept × log flags kept) at most, not O(length); false, having stopped,
/// when it answers stop.
template <class Append>
[[nodiscard]] bool for_each_masked(const SparseList<bool>& active, const SparseList<double>& values,
                                   core::CancelPoll& poll, Append&& append) {
  // Ids are 32-bit: positions past them cannot be variables.
  const std::uint64_t n = std::min(
      {active.size(), values.size(), std::uint64_t{std::numeric_limits<core::VarId>::max()} + 1});
  const std::span<const std::uint64_t> kept = values.positions();
  std::size_t hint = 0;
  for (std::size_t from = 0; from < kept.size(); from += core::kCancelPollSteps) {
    if (poll.cancelled(core::kCancelPollSteps)) return false;
    const std::size_t to = std::min(kept.size(), from + core::kCancelPollSteps);
    for (std::size_t j = from; j < to; ++j) {
      const std::uint64_t at = kept[j];
      if (at >= n) return true;
      if (active.test(at, hint)) append(static_cast<core::VarId>(at), values.values()[j]);
    }
  }
  return true;
}

/// The linear part of a dense list masked by `active` (`for_each_masked`); fails with
/// `Interrupted` when `poll` answers stop.
[[nodiscard]] Result<core::Linear> dense_linear(const SparseList<bool>& active,
                                                const SparseList<double>& values,
                                                core::CancelPoll& poll);

/// Fields 1, 3 and 5 to 13 as read. Lists may disagree in length: rows are read up to the
/// shorter of `quad_neighborhood_indices` and `quad_neighborhoods_len`, terms up to the
/// shorter of `ho_lens` and `ho_values`; `num_variables` is never used.
struct TermLists {
  std::uint32_t num_variables = 0;
  double offset = 0.0;
  std::uint32_t quad_size = 0;
  std::vector<std::uint32_t> quad_neighborhood_indices;
  std::vector<std::uint32_t> quad_neighborhoods;
  std::vector<double> quad_neighborhoods_values;
  std::vector<std::uint32_t> quad_neighborhoods_len;
  std::uint32_t ho_size = 0;
  std::vector<double> ho_values;
  std::vector<std::uint32_t> ho_indices;
  std::vector<std::uint32_t> ho_lens;

  /// Reads the reader's current field when its tag is 1, 3 or 5 to 13; false otherwise.
  bool read_field(WireReader& reader);
  /// The bytes of its lists' elements: the memory they take beyond the object once shrunk.
  [[nodiscard]] std::size_t list_bytes() const noexcept;
  /// Gives back the room its lists hold beyond their elements.
  void shrink_to_fit();

  /// The expression over `env` with `offset`, `linear` and, when their sizes are not 0, the
  /// quadratic and higher-order parts the lists describe (the coefficients of a pair, its ids
  /// in either order and in any rows, summed in list order as one-by-one additions would,
  /// 0.0 coefficients skipped; higher-order terms added in list order, zeros stored). Fails
  /// with `Decoding` when a row or term runs past its lists, a term has no ids, or a stored
  /// id names no variable of `env` (read under its read lock); with `Interrupted` when
  /// `poll` (about one unit per entry) answers stop. O(n log n) for unsorted pairs, else O(n).
  [[nodiscard]] Result<core::Expression> build(core::ArcEnv env, core::Linear linear,
                                               core::CancelPoll& poll) const;
};

}  // namespace zelkmodel::serializer::internal
