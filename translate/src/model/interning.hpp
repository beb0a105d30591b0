// interning.hpp: the flat hash table of the readers, names to dense ids. It hashes with the
// process's keyed name hash, so chosen input cannot force long probe chains.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/internal/keyed_hash.hpp"

namespace zelkmodel::translate::internal {

/// Distinct names with dense ids from 0 in order of first appearance. Names are kept once,
/// end to end in one buffer. Each slot of the open-addressing table holds the name's full
/// hash, its length and words that spell its first 16 bytes, so finding a name of up to 16
/// bytes touches the slots it probes (one, unless another name took its place) and never the
/// names' buffer: the readers look a name up once per occurrence.
class NameTable {
 public:
  /// The id of `name`, entered when absent; the flag tells whether it was new. O(1) expected.
  std::pair<std::uint32_t, bool> intern(std::string_view name);
  /// `intern` of each of `names` in turn, their ids written to `ids` (of the same size).
  /// Faster than one by one: the table lines of all names are fetched at once.
  void intern_all(std::span<const std::string_view> names, std::span<std::uint32_t> ids);
  /// The id of `name`, or nullopt.
  [[nodiscard]] std::optional<std::uint32_t> find(std::string_view name) const;
  /// The name of `id`. The view lives until the next `intern`.
  [[nodiscard]] std::string_view name(std::uint32_t id) const {
    return std::string_view(text_).substr(starts_[id], starts_[id + 1] - starts_[id]);
  }
  [[nodiscard]] std::size_t size() const noexcept { return starts_.size() - 1; }
  /// The names in id order; the table is empty afterwards.
  [[nodiscard]] std::vector<std::string> take_names();

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Key {
    std::uint64_t hash;
    std::uint64_t prefix[2];  // the name's words (see `name_words`)
    std::uint32_t length;
  };
  struct Slot {
    std::uint64_t hash;
    std::uint64_t prefix[2];
    std::uint32_t length;
    std::uint32_t id;
  };
  [[nodiscard]] static Key key_of(std::string_view name) noexcept;
  // The slot holding `name`, or the empty slot where it belongs.
  [[nodiscard]] std::size_t probe(const Key& key, std::string_view name) const noexcept;
  // `intern` with the key computed. Precondition: a free slot remains after the insertion.
  std::pair<std::uint32_t, bool> insert(const Key& key, std::string_view name);
  void grow();

  std::string text_;
  std::vector<std::size_t> starts_{0};  // name k is text_[starts_[k], starts_[k + 1])
  std::vector<Slot> slots_;
};

/// Names by position, end to end in one buffer: a compact copy that stays in cache when the
/// writers visit names in no order.
class NameList {
 public:
  void reserve(std::size_t n) { starts_.reserve(n + 1); }
  void add(std::string_view name) {
    text_ += name;
    starts_.push_back(text_.size());
  }
  [[nodiscard]] std::string_view operator[](std::size_t k) const {
    return std::string_view(text_).substr(starts_[k], starts_[k + 1] - starts_[k]);
  }
  [[nodiscard]] std::size_t size() const noexcept { return starts_.size() - 1; }

 private:
  std::string text_;
  std::vector<std::size_t> starts_{0};
};

}  // namespace zelkmodel::translate::internal
