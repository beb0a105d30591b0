#include "model/interning.hpp"

namespace zelkmodel::translate::internal {
namespace {

// The finaliser of SplitMix64: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

std::pair<std::uint32_t, bool> PairIndex::try_emplace(std::uint32_t a, std::uint32_t b,
                                                      std::uint32_t slot) {
  if (2 * (size_ + 1) > entries_.size()) grow();
  const std::uint64_t key = (std::uint64_t{a} << 32) | b;
  const std::size_t mask = entries_.size() - 1;
  for (std::size_t i = mix(key ^ seed_) & mask;; i = (i + 1) & mask) {
    Entry& e = entries_[i];
    if (e.key == key) return {e.slot, false};
    if (e.key == kEmpty) {
      e = {key, slot};
      ++size_;
      return {slot, true};
    }
  }
}

void PairIndex::grow() {
  if (entries_.empty()) seed_ = core::internal::hash_name("pair index");
  const std::size_t capacity = entries_.empty() ? 64 : 2 * entries_.size();
  std::vector<Entry> old = std::exchange(entries_, std::vector<Entry>(capacity, Entry{kEmpty, 0}));
  const std::size_t mask = entries_.size() - 1;
  for (const Entry& e : old) {
    if (e.key == kEmpty) continue;
    std::size_t i = mix(e.key ^ seed_) & mask;
    while (entries_[i].key != kEmpty) i = (i + 1) & mask;
    entries_[i] = e;
  }
}

}  // namespace zelkmodel::translate::internal
