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

/// The latest entry of each pair of variables, `row` at most `column`.
class PairIndex {
 public:
  [[nodiscard]] static std::uint64_t key(core::VarId row, core::VarId column) {
    return (std::uint64_t{row} << 32) | column;
  }
  [[nodiscard]] std::uint32_t last(std::uint64_t key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? kNoEntry : it->second;
  }
  void set(std::uint64_t key, std::uint32_t entry) {
    if (entry == kNoEntry) {
      map_.erase(key);
    } else {
      map_[key] = entry;
    }
  }

 private:
  std::unordered_map<std::uint64_t, std::uint32_t> map_;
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
