#include "model/interning.hpp"

#include <algorithm>
#include <array>

namespace zelkmodel::translate::internal {

namespace {

using core::internal::hash_mix;
using core::internal::kHashK1;
using core::internal::kHashK2;

// Drawn from the core's per-process seed, so chosen names cannot force long probe chains.
const std::uint64_t kSeed = core::internal::hash_name("name table");

std::uint64_t load8(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load4(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The words a name of up to 16 bytes is known by: with its length they determine its bytes
// (the reads overlap for lengths between the word sizes), so equal words and lengths mean
// equal names. Longer names keep their first 16 bytes and are compared in full on a match.
void name_words(std::string_view name, std::uint64_t (&words)[2]) noexcept {
  const char* p = name.data();
  const std::size_t n = name.size();
  if (n >= 16) {
    words[0] = load8(p);
    words[1] = load8(p + 8);
  } else if (n >= 8) {
    words[0] = load8(p);
    words[1] = load8(p + n - 8);
  } else if (n >= 4) {
    words[0] = load4(p) | (load4(p + n - 4) << 32);
    words[1] = 0;
  } else {
    words[0] = 0;
    for (std::size_t k = 0; k < n; ++k) {
      words[0] |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
    }
    words[1] = 0;
  }
}

}  // namespace

// A name of up to 16 bytes is hashed from its words; a longer one by the core's name hash.
NameTable::Key NameTable::key_of(std::string_view name) noexcept {
  Key k{0, {0, 0}, static_cast<std::uint32_t>(name.size())};
  name_words(name, k.prefix);
  if (name.size() <= sizeof k.prefix) {
    k.hash = hash_mix(hash_mix(k.prefix[0] ^ kSeed ^ kHashK1, k.prefix[1] ^ name.size() ^ kHashK2),
                      kHashK2);
  } else {
    k.hash = core::internal::hash_name(name);
  }
  return k;
}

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
    if (name.size() <= kInline || this->name(s.id).substr(kInline) == name.substr(kInline)) {
      return i;
    }
  }
}

std::pair<std::uint32_t, bool> NameTable::intern(std::string_view name) {
  if (2 * (size() + 1) > slots_.size()) grow();
  return insert(key_of(name), name);
}

void NameTable::intern_all(std::span<const std::string_view> names, std::span<std::uint32_t> ids) {
  constexpr std::size_t kBatch = 64;
  std::array<Key, kBatch> keys;
  for (std::size_t start = 0; start < names.size(); start += kBatch) {
    const std::size_t n = std::min(kBatch, names.size() - start);
    while (2 * (size() + n) > slots_.size()) grow();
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
  for (Slot& s : slots_) s.id = kEmpty;
  const std::size_t mask = capacity - 1;
  for (const Slot& s : old) {
    if (s.id == kEmpty) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].id != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

}  // namespace zelkmodel::translate::internal
