/*
 * Maps ids to positions through pages allocated on first use, so long unused id ranges cost only
 * empty page pointers. The high bits of an id choose the page and the low bits the slot.
 */
#include "zelkmodel/core/internal/id_index.hpp"

#include <algorithm>

namespace zelkmodel::core::internal {

IdIndex::IdIndex(const IdIndex& other) : pages_(other.pages_.size()) {
  for (std::size_t p = 0; p < pages_.size(); ++p) {
    if (!other.pages_[p]) continue;
    pages_[p] = std::make_unique_for_overwrite<std::uint32_t[]>(kPageSize);
    std::copy_n(other.pages_[p].get(), kPageSize, pages_[p].get());
  }
}

// Copies into a temporary and moves it in, so a failed allocation leaves the old index intact.
IdIndex& IdIndex::operator=(const IdIndex& other) {
  if (this != &other) *this = IdIndex(other);
  return *this;
}

void IdIndex::set(std::uint32_t id, std::uint32_t pos) {
  const std::size_t page = id >> kPageBits;
  if (page >= pages_.size()) pages_.resize(page + 1);
  if (!pages_[page]) {
    pages_[page] = std::make_unique_for_overwrite<std::uint32_t[]>(kPageSize);
    // The page arrives uninitialised, so unset ids must be made to read as absent.
    std::fill_n(pages_[page].get(), kPageSize, kAbsent);
  }
  pages_[page][id & kPageMask] = pos;
}

std::size_t IdIndex::nbytes() const noexcept {
  std::size_t n = pages_.capacity() * sizeof(pages_[0]);
  for (const auto& p : pages_) n += p ? kPageSize * sizeof(std::uint32_t) : 0;
  return n;
}

}  // namespace zelkmodel::core::internal
