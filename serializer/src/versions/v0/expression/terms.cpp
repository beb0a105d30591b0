/*
 * Writes the quadratic and higher-order parts of an expression as packed wire lists and rebuilds
 * them from such lists. On the way out, cursors walk the stores in place and the sink takes each
 * list as a range. On the way in, read_field gathers the lists one tag at a time; build then
 * checks the row lengths, takes a direct or a sorting path for the pairs, adds the higher-order
 * terms and finally looks up the stored ids in the environment. The loops over input ask the poll
 * as they go and give up with an interrupted error.
 */
#include <algorithm>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <string>

#include "versions/v0/expression_terms.hpp"
#include "zelkmodel/core/polled_sort.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::serializer::internal {
namespace {

using core::HigherOrder;
using core::Neighborhood;
using core::OneVarTerm;
using core::Quadratic;
using core::TwoVarTerm;
using core::VarId;

// Rows whose coefficients are all 0.0 (empty rows included) are not written.
const TwoVarTerm* next_written(const TwoVarTerm* row, const TwoVarTerm* end) {
  while (row != end && row->neighborhood.is_zero()) ++row;
  return row;
}

enum class RowField : std::uint8_t { Id, Length };

// Yields one number per written row, so tags 6 and 9 come from the same walk and stay equal in
// length. The starting row must come from next_written, because step skips unwritten rows only
// after it.
template <RowField kField>
struct RowCursor {
  const TwoVarTerm* row = nullptr;
  const TwoVarTerm* end = nullptr;
  [[nodiscard]] bool done() const { return row == end; }
  [[nodiscard]] std::uint64_t value() const {
    if constexpr (kField == RowField::Id) {
      return row->idx;
    } else {
      return row->neighborhood.size();
    }
  }
  void step() { row = next_written(row + 1, end); }
  bool operator==(const RowCursor&) const = default;
};

// The entries of the written rows, row after row; a written row is never empty.
template <bool kBias>
struct EntryCursor {
  const TwoVarTerm* row = nullptr;
  const TwoVarTerm* end = nullptr;
  std::size_t k = 0;
  [[nodiscard]] bool done() const { return row == end; }
  [[nodiscard]] auto value() const {
    // Needs no check on k: next_written never stops at an empty row, so entry 0 exists whenever
    // done is false.
    const OneVarTerm& t = row->neighborhood.terms()[k];
    if constexpr (kBias) {
      return t.bias;
    } else {
      return t.idx;
    }
  }
  void step() {
    // With rows of 2 and 1 entries the positions (row, k) run (0,0), (0,1), (1,0) and then the end
    // with k back at 0.
    if (++k < row->neighborhood.size()) return;
    k = 0;
    row = next_written(row + 1, end);
  }
  bool operator==(const EntryCursor&) const = default;
};

// The ids of every higher-order entry, entry after entry.
struct HigherOrderIdCursor {
  // Borrowed: the store must outlive the cursor. A default-made cursor holds null here and must
  // not be asked done, which reads the store.
  const HigherOrder* store = nullptr;
  std::size_t k = 0;
  std::size_t j = 0;
  [[nodiscard]] bool done() const { return k == store->size(); }
  [[nodiscard]] VarId value() const { return store->entry(k).ids[j]; }
  void step() {
    ++j;
    settle();
  }
  // Moves past ended entries (and entries of no ids) to the next id.
  void settle() {
    // For entries of 2, 0 and 1 ids, stepping from (0,1) gives j = 2, which ends entry 0; entry 1
    // ends at once with j = 0; the cursor rests at (2,0). Past the last id it rests at k equal to
    // the size, which is what done tests.
    while (k < store->size() && j == store->entry(k).ids.size()) {
      ++k;
      j = 0;
    }
  }
  bool operator==(const HigherOrderIdCursor&) const = default;
};

template <class Sink>
void write_quadratic(Sink& sink, const Quadratic& q) {
  // Counts the unwritten rows too, so a part whose rows are all zero still gives a size above 0
  // and build makes a quadratic part for it, though an empty one.
  sink.uint32_field(5, static_cast<std::uint32_t>(q.num_rows()));
  const TwoVarTerm* end = q.adj().data() + q.adj().size();
  const TwoVarTerm* first = next_written(q.adj().data(), end);
  // Zeros inside a written row stay. Row 1 holding {2: 0.5, 3: 0.0} and row 4 holding {5: 0.0}
  // give size 2, ids [1], columns [2, 3], values [0.5, 0.0] and lengths [2].
  sink.packed_varints(6, CursorRange(RowCursor<RowField::Id>{first, end}));
  sink.packed_varints(7, CursorRange(EntryCursor<false>{first, end, 0}));
  sink.packed_doubles(8, CursorRange(EntryCursor<true>{first, end, 0}));
  sink.packed_varints(9, CursorRange(RowCursor<RowField::Length>{first, end}));
}

template <class Sink>
void write_higher_order(Sink& sink, const HigherOrder& ho) {
  sink.uint32_field(10, static_cast<std::uint32_t>(ho.size()));
  const auto entries = std::views::iota(std::size_t{0}, ho.size());
  sink.packed_doubles(
      11, entries | std::views::transform([&](std::size_t k) { return ho.entry(k).bias; }));
  HigherOrderIdCursor ids{&ho, 0, 0};
  // The first entry may hold no ids, and value would then read past its end; settling first puts
  // the cursor on a real id or at the end.
  ids.settle();
  sink.packed_varints(12, CursorRange(ids));
  // The reader cuts the flat id list back into terms with these lengths: ids {1, 2} and {3} are
  // written as [1, 2, 3] with lengths [2, 1].
  sink.packed_varints(13, entries | std::views::transform([&](std::size_t k) {
                            return static_cast<std::uint64_t>(ho.entry(k).ids.size());
                          }));
}

ZelkModelError runs_past(std::string_view lengths, std::string_view list) {
  std::string text(lengths);
  text += " runs past the end of ";
  text += list;
  return ZelkModelError(ErrorKind::Decoding, std::move(text));
}

// Rows are read up to the shorter of their two lists; each must lie within both entry lists.
Result<std::size_t> count_rows(const TermLists& m, core::CancelPoll& poll) {
  const std::size_t rows =
      std::min(m.quad_neighborhood_indices.size(), m.quad_neighborhoods_len.size());
  std::size_t pos = 0;  // never beyond either entry list
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t len = m.quad_neighborhoods_len[r];
    if (poll.cancelled(1 + len / 4)) return core::interrupted();
    // Compares with what is left instead of adding to pos, so a huge length cannot wrap round.
    // With 5 entries and pos at 3, a length of 3 is refused because only 2 remain.
    if (len > m.quad_neighborhoods.size() - pos) {
      return std::unexpected(runs_past("quad_neighborhoods_len", "quad_neighborhoods"));
    }
    if (len > m.quad_neighborhoods_values.size() - pos) {
      return std::unexpected(runs_past("quad_neighborhoods_len", "quad_neighborhoods_values"));
    }
    pos += len;
  }
  // Entries left over after the last row are no error; the later walks cover the same rows and
  // never reach them.
  return rows;
}

// Whether the rows come as the store keeps them, as the writers produce them: row ids
// ascending, each row's columns ascending and not below its row id.
Result<bool> in_store_order(const TermLists& m, std::size_t rows, core::CancelPoll& poll) {
  // The walk indexes the entry lists unchecked, so count_rows must have accepted these rows first.
  std::size_t pos = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    if (poll.cancelled(1 + m.quad_neighborhoods_len[r])) return core::interrupted();
    const VarId row = m.quad_neighborhood_indices[r];
    // An equal id counts as out of order as well: a row id given twice has to go through the pair
    // path, where its entries are merged.
    if (r > 0 && row <= m.quad_neighborhood_indices[r - 1]) return false;
    const std::size_t end = pos + m.quad_neighborhoods_len[r];
    for (std::size_t p = pos; p < end; ++p) {
      const VarId column = m.quad_neighborhoods[p];
      // A column equal to the row id is allowed. The test on p keeps a row's first column from
      // being compared with the last column of the row before.
      if (column < row || (p > pos && column <= m.quad_neighborhoods[p - 1])) return false;
    }
    pos = end;
  }
  return true;
}

// Rows in store order: appended as read, entries holding 0.0 dropped, no row left empty.
Result<Quadratic> quadratic_in_order(const TermLists& m, std::size_t rows, core::CancelPoll& poll) {
  Quadratic q;
  std::size_t pos = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t len = m.quad_neighborhoods_len[r];
    if (poll.cancelled(1 + len)) return core::interrupted();
    // Stays null until the row shows a coefficient other than 0.0, so the store gains a row only
    // when there is something to put in it.
    Neighborhood* row = nullptr;
    for (const std::size_t end = pos + len; pos < end; ++pos) {
      const double bias = m.quad_neighborhoods_values[pos];
      // NaN compares unequal to 0.0 and is therefore kept.
      if (bias == 0.0) continue;
      if (row == nullptr) {
        row = &q.index_mut(m.quad_neighborhood_indices[r]);
        row->reserve(len);
      }
      // Appending keeps the columns sorted only because in_store_order has already found them
      // strictly ascending.
      row->push_back(m.quad_neighborhoods[pos], bias);
    }
  }
  return q;
}

struct Pair {
  VarId row;
  VarId column;
  double bias;
};

// Rows in any order: each pair placed at (smaller id, larger id), stably sorted, and the
// coefficients of one pair summed in list order, as one-by-one additions would; 0.0 dropped.
Result<Quadratic> quadratic_from_pairs(const TermLists& m, std::size_t rows,
                                       core::CancelPoll& poll) {
  std::vector<Pair> pairs;
  // Enough for every pair: count_rows has shown that the rows together fit in the shorter of the
  // two entry lists.
  pairs.reserve(std::min(m.quad_neighborhoods.size(), m.quad_neighborhoods_values.size()));
  std::size_t pos = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    if (poll.cancelled(1 + m.quad_neighborhoods_len[r])) return core::interrupted();
    const VarId row = m.quad_neighborhood_indices[r];
    for (const std::size_t end = pos + m.quad_neighborhoods_len[r]; pos < end; ++pos) {
      const double bias = m.quad_neighborhoods_values[pos];
      const VarId column = m.quad_neighborhoods[pos];
      // Row 5 with column 2 and row 2 with column 5 both become (2, 5), so the two spellings of
      // one pair meet after the sort.
      if (bias != 0.0) pairs.push_back({std::min(row, column), std::max(row, column), bias});
    }
  }
  const auto key_less = [](const Pair& a, const Pair& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  };
  // Stability matters because floating-point sums depend on order: 1e16, 1, -1e16 adds up to 0,
  // but 1e16, -1e16, 1 adds up to 1.
  if (!core::polled_stable_sort(pairs.begin(), pairs.end(), key_less, poll)) {
    return core::interrupted();
  }
  Quadratic q;
  Neighborhood* row = nullptr;
  for (std::size_t i = 0; i < pairs.size();) {
    if (poll.cancelled()) return core::interrupted();
    const Pair& first = pairs[i];
    double sum = first.bias;
    std::size_t j = i + 1;
    // In sorted order, a pair not greater than the first has the same key. From (1,2,0.5),
    // (1,2,0.25), (1,3,1.0) the first group sums to 0.75 and the next starts at index 2. Only
    // zeros of the input were dropped; a sum that cancels to 0.0 is still pushed.
    for (; j < pairs.size() && !key_less(first, pairs[j]); ++j) sum += pairs[j].bias;
    // Groups arrive by ascending row id, so comparing with the last row of q is enough to tell
    // whether a new one starts. The pointer leads into q and is fetched anew for each new row.
    if (row == nullptr || q.adj().back().idx != first.row) row = &q.index_mut(first.row);
    row->push_back(first.column, sum);
    i = j;
  }
  return q;
}

Result<Quadratic> build_quadratic(const TermLists& m, core::CancelPoll& poll) {
  // Must come first: the three functions below trust its row count and the bounds it checked.
  const Result<std::size_t> rows = count_rows(m, poll);
  if (!rows) return std::unexpected(rows.error());
  const Result<bool> in_order = in_store_order(m, *rows, poll);
  // An error here means only that the poll answered stop; rows out of order are the value false
  // and lead to the sorting path.
  if (!in_order) return std::unexpected(in_order.error());
  if (*in_order) return quadratic_in_order(m, *rows, poll);
  return quadratic_from_pairs(m, *rows, poll);
}

Result<HigherOrder> build_higher_order(const TermLists& m, core::CancelPoll& poll) {
  const std::size_t terms = std::min(m.ho_lens.size(), m.ho_values.size());
  // ho_size is untrusted: the terms present bound what can be needed.
  HigherOrder ho = HigherOrder::with_capacity(std::min<std::size_t>(m.ho_size, terms));
  const std::span<const VarId> ids(m.ho_indices);
  std::size_t pos = 0;  // never beyond ho_indices
  for (std::size_t t = 0; t < terms; ++t) {
    const std::size_t len = m.ho_lens[t];
    if (poll.cancelled(1 + len)) return core::interrupted();
    // Refused before the term is added, so no term without ids gets into the store from here.
    if (len == 0) return fail(ErrorKind::Decoding, "ho_lens holds a term of no ids");
    if (len > ids.size() - pos) return std::unexpected(runs_past("ho_lens", "ho_indices"));
    ho.add(ids.subspan(pos, len), m.ho_values[t]);
    pos += len;
  }
  return ho;
}

// Every stored id must name a variable of the environment: an unknown id would later be
// taken for whichever variable receives it. The walk over all of them polls.
Status check_ids_held(const core::Expression& expr, core::CancelPoll& poll) {
  // Held for the whole walk, so all ids are judged against one state of the environment.
  const core::ArcEnv::ReadGuard env = expr.env().read();
  // Despite its name, gives success when the id is found and an error when it is not.
  const auto missing = [&](VarId id) -> Status {
    if (poll.cancelled()) return core::interrupted();
    if (env->find(id) != nullptr) return {};
    std::string text = "the environment holds no variable with id ";
    types::append_integer(text, std::uint64_t{id});
    return std::unexpected(ZelkModelError(ErrorKind::Decoding, std::move(text)));
  };
  for (const OneVarTerm& t : expr.linear_part()) {
    if (Status s = missing(t.idx); !s) return s;
  }
  if (const auto& q = expr.quadratic_part()) {
    for (const TwoVarTerm& row : q->adj()) {
      if (Status s = missing(row.idx); !s) return s;
      for (const OneVarTerm& t : row.neighborhood) {
        if (Status s = missing(t.idx); !s) return s;
      }
    }
  }
  if (const auto& ho = expr.higher_order_part()) {
    for (const HigherOrder::Entry e : ho->iter_contrib()) {
      for (const VarId id : e.ids) {
        if (Status s = missing(id); !s) return s;
      }
    }
  }
  return {};
}

}  // namespace

// An absent part writes none of its tags; its size then keeps the default 0 on reading, and build
// leaves the part absent again.
template <class Sink>
void write_terms(Sink& sink, const core::Expression& expr) {
  if (expr.quadratic_part()) write_quadratic(sink, *expr.quadratic_part());
  if (expr.higher_order_part()) write_higher_order(sink, *expr.higher_order_part());
}

// The template's body is visible only in this source file, so a further sink type needs its own
// line here to link.
template void write_terms(SizeCounter&, const core::Expression&);
template void write_terms(WireWriter&, const core::Expression&);

// Ids arrive ascending, so plain appending keeps the linear part sorted. With flags set at 0 and 2
// and values [1.5, 2.0, 0.0], only id 0 is stored. On a stop the partial result is dropped.
Result<core::Linear> dense_linear(const SparseList<bool>& active, const SparseList<double>& values,
                                  core::CancelPoll& poll) {
  core::Linear linear;
  Neighborhood& biases = linear.biases();
  if (!for_each_masked(active, values, poll,
                       [&](VarId id, double value) { biases.push_back(id, value); })) {
    return core::interrupted();
  }
  return linear;
}

std::size_t TermLists::list_bytes() const noexcept {
  // The operand of sizeof is not evaluated, so front is never called and an empty list is fine.
  const auto bytes = [](const auto& list) { return list.size() * sizeof(list.front()); };
  return bytes(quad_neighborhood_indices) + bytes(quad_neighborhoods) +
         bytes(quad_neighborhoods_values) + bytes(quad_neighborhoods_len) + bytes(ho_values) +
         bytes(ho_indices) + bytes(ho_lens);
}

// The standard makes each of these a request that the library may ignore. A list added to the
// struct belongs both here and in list_bytes.
void TermLists::shrink_to_fit() {
  quad_neighborhood_indices.shrink_to_fit();
  quad_neighborhoods.shrink_to_fit();
  quad_neighborhoods_values.shrink_to_fit();
  quad_neighborhoods_len.shrink_to_fit();
  ho_values.shrink_to_fit();
  ho_indices.shrink_to_fit();
  ho_lens.shrink_to_fit();
}

// True means that the tag is one of these fields, not that its value was read well: the outcome of
// the read is not looked at here. For false, nothing has been read and the field is left to the
// caller.
bool TermLists::read_field(WireReader& r) {
  switch (r.field()) {
    case 1:
      r.read("num_variables", num_variables);
      return true;
    case 3:
      r.read("offset", offset);
      return true;
    case 5:
      r.read("quad_size", quad_size);
      return true;
    case 6:
      r.read("quad_neighborhood_indices", quad_neighborhood_indices);
      return true;
    case 7:
      r.read("quad_neighborhoods", quad_neighborhoods);
      return true;
    case 8:
      r.read("quad_neighborhoods_values", quad_neighborhoods_values);
      return true;
    case 9:
      r.read("quad_neighborhoods_len", quad_neighborhoods_len);
      return true;
    case 10:
      r.read("ho_size", ho_size);
      return true;
    case 11:
      r.read("ho_values", ho_values);
      return true;
    case 12:
      r.read("ho_indices", ho_indices);
      return true;
    case 13:
      r.read("ho_lens", ho_lens);
      return true;
    default:
      return false;
  }
}

Result<core::Expression> TermLists::build(core::ArcEnv env, core::Linear linear,
                                          core::CancelPoll& poll) const {
  std::optional<Quadratic> quadratic;
  // The size only switches the part on. At 0 the quadratic lists are ignored whatever they hold;
  // any other value need not match the number of rows.
  if (quad_size != 0) {
    Result<Quadratic> q = build_quadratic(*this, poll);
    if (!q) return std::unexpected(std::move(q.error()));
    quadratic = std::move(*q);
  }
  std::optional<HigherOrder> higher_order;
  if (ho_size != 0) {
    Result<HigherOrder> ho = build_higher_order(*this, poll);
    if (!ho) return std::unexpected(std::move(ho.error()));
    higher_order = std::move(*ho);
  }
  core::Expression expr(std::move(env), offset, std::move(linear), std::move(quadratic),
                        std::move(higher_order));
  // Checks the finished stores, not the lists, so a quadratic id that came only with 0.0
  // coefficients was dropped before and need not exist in the environment.
  if (Status s = check_ids_held(expr, poll); !s) return std::unexpected(std::move(s.error()));
  return expr;
}

}  // namespace zelkmodel::serializer::internal
