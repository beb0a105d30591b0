// pair_index.hpp: the latest entry of each pair of variables (see latest_entry.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/lp/latest_entry.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::translate::lp::internal {

/// A term of a pair of variables, `row` at most `column`.
struct PairTerm {
  core::VarId row;
  core::VarId column;
  double value;
};

/// The latest entry of each pair of variables among `entries` (the list the entries number):
/// an open-addressing table of entry numbers probed in line, at most half full, each slot's
/// key read from its entry, so that a quadratic text asks no allocation per pair and 4 bytes
/// a slot. A forgotten key's slot is refilled by shifting the slots after it back, so the
/// table holds no tombstones. Entries the table names must stay in `entries`, with their
/// keys, until it forgets them.
class PairIndex {
 public:
  [[nodiscard]] std::uint32_t last(core::VarId row, core::VarId column,
                                   std::span<const PairTerm> entries) const;
  void set(core::VarId row, core::VarId column, std::uint32_t entry,
           std::span<const PairTerm> entries);

 private:
  [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }
  // The top bits of the pair's keyed hash.
  [[nodiscard]] std::size_t home(core::VarId row, core::VarId column) const {
    const std::uint64_t key = (std::uint64_t{row} << 32) | column;
    return static_cast<std::size_t>(core::internal::hash_id(key) >> shift_);
  }
  void erase_at(std::size_t at, std::span<const PairTerm> entries);
  void grow(std::span<const PairTerm> entries);

  std::vector<std::uint32_t> slots_;  // entry numbers, kNoEntry where free; 2^k of them
  int shift_ = 64;                    // 64 - k
  std::size_t size_ = 0;
};

}  // namespace zelkmodel::translate::lp::internal
