#include "zelkmodel/core/neighborhood.hpp"

#include <algorithm>
#include <utility>

#include "expression/debug_text.hpp"
#include "expression/term/sort_by_id_internal.hpp"

namespace zelkmodel::core {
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
  const std::vector<OneVarTerm>& terms = sorted();
  const auto it = std::lower_bound(terms.begin(), terms.end(), id,
                                   [](const OneVarTerm& t, VarId v) { return t.idx < v; });
  const auto pos = static_cast<std::size_t>(it - terms.begin());
  return {pos, it != terms.end() && it->idx == id};
}

double Neighborhood::index(VarId id) const {
  const SearchResult at = find(id);
  return at.found ? terms_[at.position].bias : kDefaultBias;
}

double& Neighborhood::index_mut(VarId id) {
  std::vector<OneVarTerm>& terms = sorted_mut();
  if (terms.empty() || terms.back().idx < id) {
    terms.push_back({id, 0.0});
    return terms.back().bias;
  }
  const SearchResult at = find(id);
  if (!at.found) insert(at.position, id, 0.0);
  return terms[at.position].bias;
}

void Neighborhood::insert(std::size_t position, VarId id, double bias) {
  std::vector<OneVarTerm>& terms = sorted_mut();
  terms.insert(terms.begin() + static_cast<std::ptrdiff_t>(position), OneVarTerm{id, bias});
}

void Neighborhood::add(VarId id, double bias) {
  if (bias == 0.0) return;
  // Ids arriving in ascending order (the common way of building) append without a search.
  if (terms_.empty() || terms_.back().idx < id) {
    terms_.push_back({id, bias});
    return;
  }
  // With nothing buffered, a stored id takes the term at once; with a buffer, the id may have
  // buffered terms that must be summed first, so the term joins them without a search.
  if (pending_.empty()) {
    const auto it = std::lower_bound(terms_.begin(), terms_.end(), id,
                                     [](const OneVarTerm& t, VarId v) { return t.idx < v; });
    if (it->idx == id) {
      it->bias += bias;
      return;
    }
  }
  pending_.push_back({id, bias});
  if (pending_.size() >= std::max(kMinBuffer, terms_.size())) fold();
}

void Neighborhood::fold() const {
  std::vector<OneVarTerm> pending = std::exchange(pending_, {});
  internal::stable_sort_by_id(pending, id_of);
  merge_sorted(terms_, pending);
}

void Neighborhood::add_terms(std::span<const OneVarTerm> terms) {
  if (terms.size() * kFewerRatio < terms_.size()) {
    for (const OneVarTerm& t : terms) add(t.idx, t.bias);
    return;
  }
  std::vector<OneVarTerm> sorted;
  sorted.reserve(terms.size());
  for (const OneVarTerm& t : terms) {
    if (t.bias != 0.0) sorted.push_back(t);
  }
  // Stable, so the terms of one id keep their input order and sum as one-by-one adds would.
  internal::stable_sort_by_id(sorted, id_of);
  merge_sorted(sorted_mut(), sorted);
}

template <bool kNegate>
void Neighborhood::merge(const Neighborhood& other) {
  const auto value = [](double b) { return kNegate ? -b : b; };
  const std::vector<OneVarTerm>& theirs = other.sorted();
  // Few terms, or everything past our last id: one by one, each an append or a search.
  if (terms_.empty() || theirs.empty() || theirs.front().idx > terms_.back().idx ||
      theirs.size() * kFewerRatio < terms_.size()) {
    for (const OneVarTerm& t : theirs) add(t.idx, value(t.bias));
    return;
  }
  sorted_mut();
  // Count the ids we lack, then merge from the back into the grown buffer, so each entry
  // moves at most once and nothing is allocated when capacity suffices.
  std::size_t fresh = 0;
  {
    auto mine = terms_.cbegin();
    for (const OneVarTerm& t : theirs) {
      if (t.bias == 0.0) continue;
      while (mine != terms_.cend() && mine->idx < t.idx) ++mine;
      if (mine == terms_.cend() || mine->idx != t.idx) ++fresh;
    }
  }
  if (fresh == 0) {
    auto mine = terms_.begin();
    for (const OneVarTerm& t : theirs) {
      if (t.bias == 0.0) continue;
      while (mine->idx < t.idx) ++mine;
      mine->bias += value(t.bias);
    }
    return;
  }
  std::size_t i = terms_.size();
  std::size_t j = theirs.size();
  terms_.resize(terms_.size() + fresh);
  std::size_t w = terms_.size();
  while (j > 0) {
    const OneVarTerm& t = theirs[j - 1];
    if (t.bias == 0.0) {
      --j;
    } else if (i > 0 && terms_[i - 1].idx > t.idx) {
      terms_[--w] = terms_[--i];
    } else if (i > 0 && terms_[i - 1].idx == t.idx) {
      terms_[--w] = {t.idx, terms_[--i].bias + value(t.bias)};
      --j;
    } else {
      terms_[--w] = {t.idx, value(t.bias)};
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
  terms_ = std::move(other.sorted_mut());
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
    std::vector<OneVarTerm>().swap(terms_);
    std::vector<OneVarTerm>().swap(pending_);
    return *this;
  }
  for (OneVarTerm& t : sorted_mut()) t.bias *= factor;
  return *this;
}

void Neighborhood::negate() {
  for (OneVarTerm& t : sorted_mut()) t.bias = -t.bias;
}

void Neighborhood::clean() {
  std::erase_if(sorted_mut(), [](const OneVarTerm& t) { return t.bias == 0.0; });
}

bool Neighborhood::is_zero() const {
  return std::ranges::all_of(sorted(), [](const OneVarTerm& t) { return t.bias == 0.0; });
}

std::size_t Neighborhood::nbytes() const {
  const std::size_t folded = sorted().capacity();
  return (folded + pending_.capacity()) * sizeof(OneVarTerm);
}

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
