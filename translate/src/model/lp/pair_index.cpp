/*
 * Maps a (row, column) pair to the number of one entry in a caller's list, by open addressing with
 * linear probing. Slots hold entry numbers alone, and keys are compared by reading the list passed
 * to each call, so an indexed entry must keep its place and key there until it is replaced or
 * erased. Setting `kNoEntry` erases a key.
 */
#include "model/lp/pair_index.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace zelkmodel::translate::lp::internal {

std::uint32_t PairIndex::last(core::VarId row, core::VarId column,
                              std::span<const PairTerm> entries) const {
  if (slots_.empty()) return kNoEntry;
  for (std::size_t at = home(row, column);; at = (at + 1) & mask()) {
    const std::uint32_t entry = slots_[at];
    if (entry == kNoEntry) return kNoEntry;
    if (entries[entry].row == row && entries[entry].column == column) return entry;
  }
}

void PairIndex::set(core::VarId row, core::VarId column, std::uint32_t entry,
                    std::span<const PairTerm> entries) {
  // Keeps at least half the slots free, so every probe meets a free one and ends: with 64 slots,
  // 32 keys fit, and the next set grows the table even if it only replaces an entry.
  if (entry != kNoEntry && 2 * (size_ + 1) > slots_.size()) grow(entries);
  if (slots_.empty()) return;
  for (std::size_t at = home(row, column);; at = (at + 1) & mask()) {
    std::uint32_t& slot = slots_[at];
    if (slot == kNoEntry) {
      if (entry == kNoEntry) return;
      slot = entry;
      ++size_;
      return;
    }
    if (entries[slot].row == row && entries[slot].column == column) {
      if (entry == kNoEntry) {
        erase_at(at, entries);
      } else {
        slot = entry;
      }
      return;
    }
  }
}

// Moves back each slot after `at` whose home lies at or before the hole, so that every
// probe still finds its key before a free slot.
void PairIndex::erase_at(std::size_t at, std::span<const PairTerm> entries) {
  --size_;
  std::size_t hole = at;
  for (std::size_t next = (hole + 1) & mask(); slots_[next] != kNoEntry;
       next = (next + 1) & mask()) {
    const PairTerm& t = entries[slots_[next]];
    const std::size_t from = home(t.row, t.column);
    // Whether `from` lies cyclically outside (hole, next]: then the slot may fill the hole.
    const bool movable =
        hole <= next ? (from <= hole || from > next) : (from <= hole && from > next);
    if (movable) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = kNoEntry;
}

void PairIndex::grow(std::span<const PairTerm> entries) {
  std::vector<std::uint32_t> old = std::exchange(slots_, {});
  slots_.assign(std::max<std::size_t>(64, 2 * old.size()), kNoEntry);
  // Tied to the slot count, a power of two: 64 slots give 58.
  shift_ = 64 - std::countr_zero(slots_.size());
  // `set` counts each key again as it reinserts it.
  size_ = 0;
  for (const std::uint32_t entry : old) {
    if (entry != kNoEntry) set(entries[entry].row, entries[entry].column, entry, entries);
  }
}

}  // namespace zelkmodel::translate::lp::internal
