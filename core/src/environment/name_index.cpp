/*
 * A hash table from names to ids with linear probing; slots hold only hash and id, and the
 * power-of-two capacity lets a mask replace the modulo.
 */
#include "zelkmodel/core/internal/name_index.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace zelkmodel::core::internal {

void NameIndex::insert(std::string_view name, std::uint32_t id) {
  // Keeps the table at most half full, so probes meet an empty slot: a ninth name in 16 slots
  // grows it to 32.
  if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
  place(Slot{hash32(name), id});
  ++size_;
}

void NameIndex::place(Slot s) noexcept {
  std::size_t i = s.hash & mask_;
  while (slots_[i].id != kEmpty) i = (i + 1) & mask_;
  slots_[i] = s;
}

// The id must be present, or the search would not end.
void NameIndex::erase(std::string_view name, std::uint32_t id) noexcept {
  const std::uint32_t h = hash32(name);
  std::size_t i = h & mask_;
  while (slots_[i].id != id) i = (i + 1) & mask_;
  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  for (std::size_t j = (i + 1) & mask_; slots_[j].id != kEmpty; j = (j + 1) & mask_) {
    const std::size_t home = slots_[j].hash & mask_;
    // With the hole at 5, an entry at 7 with home 4 moves back (3 >= 2); one with home 6 stays (1
    // < 2).
    if (((j - home) & mask_) >= ((j - i) & mask_)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{0, kEmpty};
  --size_;
}

void NameIndex::reserve(std::size_t n) {
  const std::size_t want = std::bit_ceil(std::max<std::size_t>(16, n * 2));
  if (want > slots_.size()) rehash(want);
}

void NameIndex::rehash(std::size_t capacity) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity, Slot{0, kEmpty}));
  mask_ = capacity - 1;
  for (const Slot& s : old) {
    if (s.id != kEmpty) place(s);
  }
}

}  // namespace zelkmodel::core::internal
