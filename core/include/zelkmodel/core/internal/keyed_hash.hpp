// keyed_hash.hpp: the hashes of every table keyed by what comes from outside: names (from
// texts, blobs, dicts and the API), variable ids or lists of them, and rows of values. Each
// mixes in a key drawn at random when the library is loaded, so that which inputs collide
// cannot be worked out in advance without the key: a lookup takes expected O(1) probes, plus
// the time to hash its key (O(length) for a name or a list).
//
// The key may differ between processes (a forked child shares its parent's): never persist a
// hash, and let no table's order reach a result. ZM_HASH_KEY, set in the environment to a
// decimal number below 2^64 (digits only), fixes the key, so that tests can run one input
// under two keys; set empty, it counts as unset. Any other value is refused: the key is drawn
// at random all the same (static initialisation cannot fail), `refused_hash_key` tells, and
// the Python module's import fails naming the variable and the value. A known key lets input
// be chosen to collide again: it is for tests only.
//
// The hashes of names and of id lists mix the length into a keyed product, just before the
// last multiply: no choice of bytes or ids can cancel it there, so no two distinct names, nor
// two distinct lists, hash alike under every key. (The rows of values that `hash_step` reads
// are all of one width in a table, and take no length.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace zelkmodel::core::internal {

/// The odd constants the hashes multiply by.
inline constexpr std::uint64_t kHashK1 = 0xa0761d6478bd642full;
inline constexpr std::uint64_t kHashK2 = 0xe7037ed1a0b428dbull;

/// The process's key: two words drawn at random (or derived from ZM_HASH_KEY) before any other
/// static object of the same linked binary is made. Without a source of randomness (when
/// `std::random_device` throws), each half mixes the clock, where the loader placed the code
/// and the stack, and the 16 random bytes the kernel hands every process (`AT_RANDOM`).
struct HashKey {
  std::uint64_t k0;
  std::uint64_t k1;
};
extern const HashKey kHashKey;

/// The value of ZM_HASH_KEY when the key refused it (set, not empty, and not a decimal number
/// below 2^64 written in digits only), for the Python module to report; nullopt when the
/// variable was unset, empty or taken. Read once, as the key was drawn.
[[nodiscard]] std::optional<std::string_view> refused_hash_key() noexcept;

/// The 128-bit product of `a` and `b`, its halves folded by xor.
[[nodiscard]] inline std::uint64_t hash_mix(std::uint64_t a, std::uint64_t b) noexcept {
  __extension__ using u128 = unsigned __int128;
  const u128 r = static_cast<u128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

/// The two words a name of up to 16 bytes is known by: with its length they determine its
/// bytes (the reads overlap for lengths between the word sizes). A longer name gives its
/// first 16 bytes.
inline void name_words(std::string_view name, std::uint64_t (&words)[2]) noexcept {
  const char* p = name.data();
  const std::size_t n = name.size();
  const auto load8 = [](const char* at) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
  };
  const auto load4 = [](const char* at) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return std::uint64_t{v};
  };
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

/// `hash_name` of a name of `size` <= 16 bytes from its `name_words`, for tables that keep
/// the words anyway. Both factors carry a half of the key, so no choice of words makes
/// either factor known. The size goes into their product, not into a word: names of 8 to 16
/// bytes choose both words, overlapping, and could cancel a size xored into one of them.
[[nodiscard]] inline std::uint64_t hash_name_words(const std::uint64_t (&words)[2],
                                                   std::size_t size) noexcept {
  return hash_mix(hash_mix(words[0] ^ kHashKey.k0, words[1] ^ kHashKey.k1) ^ size, kHashK2);
}

/// The keyed 64-bit hash of a name's bytes (of any bytes). O(length).
[[nodiscard]] std::uint64_t hash_name(std::string_view name) noexcept;

/// A keyed hash of a sequence of 64-bit words (a row of numbers, say), a word at a time:
/// `hash_end(hash_step(...hash_step(hash_start(), w0)..., wn))`. Each step multiplies
/// `h ^ word`, unknown since `h` carries the key, by the key's second half.
[[nodiscard]] inline std::uint64_t hash_start() noexcept { return kHashKey.k0; }
[[nodiscard]] inline std::uint64_t hash_step(std::uint64_t h, std::uint64_t word) noexcept {
  return hash_mix(h ^ word, kHashKey.k1);
}
[[nodiscard]] inline std::uint64_t hash_end(std::uint64_t h) noexcept {
  return hash_mix(h, kHashK2);
}

/// The keyed hash of one id, or of two ids packed into one word.
[[nodiscard]] inline std::uint64_t hash_id(std::uint64_t id) noexcept {
  return hash_end(hash_step(hash_start(), id));
}

/// The keyed hash of a list of ids, four at a time. The ids are read one by one, never as
/// wider words: a list just written (sorted, say) would stall wide reads of its parts. The
/// length starts the state, and goes into the last keyed product too: the start's
/// difference between two lengths is known, and a list could cancel it in its first ids.
/// O(length).
[[nodiscard]] inline std::uint64_t hash_ids(std::span<const std::uint32_t> ids) noexcept {
  const std::size_t n = ids.size();
  const auto word = [&](std::size_t i) { return ids[i] | std::uint64_t{ids[i + 1]} << 32; };
  std::uint64_t h = kHashKey.k0 ^ (n * kHashK1);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) h = hash_mix(word(i) ^ h, word(i + 2) ^ kHashKey.k1);
  // The last one to three ids, zeros after them; the length tells the zeros apart.
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  switch (n - i) {
    case 3:
      b = ids[i + 2];
      [[fallthrough]];
    case 2:
      a = word(i);
      break;
    case 1:
      a = ids[i];
      break;
    default:
      if (n != 0) return hash_mix(h ^ n, kHashK2);
  }
  return hash_mix(hash_mix(a ^ h, b ^ kHashKey.k1) ^ n, kHashK2);
}

/// Hash and equality of text keys for standard and insertion-ordered hash maps; they accept
/// string views, so that maps keyed by owned names are searched without building a string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return hash_name(s); }
};

struct NameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

/// Hash of id keys (an id, or two packed into a word) for standard maps and sets.
struct IdHash {
  std::size_t operator()(std::uint64_t id) const noexcept { return hash_id(id); }
};

}  // namespace zelkmodel::core::internal
