#include "zelkmodel/core/neighborhood.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

#include "expression/debug_text.hpp"
#include "expression/term/sort_by_id_internal.hpp"

namespace zelkmodel::core {

// The small layout: a list of one entry takes the room of the entry.
static_assert(sizeof(Neighborhood) == sizeof(OneVarTerm));

namespace {

// Buffered terms below this count are not worth a fold of their own.
constexpr std::size_t kMinBuffer = 64;
// A merged list this many times shorter is added term by term instead of in a merge pass.
constexpr std::size_t kFewerRatio = 16;

constexpr auto id_of = [](const OneVarTerm& t) { return t.idx; };

// Adds `sorted` (stably sorted by id, no 0.0) into the sorted `terms`, each id's terms summed
// in their order after its stored coefficient, in one merge pass.
void merge_sorted(std::vector<OneVarTerm>& terms, std::span<const OneVarTerm> sorted) {
  std::vector<OneVarTerm> out;
  out.reserve(terms.size() + sorted.size());
  auto mine = terms.begin();
  for (auto it = sorted.begin(); it != sorted.end();) {
    const VarId id = it->idx;
    while (mine != terms.end() && mine->idx < id) out.push_back(*mine++);
    double sum;
    if (mine != terms.end() && mine->idx == id) {
      sum = (mine++)->bias;
    } else {
      sum = (it++)->bias;
    }
    for (; it != sorted.end() && it->idx == id; ++it) sum += it->bias;
    out.push_back({id, sum});
  }
  out.insert(out.end(), mine, terms.end());
  terms = std::move(out);
}

}  // namespace

SearchResult Neighborhood::find(VarId id) const {
  const std::span<const OneVarTerm> terms = sorted();
  const auto it = std::lower_bound(terms.begin(), terms.end(), id,
                                   [](const OneVarTerm& t, VarId v) { return t.idx < v; });
  const auto pos = static_cast<std::size_t>(it - terms.begin());
  return {pos, it != terms.end() && it->idx == id};
}

double Neighborhood::index(VarId id) const {
  const SearchResult at = find(id);
  return at.found ? store_.items()[at.position].bias : kDefaultBias;
}

double& Neighborhood::index_mut(VarId id) {
  if (store_.empty() && store_.block() == nullptr) {
    store_.set_one({id, 0.0});
    return store_.items().front().bias;
  }
  const SearchResult at = find(id);
  if (!at.found) insert(at.position, id, 0.0);
  return store_.items()[at.position].bias;
}

void Neighborhood::insert(std::size_t position, VarId id, double bias) {
  std::vector<OneVarTerm>& terms = sorted_vector();
  assert(internal::keeps_order<OneVarTerm>(terms, position, id));
  terms.insert(terms.begin() + static_cast<std::ptrdiff_t>(position), OneVarTerm{id, bias});
}

void Neighborhood::push_back_other(VarId id, double bias) {
  assert(internal::keeps_order(sorted(), size(), id));
  if (store_.block() == nullptr && !store_.is_one()) {
    store_.set_one({id, bias});
  } else {
    sorted_vector().push_back({id, bias});
  }
}

void Neighborhood::add_other(VarId id, double bias) {
  if (bias == 0.0) return;
  Store::Block* block = store_.block();
  if (block == nullptr) {
    // One term, the most common store, stays inline.
    if (!store_.is_one()) {
      store_.set_one({id, bias});
      return;
    }
    OneVarTerm& one = store_.one();
    if (one.idx == id) {
      one.bias += bias;
      return;
    }
    block = &store_.heap();
  }
  std::vector<OneVarTerm>& terms = block->items;
  std::vector<OneVarTerm>& pending = block->pending;
  // Ids arriving in ascending order (the common way of building) append without a search.
  if (terms.empty() || terms.back().idx < id) {
    terms.push_back({id, bias});
    return;
  }
  // With nothing buffered, a stored id takes the term at once; with a buffer, the id may have
  // buffered terms that must be summed first, so the term joins them without a search.
  if (pending.empty()) {
    const auto it = std::lower_bound(terms.begin(), terms.end(), id,
                                     [](const OneVarTerm& t, VarId v) { return t.idx < v; });
    if (it->idx == id) {
      it->bias += bias;
      return;
    }
  }
  pending.push_back({id, bias});
  if (pending.size() >= std::max(kMinBuffer, terms.size())) fold();
}

void Neighborhood::fold() const {
  Store::Block& block = *store_.block();
  std::vector<OneVarTerm> pending = std::exchange(block.pending, {});
  internal::stable_sort_by_id(pending, id_of);
  merge_sorted(block.items, pending);
}

bool Neighborhood::add_few(std::span<const OneVarTerm> terms) {
  if (terms.size() * kFewerRatio >= store_.items().size() && terms.size() > 1) return false;
  for (const OneVarTerm& t : terms) add(t.idx, t.bias);
  return true;
}

void Neighborhood::add_terms(std::span<const OneVarTerm> terms) {
  if (add_few(terms)) return;
  std::vector<OneVarTerm> nonzero;
  nonzero.reserve(terms.size());
  for (const OneVarTerm& t : terms) {
    if (t.bias != 0.0) nonzero.push_back(t);
  }
  add_nonzero(std::move(nonzero));
}

void Neighborhood::add_terms(std::vector<OneVarTerm>&& terms) {
  if (add_few(terms)) return;
  std::erase_if(terms, [](const OneVarTerm& t) { return t.bias == 0.0; });
  add_nonzero(std::move(terms));
}

void Neighborhood::add_nonzero(std::vector<OneVarTerm>&& sorted) {
  if (sorted.empty()) return;
  std::vector<OneVarTerm>& mine = sorted_vector();
  // Ids ascending past our last one (a sum built in id order): each term is an append, and
  // into an empty list the terms' own buffer serves, so a long sum is not copied again.
  if ((mine.empty() || mine.back().idx < sorted.front().idx) &&
      std::ranges::adjacent_find(sorted, [](const OneVarTerm& a, const OneVarTerm& b) {
        return a.idx >= b.idx;
      }) == sorted.end()) {
    if (mine.empty()) {
      mine = std::move(sorted);
    } else {
      mine.insert(mine.end(), sorted.begin(), sorted.end());
    }
    return;
  }
  // Stable, so the terms of one id keep their input order and sum as one-by-one adds would.
  internal::stable_sort_by_id(sorted, id_of);
  merge_sorted(mine, sorted);
}

template <bool kNegate>
void Neighborhood::merge(const Neighborhood& other) {
  const auto value = [](double b) { return kNegate ? -b : b; };
  const std::span<const OneVarTerm> theirs = other.sorted();
  // Few terms, or everything past our last id: one by one, each an append or a search. The
  // sorted entries decide, without folding the buffer.
  const std::span<const OneVarTerm> stored = store_.items();
  if (stored.empty() || theirs.empty() || theirs.front().idx > stored.back().idx ||
      theirs.size() * kFewerRatio < stored.size()) {
    for (const OneVarTerm& t : theirs) add(t.idx, value(t.bias));
    return;
  }
  const std::span<OneVarTerm> mine_now = sorted_mut();
  // Count the ids we lack, then merge from the back into the grown buffer, so each entry
  // moves at most once and nothing is allocated when capacity suffices.
  std::size_t fresh = 0;
  {
    auto mine = mine_now.begin();
    for (const OneVarTerm& t : theirs) {
      if (t.bias == 0.0) continue;
      while (mine != mine_now.end() && mine->idx < t.idx) ++mine;
      if (mine == mine_now.end() || mine->idx != t.idx) ++fresh;
    }
  }
  if (fresh == 0) {
    auto mine = mine_now.begin();
    for (const OneVarTerm& t : theirs) {
      if (t.bias == 0.0) continue;
      while (mine->idx < t.idx) ++mine;
      mine->bias += value(t.bias);
    }
    return;
  }
  std::vector<OneVarTerm>& terms = sorted_vector();
  std::size_t i = terms.size();
  std::size_t j = theirs.size();
  terms.resize(terms.size() + fresh);
  std::size_t w = terms.size();
  while (j > 0) {
    const OneVarTerm& t = theirs[j - 1];
    if (t.bias == 0.0) {
      --j;
    } else if (i > 0 && terms[i - 1].idx > t.idx) {
      terms[--w] = terms[--i];
    } else if (i > 0 && terms[i - 1].idx == t.idx) {
      terms[--w] = {t.idx, terms[--i].bias + value(t.bias)};
      --j;
    } else {
      terms[--w] = {t.idx, value(t.bias)};
      --j;
    }
  }
}

Neighborhood& Neighborhood::operator+=(const Neighborhood& other) {
  if (&other == this) {
    // Every stored coefficient c becomes c + c (zeros included: 0.0 + 0.0 is 0.0 and
    // -0.0 + -0.0 is -0.0, exactly what skipping them leaves).
    for (OneVarTerm& t : sorted_mut()) t.bias += t.bias;
    return *this;
  }
  merge<false>(other);
  return *this;
}

Neighborhood& Neighborhood::operator+=(Neighborhood&& other) {
  if (!empty() || &other == this) return *this += static_cast<const Neighborhood&>(other);
  other.sorted();
  store_ = std::move(other.store_);
  clean();
  return *this;
}

Neighborhood& Neighborhood::operator-=(const Neighborhood& other) {
  if (&other == this) {
    const Neighborhood copy = other;
    merge<true>(copy);
    return *this;
  }
  merge<true>(other);
  return *this;
}

Neighborhood& Neighborhood::operator*=(double factor) {
  if (factor == 0.0) {
    store_.release();
    return *this;
  }
  for (OneVarTerm& t : sorted_mut()) t.bias *= factor;
  return *this;
}

void Neighborhood::negate() {
  for (OneVarTerm& t : sorted_mut()) t.bias = -t.bias;
}

void Neighborhood::clean() {
  const auto zero = [](const OneVarTerm& t) { return t.bias == 0.0; };
  if (store_.is_one()) {
    if (zero(store_.one())) store_.release();
    return;
  }
  if (store_.block() != nullptr) std::erase_if(sorted_vector(), zero);
}

bool Neighborhood::is_zero() const {
  return std::ranges::all_of(sorted(), [](const OneVarTerm& t) { return t.bias == 0.0; });
}

std::size_t Neighborhood::nbytes() const { return store_.block_bytes(); }

std::string Neighborhood::debug(bool multiline) const {
  std::vector<std::string> items;
  items.reserve(size());
  for (const OneVarTerm& t : sorted()) {
    items.push_back(internal::debug_record(
        "OneVarTerm",
        {{"idx", internal::debug_integer(t.idx)}, {"bias", internal::debug_number(t.bias)}},
        multiline));
  }
  return internal::debug_tuple("Neighborhood", internal::debug_list(items, multiline), multiline);
}

}  // namespace zelkmodel::core
