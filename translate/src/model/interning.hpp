// interning.hpp: the flat hash tables of the readers: names to dense ids, and pairs of ids
// to slots. Both hash with the core's per-process seed, so chosen input cannot force long
// probe chains.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/internal/name_index.hpp"

namespace zelkmodel::translate::internal {

/// Distinct names with dense ids from 0 in order of first appearance.
class NameTable {
 public:
  /// The id of `name`, entered when absent; the flag tells whether it was new. O(1) expected.
  std::pair<std::uint32_t, bool> intern(std::string_view name) {
    if (const std::optional<std::uint32_t> id = find(name)) return {*id, false};
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    index_.insert(name, id);
    return {id, true};
  }
  /// The id of `name`, or nullopt.
  [[nodiscard]] std::optional<std::uint32_t> find(std::string_view name) const {
    return index_.find(name, [this](std::uint32_t id) { return std::string_view(names_[id]); });
  }
  [[nodiscard]] const std::string& name(std::uint32_t id) const { return names_[id]; }
  [[nodiscard]] std::size_t size() const noexcept { return names_.size(); }
  /// The names in id order; the table is empty afterwards.
  [[nodiscard]] std::vector<std::string> take_names() {
    index_ = {};
    return std::exchange(names_, {});
  }

 private:
  std::vector<std::string> names_;
  core::internal::NameIndex index_;
};

/// Slots by a pair of 32-bit ids: an open-addressing table of (pair, slot).
class PairIndex {
 public:
  /// The slot of (a, b), entered as `slot` when absent; the flag tells whether it was new.
  std::pair<std::uint32_t, bool> try_emplace(std::uint32_t a, std::uint32_t b, std::uint32_t slot);

 private:
  struct Entry {
    std::uint64_t key;
    std::uint32_t slot;
  };
  static constexpr std::uint64_t kEmpty = UINT64_MAX;  // ids are below 2^32 - 1
  void grow();

  std::vector<Entry> entries_;
  std::size_t size_ = 0;
  std::uint64_t seed_ = 0;
};

}  // namespace zelkmodel::translate::internal
