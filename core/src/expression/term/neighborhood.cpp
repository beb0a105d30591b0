#include "zelkmodel/core/neighborhood.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "expression/debug_text.hpp"

namespace zelkmodel::core {
namespace {

bool id_less(const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; }

// Stable sort by id: least-significant-digit radix sort over 11-bit digits, skipping the
// digits above the largest id, so O(n) for any input (at most three passes).
void stable_sort_by_id(std::vector<OneVarTerm>& terms) {
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  if (terms.size() < 256) {
    std::ranges::stable_sort(terms, id_less);
    return;
  }
  VarId max_id = 0;
  for (const OneVarTerm& t : terms) max_id = std::max(max_id, t.idx);
  std::vector<OneVarTerm> scratch(terms.size());
  for (unsigned shift = 0; shift < 32 && (max_id >> shift) != 0; shift += kDigitBits) {
    std::array<std::size_t, kBuckets> start{};
    for (const OneVarTerm& t : terms) ++start[(t.idx >> shift) & (kBuckets - 1)];
    std::size_t sum = 0;
    for (std::size_t& s : start) sum += std::exchange(s, sum);
    for (const OneVarTerm& t : terms) scratch[start[(t.idx >> shift) & (kBuckets - 1)]++] = t;
    terms.swap(scratch);
  }
}

}  // namespace

SearchResult Neighborhood::find(VarId id) const noexcept {
  const auto it = std::lower_bound(terms_.begin(), terms_.end(), id,
                                   [](const OneVarTerm& t, VarId v) { return t.idx < v; });
  const auto pos = static_cast<std::size_t>(it - terms_.begin());
  return {pos, it != terms_.end() && it->idx == id};
}

double Neighborhood::index(VarId id) const noexcept {
  const SearchResult at = find(id);
  return at.found ? terms_[at.position].bias : kDefaultBias;
}

double& Neighborhood::index_mut(VarId id) {
  if (terms_.empty() || terms_.back().idx < id) {
    terms_.push_back({id, 0.0});
    return terms_.back().bias;
  }
  const SearchResult at = find(id);
  if (!at.found) insert(at.position, id, 0.0);
  return terms_[at.position].bias;
}

void Neighborhood::insert(std::size_t position, VarId id, double bias) {
  terms_.insert(terms_.begin() + static_cast<std::ptrdiff_t>(position), OneVarTerm{id, bias});
}

void Neighborhood::add(VarId id, double bias) {
  if (bias == 0.0) return;
  // Ids arriving in ascending order (the common way of building) append without a search.
  if (terms_.empty() || terms_.back().idx < id) {
    terms_.push_back({id, bias});
    return;
  }
  const SearchResult at = find(id);
  if (at.found) {
    terms_[at.position].bias += bias;
  } else {
    insert(at.position, id, bias);
  }
}

void Neighborhood::add_terms(std::span<const OneVarTerm> terms) {
  std::vector<OneVarTerm> sorted;
  sorted.reserve(terms.size());
  for (const OneVarTerm& t : terms) {
    if (t.bias != 0.0) sorted.push_back(t);
  }
  // Stable, so the terms of one id keep their input order and sum as one-by-one adds would.
  if (!std::ranges::is_sorted(sorted, id_less)) stable_sort_by_id(sorted);

  std::vector<OneVarTerm> out;
  out.reserve(terms_.size() + sorted.size());
  auto mine = terms_.begin();
  for (auto it = sorted.begin(); it != sorted.end();) {
    const VarId id = it->idx;
    while (mine != terms_.end() && mine->idx < id) out.push_back(*mine++);
    double sum;
    if (mine != terms_.end() && mine->idx == id) {
      sum = (mine++)->bias;
    } else {
      sum = (it++)->bias;
    }
    for (; it != sorted.end() && it->idx == id; ++it) sum += it->bias;
    out.push_back({id, sum});
  }
  out.insert(out.end(), mine, terms_.end());
  terms_ = std::move(out);
}

template <bool kNegate>
void Neighborhood::merge(const Neighborhood& other) {
  const auto value = [](double b) { return kNegate ? -b : b; };
  const std::vector<OneVarTerm>& theirs = other.terms_;
  // Fast path: everything new lies past our last id.
  if (terms_.empty() || (!theirs.empty() && theirs.front().idx > terms_.back().idx)) {
    for (const OneVarTerm& t : theirs) {
      if (t.bias != 0.0) terms_.push_back({t.idx, value(t.bias)});
    }
    return;
  }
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
    for (OneVarTerm& t : terms_) t.bias += t.bias;
    return *this;
  }
  merge<false>(other);
  return *this;
}

Neighborhood& Neighborhood::operator+=(Neighborhood&& other) {
  if (!terms_.empty() || &other == this) return *this += static_cast<const Neighborhood&>(other);
  terms_ = std::move(other.terms_);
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
    return *this;
  }
  for (OneVarTerm& t : terms_) t.bias *= factor;
  return *this;
}

void Neighborhood::negate() noexcept {
  for (OneVarTerm& t : terms_) t.bias = -t.bias;
}

void Neighborhood::clean() {
  std::erase_if(terms_, [](const OneVarTerm& t) { return t.bias == 0.0; });
}

bool Neighborhood::is_zero() const noexcept {
  return std::ranges::all_of(terms_, [](const OneVarTerm& t) { return t.bias == 0.0; });
}

std::size_t Neighborhood::nbytes() const noexcept { return terms_.capacity() * sizeof(OneVarTerm); }

std::string Neighborhood::debug(bool multiline) const {
  std::vector<std::string> items;
  items.reserve(terms_.size());
  for (const OneVarTerm& t : terms_) {
    items.push_back(internal::debug_record(
        "OneVarTerm",
        {{"idx", internal::debug_integer(t.idx)}, {"bias", internal::debug_number(t.bias)}},
        multiline));
  }
  return internal::debug_tuple("Neighborhood", internal::debug_list(items, multiline), multiline);
}

}  // namespace zelkmodel::core
