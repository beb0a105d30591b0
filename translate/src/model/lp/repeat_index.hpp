// repeat_index.hpp: where the latest entry of each key sits in a list that grows at its end
// and shrinks back to earlier lengths. The LP expression builder asks it, for each variable,
// pair of variables or higher-order key it meets, whether an entry of that key is still held,
// in expected O(1) a question however many keys there are and however far apart their ids.
//
// Each index maps a key to an entry number, `kNoEntry` for none. Setting `kNoEntry` forgets
// the key. The caller keeps the rest: which entry came before (to restore when entries leave
// the list), and whether an entry still counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::translate::lp::internal {

/// No entry.
inline constexpr std::uint32_t kNoEntry = UINT32_MAX;

/// The latest entry of each variable id. Ids within a few times the entries held so far sit
/// in a table, any other in a hash map: a variable of a high id in a sparse environment
/// costs no table of its size.
class IdIndex {
 public:
  [[nodiscard]] std::uint32_t last(core::VarId id) const {
    if (id < dense_.size()) return dense_[id] - 1;
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? kNoEntry : it->second;
  }
  void set(core::VarId id, std::uint32_t entry) {
    if (id >= dense_.size() && entry != kNoEntry && id < 4 * std::size_t{entry} + 1024) {
      grow(id);
    }
    if (id < dense_.size()) {
      dense_[id] = entry + 1;
    } else if (entry == kNoEntry) {
      sparse_.erase(id);
    } else {
      sparse_[id] = entry;
    }
  }

 private:
  void grow(core::VarId id);

  std::vector<std::uint32_t> dense_;                       // by id: one past its entry
  std::unordered_map<core::VarId, std::uint32_t> sparse_;  // the ids past the table
};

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
  // The top bits of the product, which every bit of both ids reaches: ids far apart in a
  // sparse environment spread as dense ones do.
  [[nodiscard]] std::size_t home(core::VarId row, core::VarId column) const {
    const std::uint64_t key = (std::uint64_t{row} << 32) | column;
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> shift_);
  }
  void erase_at(std::size_t at, std::span<const PairTerm> entries);
  void grow(std::span<const PairTerm> entries);

  std::vector<std::uint32_t> slots_;  // entry numbers, kNoEntry where free; 2^k of them
  int shift_ = 64;                    // 64 - k
  std::size_t size_ = 0;
};

/// The latest entry of each higher-order key, given as its ids sorted ascending.
class KeyIndex {
 public:
  [[nodiscard]] std::uint32_t last(std::span<const core::VarId> ids) const;
  void set(std::span<const core::VarId> ids, std::uint32_t entry);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::span<const core::VarId> ids) const noexcept;
    std::size_t operator()(const std::vector<core::VarId>& ids) const noexcept {
      return (*this)(std::span<const core::VarId>(ids));
    }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::span<const core::VarId> a, std::span<const core::VarId> b) const;
  };
  std::unordered_map<std::vector<core::VarId>, std::uint32_t, Hash, Equal> map_;
};

}  // namespace zelkmodel::translate::lp::internal
