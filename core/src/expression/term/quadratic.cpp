#include "zelkmodel/core/quadratic.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

#include "expression/debug_text.hpp"
#include "expression/term/sort_by_id_internal.hpp"

namespace zelkmodel::core {

// The small layout: a store of one row takes the room of the row.
static_assert(sizeof(Quadratic) == sizeof(TwoVarTerm));
namespace {

// Whether two rows agree entry by entry when absent entries read 0.0.
bool rows_equal(const Neighborhood& a, const Neighborhood& b) {
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() || j != b.end()) {
    if (j == b.end() || (i != a.end() && i->idx < j->idx)) {
      if ((i++)->bias != 0.0) return false;
    } else if (i == a.end() || j->idx < i->idx) {
      if ((j++)->bias != 0.0) return false;
    } else if ((i++)->bias != (j++)->bias) {
      return false;
    }
  }
  return true;
}

const Neighborhood kEmptyRow;

// Buffered terms below this count are not worth a fold of their own.
constexpr std::size_t kMinBuffer = 64;
// A merged store this many times fewer rows is added row by row instead of in a merge pass.
constexpr std::size_t kFewerRatio = 16;

}  // namespace

SearchResult Quadratic::find(VarId row) const {
  const std::span<const TwoVarTerm> rows = this->rows();
  const auto it = std::lower_bound(rows.begin(), rows.end(), row,
                                   [](const TwoVarTerm& r, VarId v) { return r.idx < v; });
  const auto pos = static_cast<std::size_t>(it - rows.begin());
  return {pos, it != rows.end() && it->idx == row};
}

const Neighborhood& Quadratic::index(VarId row) const {
  const SearchResult at = find(row);
  return at.found ? rows_.items()[at.position].neighborhood : kEmptyRow;
}

double Quadratic::index(VarId i, VarId j) const {
  return index(std::min(i, j)).index(std::max(i, j));
}

Neighborhood& Quadratic::index_mut(VarId row) {
  const std::span<TwoVarTerm> rows = rows_mut();
  if (rows.empty() || rows.back().idx < row) {
    push_back_empty(row);
    return rows_.items().back().neighborhood;
  }
  const SearchResult at = find(row);
  if (!at.found) insert_empty(at.position, row);
  return rows_.items()[at.position].neighborhood;
}

double& Quadratic::index_mut(VarId i, VarId j) {
  return index_mut(std::min(i, j)).index_mut(std::max(i, j));
}

void Quadratic::insert_empty(std::size_t position, VarId row) {
  std::vector<TwoVarTerm>& rows = rows_vector();
  assert(internal::keeps_order<TwoVarTerm>(rows, position, row));
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position), TwoVarTerm{row, {}});
}

void Quadratic::push_back_empty(VarId row) {
  assert(internal::keeps_order(rows(), num_rows(), row));
  Store::Block* block = rows_.block();
  if (block == nullptr && !rows_.is_one()) {
    rows_.set_one({row, {}});
  } else if (block != nullptr && block->pending.empty()) {
    block->items.push_back({row, {}});
  } else {
    rows_vector().push_back({row, {}});
  }
}

Neighborhood* Quadratic::stored_row(VarId row) {
  const std::span<TwoVarTerm> rows = rows_.items();
  if (rows.empty() || rows.back().idx < row) return nullptr;
  if (rows.back().idx == row) return &rows.back().neighborhood;
  const auto it = std::lower_bound(rows.begin(), rows.end(), row,
                                   [](const TwoVarTerm& r, VarId v) { return r.idx < v; });
  return it->idx == row ? &it->neighborhood : nullptr;
}

void Quadratic::add_at(VarId row, VarId column, double bias) {
  if (bias == 0.0) return;
  Store::Block* heap = rows_.block();
  if (heap == nullptr) {
    // One row, the most common store, stays inline.
    if (!rows_.is_one()) {
      rows_.set_one({row, {}});
      rows_.items().front().neighborhood.add(column, bias);
      return;
    }
    TwoVarTerm& one = rows_.one();
    if (one.idx == row) {
      one.neighborhood.add(column, bias);
      return;
    }
    heap = &rows_.heap();
  }
  Store::Block& block = *heap;
  std::vector<TwoVarTerm>& adj = block.items;
  // Rows arriving in ascending order (chains, products) append without a search.
  if (adj.empty() || adj.back().idx < row) {
    adj.push_back({row, {}});
    adj.back().neighborhood.add(column, bias);
    return;
  }
  // With nothing buffered, a stored row takes the term at once; with a buffer, the row may
  // have buffered terms that must come first, so the term joins them without a search.
  if (block.pending.empty()) {
    if (Neighborhood* mine = stored_row(row)) {
      mine->add(column, bias);
      return;
    }
  }
  block.pending.push_back({row, column, bias});
  if (block.pending.size() >= std::max(kMinBuffer, adj.size())) fold();
}

void Quadratic::fold() const {
  Store::Block& block = *rows_.block();
  std::vector<TwoVarTerm>& adj = block.items;
  std::vector<PairTerm> pending = std::exchange(block.pending, {});
  internal::stable_sort_by_id(pending, [](const PairTerm& p) { return p.row; });
  // Each row receives its terms in arrival order, as one-by-one adds would: a stored row
  // directly, a new one in `fresh`.
  std::vector<TwoVarTerm> fresh;
  std::vector<OneVarTerm> columns;
  auto mine = adj.begin();
  for (auto it = pending.begin(); it != pending.end();) {
    const VarId id = it->row;
    columns.clear();
    for (; it != pending.end() && it->row == id; ++it) columns.push_back({it->column, it->bias});
    while (mine != adj.end() && mine->idx < id) ++mine;
    Neighborhood& row = mine != adj.end() && mine->idx == id
                            ? mine->neighborhood
                            : fresh.emplace_back(TwoVarTerm{id, {}}).neighborhood;
    row.add_terms(columns);
  }
  // The new rows are absent from the stored ones: merge from the back into the grown list.
  std::size_t i = adj.size();
  std::size_t j = fresh.size();
  adj.resize(i + j);
  std::size_t w = adj.size();
  while (j > 0) {
    if (i > 0 && adj[i - 1].idx > fresh[j - 1].idx) {
      adj[--w] = std::move(adj[--i]);
    } else {
      adj[--w] = std::move(fresh[--j]);
    }
  }
}

namespace {

// Rows of `theirs` that `mine` lacks and that would receive an entry: only they force a
// rebuild of the row list. Both are sorted by row id.
std::size_t count_fresh_rows(std::span<const TwoVarTerm> mine, std::span<const TwoVarTerm> theirs) {
  std::size_t fresh = 0;
  auto at = mine.begin();
  for (const TwoVarTerm& row : theirs) {
    while (at != mine.end() && at->idx < row.idx) ++at;
    if ((at == mine.end() || at->idx != row.idx) && !row.neighborhood.is_zero()) ++fresh;
  }
  return fresh;
}

}  // namespace

template <bool kNegate>
void Quadratic::merge(const Quadratic& other) {
  const auto merge_row = [](Neighborhood& mine, const Neighborhood& theirs) {
    if constexpr (kNegate) {
      mine -= theirs;
    } else {
      mine += theirs;
    }
  };
  const std::span<const TwoVarTerm> theirs = other.rows();
  // Few rows, or everything past our last row: row by row, each row found by a search. The
  // sorted rows decide, without folding the buffer.
  const std::span<const TwoVarTerm> stored = rows_.items();
  if (stored.empty() || theirs.empty() || theirs.front().idx > stored.back().idx ||
      theirs.size() * kFewerRatio < stored.size()) {
    for (const TwoVarTerm& row : theirs) {
      // A buffered row may hold terms of this row: then the entries join the buffer.
      if (Neighborhood* mine = rows_.has_pending() ? nullptr : stored_row(row.idx)) {
        merge_row(*mine, row.neighborhood);
        continue;
      }
      for (const OneVarTerm& t : row.neighborhood) {
        add_at(row.idx, t.idx, kNegate ? -t.bias : t.bias);
      }
    }
    return;
  }
  const std::span<TwoVarTerm> mine_now = rows_mut();
  const std::size_t fresh = count_fresh_rows(mine_now, theirs);
  if (fresh == 0) {
    auto mine = mine_now.begin();
    for (const TwoVarTerm& row : theirs) {
      while (mine != mine_now.end() && mine->idx < row.idx) ++mine;
      if (mine != mine_now.end() && mine->idx == row.idx)
        merge_row(mine->neighborhood, row.neighborhood);
    }
    return;
  }
  std::vector<TwoVarTerm>& adj = rows_vector();
  std::vector<TwoVarTerm> merged;
  merged.reserve(adj.size() + fresh);
  auto mine = adj.begin();
  for (const TwoVarTerm& row : theirs) {
    while (mine != adj.end() && mine->idx < row.idx) merged.push_back(std::move(*mine++));
    if (mine != adj.end() && mine->idx == row.idx) {
      merge_row(mine->neighborhood, row.neighborhood);
      merged.push_back(std::move(*mine++));
    } else if (!row.neighborhood.is_zero()) {
      merged.push_back({row.idx, {}});
      merge_row(merged.back().neighborhood, row.neighborhood);
    }
  }
  std::move(mine, adj.end(), std::back_inserter(merged));
  adj = std::move(merged);
}

Quadratic& Quadratic::operator+=(const Quadratic& other) {
  if (&other == this) {
    for (TwoVarTerm& row : rows_mut()) row.neighborhood += row.neighborhood;
    return *this;
  }
  merge<false>(other);
  return *this;
}

Quadratic& Quadratic::operator-=(const Quadratic& other) {
  if (&other == this) {
    for (TwoVarTerm& row : rows_mut()) row.neighborhood -= row.neighborhood;
    return *this;
  }
  merge<true>(other);
  return *this;
}

Quadratic& Quadratic::operator*=(double factor) {
  if (factor == 0.0) {
    rows_.release();
    return *this;
  }
  for (TwoVarTerm& row : rows_mut()) row.neighborhood *= factor;
  return *this;
}

void Quadratic::negate() {
  for (TwoVarTerm& row : rows_mut()) row.neighborhood.negate();
}

void Quadratic::clean() {
  for (TwoVarTerm& row : rows_mut()) row.neighborhood.clean();
}

bool Quadratic::is_zero() const {
  return std::ranges::all_of(rows(), [](const TwoVarTerm& r) { return r.neighborhood.is_zero(); });
}

std::size_t Quadratic::num_terms() const {
  std::size_t n = 0;
  for (const TwoVarTerm& row : rows()) n += row.neighborhood.size();
  return n;
}

std::size_t Quadratic::nbytes() const {
  std::size_t n = rows_.block_bytes();
  for (const TwoVarTerm& row : rows()) n += row.neighborhood.nbytes();
  return n;
}

bool operator==(const Quadratic& a, const Quadratic& b) {
  const std::span<const TwoVarTerm> left = a.rows();
  const std::span<const TwoVarTerm> right = b.rows();
  auto i = left.begin();
  auto j = right.begin();
  while (i != left.end() || j != right.end()) {
    if (j == right.end() || (i != left.end() && i->idx < j->idx)) {
      if (!(i++)->neighborhood.is_zero()) return false;
    } else if (i == left.end() || j->idx < i->idx) {
      if (!(j++)->neighborhood.is_zero()) return false;
    } else if (!rows_equal((i++)->neighborhood, (j++)->neighborhood)) {
      return false;
    }
  }
  return true;
}

std::string Quadratic::debug(bool multiline) const {
  std::vector<std::string> rows;
  rows.reserve(num_rows());
  for (const TwoVarTerm& row : this->rows()) {
    rows.push_back(internal::debug_record("TwoVarTerm",
                                          {{"idx", internal::debug_integer(row.idx)},
                                           {"neighborhood", row.neighborhood.debug(multiline)}},
                                          multiline));
  }
  return internal::debug_record("Quadratic", {{"adj", internal::debug_list(rows, multiline)}},
                                multiline);
}

}  // namespace zelkmodel::core
