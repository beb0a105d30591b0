/*
 * Moves variable ids from the hash map into the table as it grows, and keeps higher-order keys in
 * a map searched by span, so a lookup builds no vector.
 */
#include "model/lp/repeat_index.hpp"

#include <algorithm>
#include <bit>

namespace zelkmodel::translate::lp::internal {

void IdIndex::grow(core::VarId id) {
  // At least doubling keeps repeated growth cheap; new slots hold 0, which reads back as kNoEntry
  // when 1 is subtracted.
  dense_.resize(std::max(std::size_t{id} + 1, 2 * dense_.size()), 0);
  // Ids the table now covers must move, since lookups below its size no longer consult the map.
  std::erase_if(sparse_, [&](const auto& entry) {
    if (entry.first >= dense_.size()) return false;
    dense_[entry.first] = entry.second + 1;
    return true;
  });
}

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

std::size_t KeyIndex::Hash::operator()(std::span<const core::VarId> ids) const noexcept {
  // Order matters to the hash and to equality, so callers must pass ids sorted.
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ ids.size();
  for (const core::VarId id : ids) {
    h ^= id;
    h *= 0xff51afd7ed558ccdULL;
    h = std::rotl(h, 31);
  }
  return static_cast<std::size_t>(h ^ (h >> 29));
}

bool KeyIndex::Equal::operator()(std::span<const core::VarId> a,
                                 std::span<const core::VarId> b) const {
  return std::ranges::equal(a, b);
}

}  // namespace zelkmodel::translate::lp::internal
