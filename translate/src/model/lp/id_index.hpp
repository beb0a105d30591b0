// id_index.hpp: the latest entry of each variable id (see latest_entry.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/lp/latest_entry.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::translate::lp::internal {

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

  std::vector<std::uint32_t> dense_;  // by id: one past its entry
  std::unordered_map<core::VarId, std::uint32_t, core::internal::IdHash>
      sparse_;  // the ids past the table
};

}  // namespace zelkmodel::translate::lp::internal
