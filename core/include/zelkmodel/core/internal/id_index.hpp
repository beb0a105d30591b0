// id_index.hpp: O(1) map from variable id to a position, paged so that a sparse id space
// (ids far apart after removals or from decoded data) costs memory only where ids exist.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zelkmodel::core::internal {

class IdIndex {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  IdIndex() = default;
  IdIndex(const IdIndex& other);
  IdIndex& operator=(const IdIndex& other);
  IdIndex(IdIndex&&) noexcept = default;
  IdIndex& operator=(IdIndex&&) noexcept = default;

  /// The position stored for `id`, or kAbsent.
  [[nodiscard]] std::uint32_t find(std::uint32_t id) const noexcept {
    const std::size_t page = id >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) return kAbsent;
    return pages_[page][id & kPageMask];
  }
  /// Stores `pos` for `id`, allocating its page on first use.
  void set(std::uint32_t id, std::uint32_t pos);
  /// Forgets `id` (its page stays).
  void erase(std::uint32_t id) noexcept {
    const std::size_t page = id >> kPageBits;
    if (page < pages_.size() && pages_[page]) pages_[page][id & kPageMask] = kAbsent;
  }
  /// Heap bytes held.
  [[nodiscard]] std::size_t nbytes() const noexcept;

 private:
  static constexpr unsigned kPageBits = 12;
  static constexpr std::uint32_t kPageSize = 1u << kPageBits;
  static constexpr std::uint32_t kPageMask = kPageSize - 1;
  std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
};

}  // namespace zelkmodel::core::internal
