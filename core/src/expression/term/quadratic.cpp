#include "zelkmodel/core/quadratic.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "expression/debug_text.hpp"

namespace zelkmodel::core {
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

}  // namespace

SearchResult Quadratic::find(VarId row) const noexcept {
  const auto it = std::lower_bound(adj_.begin(), adj_.end(), row,
                                   [](const TwoVarTerm& r, VarId v) { return r.idx < v; });
  const auto pos = static_cast<std::size_t>(it - adj_.begin());
  return {pos, it != adj_.end() && it->idx == row};
}

const Neighborhood& Quadratic::index(VarId row) const noexcept {
  const SearchResult at = find(row);
  return at.found ? adj_[at.position].neighborhood : kEmptyRow;
}

double Quadratic::index(VarId i, VarId j) const noexcept {
  return index(std::min(i, j)).index(std::max(i, j));
}

Neighborhood& Quadratic::index_mut(VarId row) {
  if (adj_.empty() || adj_.back().idx < row) {
    push_back_empty(row);
    return adj_.back().neighborhood;
  }
  const SearchResult at = find(row);
  if (!at.found) insert_empty(at.position, row);
  return adj_[at.position].neighborhood;
}

double& Quadratic::index_mut(VarId i, VarId j) {
  return index_mut(std::min(i, j)).index_mut(std::max(i, j));
}

void Quadratic::insert_empty(std::size_t position, VarId row) {
  adj_.insert(adj_.begin() + static_cast<std::ptrdiff_t>(position), TwoVarTerm{row, {}});
}

void Quadratic::add(VarId i, VarId j, double bias) {
  if (bias == 0.0) return;
  index_mut(std::min(i, j)).add(std::max(i, j), bias);
}

template <bool kNegate>
void Quadratic::merge(const Quadratic& other) {
  const auto merge_row = [](Neighborhood& mine, const Neighborhood& theirs) {
    if constexpr (kNegate) {
      mine -= theirs;
    } else {
      mine += theirs;
    }
  };
  // Rows we lack and would receive an entry: only they force a rebuild of the row list.
  std::size_t fresh = 0;
  {
    auto mine = adj_.cbegin();
    for (const TwoVarTerm& row : other.adj_) {
      while (mine != adj_.cend() && mine->idx < row.idx) ++mine;
      if ((mine == adj_.cend() || mine->idx != row.idx) && !row.neighborhood.is_zero()) ++fresh;
    }
  }
  if (fresh == 0) {
    auto mine = adj_.begin();
    for (const TwoVarTerm& row : other.adj_) {
      while (mine != adj_.end() && mine->idx < row.idx) ++mine;
      if (mine != adj_.end() && mine->idx == row.idx)
        merge_row(mine->neighborhood, row.neighborhood);
    }
    return;
  }
  std::vector<TwoVarTerm> merged;
  merged.reserve(adj_.size() + fresh);
  auto mine = adj_.begin();
  for (const TwoVarTerm& row : other.adj_) {
    while (mine != adj_.end() && mine->idx < row.idx) merged.push_back(std::move(*mine++));
    if (mine != adj_.end() && mine->idx == row.idx) {
      merge_row(mine->neighborhood, row.neighborhood);
      merged.push_back(std::move(*mine++));
    } else if (!row.neighborhood.is_zero()) {
      merged.push_back({row.idx, {}});
      merge_row(merged.back().neighborhood, row.neighborhood);
    }
  }
  std::move(mine, adj_.end(), std::back_inserter(merged));
  adj_ = std::move(merged);
}

Quadratic& Quadratic::operator+=(const Quadratic& other) {
  if (&other == this) {
    for (TwoVarTerm& row : adj_) row.neighborhood += row.neighborhood;
    return *this;
  }
  merge<false>(other);
  return *this;
}

Quadratic& Quadratic::operator-=(const Quadratic& other) {
  if (&other == this) {
    for (TwoVarTerm& row : adj_) row.neighborhood -= row.neighborhood;
    return *this;
  }
  merge<true>(other);
  return *this;
}

Quadratic& Quadratic::operator*=(double factor) {
  if (factor == 0.0) {
    std::vector<TwoVarTerm>().swap(adj_);
    return *this;
  }
  for (TwoVarTerm& row : adj_) row.neighborhood *= factor;
  return *this;
}

void Quadratic::negate() noexcept {
  for (TwoVarTerm& row : adj_) row.neighborhood.negate();
}

void Quadratic::clean() {
  for (TwoVarTerm& row : adj_) row.neighborhood.clean();
}

bool Quadratic::is_zero() const noexcept {
  return std::ranges::all_of(adj_, [](const TwoVarTerm& r) { return r.neighborhood.is_zero(); });
}

std::size_t Quadratic::num_terms() const noexcept {
  std::size_t n = 0;
  for (const TwoVarTerm& row : adj_) n += row.neighborhood.size();
  return n;
}

std::size_t Quadratic::nbytes() const noexcept {
  std::size_t n = adj_.capacity() * sizeof(TwoVarTerm);
  for (const TwoVarTerm& row : adj_) n += row.neighborhood.nbytes();
  return n;
}

bool operator==(const Quadratic& a, const Quadratic& b) {
  auto i = a.adj_.begin();
  auto j = b.adj_.begin();
  while (i != a.adj_.end() || j != b.adj_.end()) {
    if (j == b.adj_.end() || (i != a.adj_.end() && i->idx < j->idx)) {
      if (!(i++)->neighborhood.is_zero()) return false;
    } else if (i == a.adj_.end() || j->idx < i->idx) {
      if (!(j++)->neighborhood.is_zero()) return false;
    } else if (!rows_equal((i++)->neighborhood, (j++)->neighborhood)) {
      return false;
    }
  }
  return true;
}

std::string Quadratic::debug(bool multiline) const {
  std::vector<std::string> rows;
  rows.reserve(adj_.size());
  for (const TwoVarTerm& row : adj_) {
    rows.push_back(internal::debug_record("TwoVarTerm",
                                          {{"idx", internal::debug_integer(row.idx)},
                                           {"neighborhood", row.neighborhood.debug(multiline)}},
                                          multiline));
  }
  return internal::debug_record("Quadratic", {{"adj", internal::debug_list(rows, multiline)}},
                                multiline);
}

}  // namespace zelkmodel::core
