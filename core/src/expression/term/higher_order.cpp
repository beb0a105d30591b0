/*
 * Stores the coefficients of terms over several variables and finds them through an
 * open-addressing hash table. The ids of the entries lie end to end in `ids_`, `ends_` records
 * where each entry's ids stop, and `slots_` leads from a hash to an entry number. Callers' ids are
 * sorted, and text keys parsed, before they reach find_sorted or index_mut_sorted, so the order in
 * which a caller lists ids does not matter. Entries are not erased singly: clean builds a new
 * store.
 */
#include "zelkmodel/core/higher_order.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <optional>

#include "expression/debug_text.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

// The low 32 bits of a slot hold the entry number plus one, the high 32 bits the upper half of the
// hash. Because of the plus one, a used slot is not 0, which marks an empty one.
constexpr std::uint64_t kEntryMask = 0xFFFF'FFFFull;
constexpr std::size_t kMinSlots = 16;
constexpr std::size_t kMaxReserve = std::size_t{1} << 20;

// Sorted copy of a caller's ids, on the stack for the usual short keys.
class SortedIds {
 public:
  // Repeated ids are kept: {3, 1, 3} becomes {1, 3, 3}.
  explicit SortedIds(std::span<const VarId> ids) {
    VarId* data = small_.data();
    if (ids.size() > small_.size()) {
      large_.assign(ids.begin(), ids.end());
      data = large_.data();
    } else {
      std::ranges::copy(ids, data);
    }
    std::sort(data, data + ids.size());
    view_ = {data, ids.size()};
  }
  // `view_` points into this object's own storage, so a copy would view the memory of its source.
  SortedIds(const SortedIds&) = delete;
  SortedIds& operator=(const SortedIds&) = delete;
  [[nodiscard]] std::span<const VarId> view() const { return view_; }

 private:
  std::array<VarId, 8> small_{};
  std::vector<VarId> large_;
  std::span<const VarId> view_;
};

// The ids of `text` when it is exactly what `HigherOrder::key` writes for them.
std::optional<std::vector<VarId>> parse_canonical_key(std::string_view text) {
  std::vector<VarId> ids;
  if (text.empty()) return ids;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = std::min(text.find('-', start), text.size());
    const std::string_view part = text.substr(start, dash - start);
    // Leading zeros are refused so that each id has one spelling: "1-02" is not a key.
    if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    VarId id = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    // Equal neighbours pass, so "1-1-2" is accepted and "2-1" is not.
    if (!ids.empty() && id < ids.back()) return std::nullopt;
    ids.push_back(id);
    if (dash == text.size()) return ids;
    start = dash + 1;
  }
}

}  // namespace

HigherOrder HigherOrder::with_capacity(std::size_t n) {
  // Decoders pass counts read from their input: a reservation is only a hint, so a bogus
  // count costs a bounded allocation and the store grows past it as needed.
  n = std::min(n, kMaxReserve);
  HigherOrder out;
  out.biases_.reserve(n);
  out.ends_.reserve(n);
  out.ids_.reserve(3 * n);
  // The slot count is a power of two because probing masks the hash instead of taking a remainder.
  // For n = 100 this gives 256 slots.
  out.rehash(std::bit_ceil(std::max(kMinSlots, 2 * n)));
  return out;
}

std::string HigherOrder::key(std::span<const VarId> ids) {
  const SortedIds sorted(ids);
  std::string out;
  for (const VarId id : sorted.view()) {
    if (!out.empty()) out += '-';
    types::append_integer(out, std::uint64_t{id});
  }
  return out;
}

const double* HigherOrder::find_sorted(std::span<const VarId> sorted) const noexcept {
  // An empty table has no slot to probe, and its mask would wrap around to all ones.
  if (slots_.empty()) return nullptr;
  const std::uint64_t h = internal::hash_ids(sorted);
  const std::uint64_t tag = h & ~kEntryMask;
  const std::size_t mask = slots_.size() - 1;
  // Linear probing that wraps at the end of the table. Insertion keeps at least half the slots
  // empty, so the loop reaches either the entry or an empty slot.
  for (std::size_t s = h & mask;; s = (s + 1) & mask) {
    const std::uint64_t slot = slots_[s];
    if (slot == 0) return nullptr;
    // Comparing the tag first spares most id comparisons; the ids are still compared below because
    // different terms can share a tag.
    if ((slot & ~kEntryMask) != tag) continue;
    const std::size_t k = (slot & kEntryMask) - 1;
    if (std::ranges::equal(entry(k).ids, sorted)) return &biases_[k];
  }
}

// Returns the coefficient for `sorted`, adding an entry of 0.0 if there is none. The reference
// holds until the next insertion, which may move `biases_`.
double& HigherOrder::index_mut_sorted(std::span<const VarId> sorted) {
  if (const double* found = find_sorted(sorted)) return const_cast<double&>(*found);
  // Keeps the entry number plus one within 32 bits, so it cannot spill into the tag.
  if (biases_.size() >= kEntryMask - 1) error::internal_fault("higher-order store is full");
  // Sixteen slots take eight entries; the ninth doubles the table to 32. This must come before the
  // entry is appended, since rehash places whatever is in `biases_` and the new entry would then
  // get two slots.
  if (2 * (biases_.size() + 1) > slots_.size()) {
    rehash(std::max(kMinSlots, 2 * slots_.size()));
  }
  const std::size_t k = biases_.size();
  ids_.insert(ids_.end(), sorted.begin(), sorted.end());
  ends_.push_back(ids_.size());
  biases_.push_back(0.0);
  const std::uint64_t h = internal::hash_ids(sorted);
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = h & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = (h & ~kEntryMask) | (k + 1);
  return biases_.back();
}

void HigherOrder::rehash(std::size_t num_slots) {
  // The old slots can be dropped because they are rebuilt from the stored ids. `num_slots` must be
  // a power of two larger than the number of entries.
  slots_.assign(num_slots, 0);
  const std::size_t mask = num_slots - 1;
  for (std::size_t k = 0; k < biases_.size(); ++k) {
    const std::uint64_t h = internal::hash_ids(entry(k).ids);
    std::size_t s = h & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = (h & ~kEntryMask) | (k + 1);
  }
}

double HigherOrder::index(std::span<const VarId> ids) const {
  const SortedIds sorted(ids);
  const double* found = find_sorted(sorted.view());
  return found ? *found : kDefaultBias;
}

double HigherOrder::index(std::string_view key) const {
  const std::optional<std::vector<VarId>> ids = parse_canonical_key(key);
  // Reading with text that is not a canonical key gives the default, while index_mut faults on it.
  if (!ids) return kDefaultBias;
  const double* found = find_sorted(*ids);
  return found ? *found : kDefaultBias;
}

double& HigherOrder::index_mut(std::span<const VarId> ids) {
  const SortedIds sorted(ids);
  return index_mut_sorted(sorted.view());
}

double& HigherOrder::index_mut(std::string_view key) {
  const std::optional<std::vector<VarId>> ids = parse_canonical_key(key);
  if (!ids) error::internal_fault("not a higher-order key: \"" + std::string(key) + "\"");
  return index_mut_sorted(*ids);
}

void HigherOrder::add(std::span<const VarId> ids, double bias) {
  const SortedIds sorted(ids);
  double& slot = index_mut_sorted(sorted.view());
  slot += bias;
}

template <bool kNegate>
void HigherOrder::merge(const HigherOrder& other) {
  for (const Entry e : other.iter_contrib()) {
    double& slot = index_mut_sorted(e.ids);
    // A key that is new here starts at 0.0, so subtracting a missing term stores its negated
    // coefficient.
    slot += kNegate ? -e.bias : e.bias;
  }
}

HigherOrder& HigherOrder::operator+=(const HigherOrder& other) {
  if (&other == this) {
    // No key is new, so c becomes c + c for each entry.
    for (double& b : biases_) b += b;
    return *this;
  }
  merge<false>(other);
  return *this;
}

HigherOrder& HigherOrder::operator-=(const HigherOrder& other) {
  if (&other == this) {
    // Adding the negation instead of storing 0.0 leaves NaN for an infinite or NaN coefficient, as
    // a merge with an equal store would.
    for (double& b : biases_) b += -b;
    return *this;
  }
  merge<true>(other);
  return *this;
}

HigherOrder& HigherOrder::operator*=(double factor) {
  // A zero factor drops the entries, so an infinite coefficient vanishes instead of turning into
  // NaN.
  if (factor == 0.0) {
    *this = HigherOrder();
    return *this;
  }
  for (double& b : biases_) b *= factor;
  return *this;
}

void HigherOrder::negate() noexcept {
  for (double& b : biases_) b = -b;
}

void HigherOrder::clean() {
  // Erasing in place would shift the entry numbers held in the slots, so the nonzero entries are
  // inserted into a new store.
  HigherOrder kept;
  for (const Entry e : iter_contrib()) {
    if (e.bias != 0.0) kept.index_mut_sorted(e.ids) = e.bias;
  }
  *this = std::move(kept);
}

std::size_t HigherOrder::degree() const noexcept {
  std::size_t d = 0;
  for (const Entry e : iter_contrib()) d = std::max(d, e.ids.size());
  return d;
}

bool HigherOrder::is_zero() const noexcept {
  return std::ranges::all_of(biases_, [](double b) { return b == 0.0; });
}

std::size_t HigherOrder::nbytes() const noexcept {
  // Capacities are counted, so reserved but unused room is included.
  return ids_.capacity() * sizeof(VarId) + ends_.capacity() * sizeof(std::size_t) +
         biases_.capacity() * sizeof(double) + slots_.capacity() * sizeof(std::uint64_t);
}

bool operator==(const HigherOrder& a, const HigherOrder& b) {
  const auto reads_equal = [](const HigherOrder& from, const HigherOrder& to) {
    for (const HigherOrder::Entry e : from.iter_contrib()) {
      const double* other = to.find_sorted(e.ids);
      if (e.bias != (other ? *other : kDefaultBias)) return false;
    }
    return true;
  };
  // Both directions are needed: an empty `a` has nothing to contradict a nonzero entry of `b`. An
  // entry stored as 0.0 equals an absent one.
  return reads_equal(a, b) && reads_equal(b, a);
}

std::string HigherOrder::debug(bool multiline) const {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(size());
  for (const Entry e : iter_contrib()) {
    pairs.emplace_back(internal::debug_quoted(key(e.ids)), internal::debug_number(e.bias));
  }
  return internal::debug_record("HigherOrder", {{"entries", internal::debug_map(pairs, multiline)}},
                                multiline);
}

namespace higher_order {

// Reads ids in the order written and is looser than parse_canonical_key: "3-01" gives {3, 1}. An
// empty key gives no ids; an empty part, a stray character or an id too large for VarId faults.
std::vector<VarId> contribs(std::string_view key) {
  std::vector<VarId> ids;
  if (key.empty()) return ids;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = std::min(key.find('-', start), key.size());
    const std::string_view part = key.substr(start, dash - start);
    VarId id = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) {
      error::internal_fault("not a higher-order key: \"" + std::string(key) + "\"");
    }
    ids.push_back(id);
    if (dash == key.size()) return ids;
    start = dash + 1;
  }
}

}  // namespace higher_order

}  // namespace zelkmodel::core
