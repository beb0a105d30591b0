/*
 * Maps names to dense ids through an open-addressing table with linear probing. Lookups and
 * insertions compute a key, then probe for its slot; new names are appended to one buffer, with
 * their end offsets beside it. Growth must come before probing, since an insertion needs a free
 * slot and moves none.
 */
#include "model/interning.hpp"

#include <algorithm>
#include <array>

namespace zelkmodel::translate::internal {

// A name of up to 16 bytes is hashed from the words the slot keeps anyway.
NameTable::Key NameTable::key_of(std::string_view name) noexcept {
  Key k{0, {0, 0}, static_cast<std::uint32_t>(name.size())};
  core::internal::name_words(name, k.prefix);
  k.hash = name.size() <= sizeof k.prefix ? core::internal::hash_name_words(k.prefix, name.size())
                                          : core::internal::hash_name(name);
  return k;
}

// The mask works because capacities are powers of two, and the loop ends because the table keeps
// empty slots.
std::size_t NameTable::probe(const Key& key, std::string_view name) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = key.hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.id == kEmpty) return i;
    if (s.hash != key.hash || s.length != key.length || s.prefix[0] != key.prefix[0] ||
        s.prefix[1] != key.prefix[1]) {
      continue;
    }
    constexpr std::size_t kInline = sizeof key.prefix;
    // Length and prefix already match, which settles names up to 16 bytes; longer ones are
    // compared from byte 17 on.
    if (name.size() <= kInline || this->name(s.id).substr(kInline) == name.substr(kInline)) {
      return i;
    }
  }
}

std::pair<std::uint32_t, bool> NameTable::intern(std::string_view name) {
  // Keeps the table at most half full: with 64 slots, the 33rd name gives 66 > 64 and doubles it.
  if (2 * (size() + 1) > slots_.size()) grow();
  return insert(key_of(name), name);
}

void NameTable::intern_all(std::span<const std::string_view> names, std::span<std::uint32_t> ids) {
  constexpr std::size_t kBatch = 64;
  std::array<Key, kBatch> keys;
  for (std::size_t start = 0; start < names.size(); start += kBatch) {
    const std::size_t n = std::min(kBatch, names.size() - start);
    while (2 * (size() + n) > slots_.size()) grow();
    // Room for the whole batch was made above, so this mask and the prefetched addresses hold
    // until its last insertion.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < n; ++k) {
      keys[k] = key_of(names[start + k]);
      __builtin_prefetch(&slots_[keys[k].hash & mask]);
    }
    for (std::size_t k = 0; k < n; ++k) ids[start + k] = insert(keys[k], names[start + k]).first;
  }
}

std::pair<std::uint32_t, bool> NameTable::insert(const Key& key, std::string_view name) {
  Slot& s = slots_[probe(key, name)];
  if (s.id != kEmpty) return {s.id, false};
  const auto id = static_cast<std::uint32_t>(size());
  s = {key.hash, {key.prefix[0], key.prefix[1]}, key.length, id};
  text_ += name;
  starts_.push_back(text_.size());
  return {id, true};
}

std::optional<std::uint32_t> NameTable::find(std::string_view name) const {
  // An empty table has no slot to probe, and its mask would wrap around.
  if (slots_.empty()) return std::nullopt;
  const Slot& s = slots_[probe(key_of(name), name)];
  if (s.id == kEmpty) return std::nullopt;
  return s.id;
}

std::vector<std::string> NameTable::take_names() {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::uint32_t id = 0; id < size(); ++id) out.emplace_back(name(id));
  *this = NameTable();
  return out;
}

void NameTable::grow() {
  const std::size_t capacity = slots_.empty() ? 64 : 2 * slots_.size();
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
  // A value-initialized slot has id 0, which is a real id.
  for (Slot& s : slots_) s.id = kEmpty;
  const std::size_t mask = capacity - 1;
  for (const Slot& s : old) {
    if (s.id == kEmpty) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].id != kEmpty) i = (i + 1) & mask;
    // Old names are distinct, so the stored hash suffices and no names are compared.
    slots_[i] = s;
  }
}

}  // namespace zelkmodel::translate::internal
