/*
 * Keeps one entry number per key in a hash map probed by span, so only a new key is copied into a
 * vector.
 */
#include "model/lp/key_index.hpp"

#include <algorithm>

#include "zelkmodel/core/internal/keyed_hash.hpp"

namespace zelkmodel::translate::lp::internal {

std::uint32_t KeyIndex::last(std::span<const core::VarId> ids) const {
  const auto it = map_.find(ids);
  return it == map_.end() ? kNoEntry : it->second;
}

void KeyIndex::set(std::span<const core::VarId> ids, std::uint32_t entry) {
  const auto it = map_.find(ids);
  if (entry == kNoEntry) {
    if (it != map_.end()) map_.erase(it);
  } else if (it != map_.end()) {
    it->second = entry;
  } else {
    map_.emplace(std::vector<core::VarId>(ids.begin(), ids.end()), entry);
  }
}

// Stored vectors hash through here too, so a span finds the vector equal to it.
std::size_t KeyIndex::Hash::operator()(std::span<const core::VarId> ids) const noexcept {
  return core::internal::hash_ids(ids);
}

// Order counts: {2, 5} and {5, 2} are different keys.
bool KeyIndex::Equal::operator()(std::span<const core::VarId> a,
                                 std::span<const core::VarId> b) const {
  return std::ranges::equal(a, b);
}

}  // namespace zelkmodel::translate::lp::internal
