/*
 * Widens the table of ids and moves into it the hash map's entries that it now covers.
 */
#include "model/lp/id_index.hpp"

#include <algorithm>

namespace zelkmodel::translate::lp::internal {

void IdIndex::grow(core::VarId id) {
  dense_.resize(std::max(std::size_t{id} + 1, 2 * dense_.size()), 0);
  std::erase_if(sparse_, [&](const auto& entry) {
    if (entry.first >= dense_.size()) return false;
    // Stored one up: entry 0 becomes 1, as 0 means none.
    dense_[entry.first] = entry.second + 1;
    return true;
  });
}

}  // namespace zelkmodel::translate::lp::internal
