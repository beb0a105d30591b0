// name_index.hpp: the name -> id index of an environment. An open-addressing table of
// (hash, id) pairs; names are not copied but read back from the environment's records
// through the caller's `name_of(id)`, so each name is stored once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zelkmodel/core/internal/keyed_hash.hpp"

namespace zelkmodel::core::internal {

class NameIndex {
 public:
  /// The id stored under `name`, or nullopt. O(1) expected.
  template <class NameOf>
  [[nodiscard]] std::optional<std::uint32_t> find(std::string_view name, NameOf&& name_of) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t h = hash32(name);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot s = slots_[i];
      if (s.id == kEmpty) return std::nullopt;
      if (s.hash == h && name_of(s.id) == name) return s.id;
    }
  }

  /// Enters `name` -> `id`. Precondition: `name` is absent. Amortised O(1).
  void insert(std::string_view name, std::uint32_t id);

  /// The id stored under `name`; when there is none, enters `name` -> `id` and gives nullopt.
  /// One hash of `name` either way. Amortised O(1).
  template <class NameOf>
  [[nodiscard]] std::optional<std::uint32_t> find_or_insert(std::string_view name, std::uint32_t id,
                                                            NameOf&& name_of) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    const std::uint32_t h = hash32(name);
    std::size_t i = h & mask_;
    for (; slots_[i].id != kEmpty; i = (i + 1) & mask_) {
      if (slots_[i].hash == h && name_of(slots_[i].id) == name) return slots_[i].id;
    }
    slots_[i] = Slot{h, id};
    ++size_;
    return std::nullopt;
  }

  /// Removes `name`. Precondition: `name` is present with `id`.
  void erase(std::string_view name, std::uint32_t id) noexcept;

  /// Makes room for `n` names without rehashing.
  void reserve(std::size_t n);

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  /// Heap bytes held.
  [[nodiscard]] std::size_t nbytes() const noexcept { return slots_.capacity() * sizeof(Slot); }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;  // never an id: next_id is 32-bit
  struct Slot {
    std::uint32_t hash;
    std::uint32_t id;
  };
  static std::uint32_t hash32(std::string_view name) noexcept {
    return static_cast<std::uint32_t>(hash_name(name) >> 32);
  }
  void rehash(std::size_t capacity);
  void place(Slot s) noexcept;

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace zelkmodel::core::internal
