#include "zelkmodel/core/internal/keyed_hash.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#if __has_include(<sys/auxv.h>)
#include <sys/auxv.h>
#endif

namespace zelkmodel::core::internal {
namespace {

// The value of ZM_HASH_KEY that draw_key refused: a copy kept for the life of the process
// (the environment may change later). Plain constants, so that they are there before draw_key
// runs in dynamic initialisation.
constinit bool key_refused = false;
constinit const char* refused_key_text = nullptr;
constinit std::size_t refused_key_size = 0;

// The 16 random bytes the kernel gives every process, zeros where there are none.
void aux_random(std::uint64_t (&words)[2]) noexcept {
  words[0] = 0;
  words[1] = 0;
#if __has_include(<sys/auxv.h>) && defined(AT_RANDOM)
  if (const unsigned long at = getauxval(AT_RANDOM)) {
    std::memcpy(words, reinterpret_cast<const void*>(at), sizeof words);
  }
#endif
}

// A key without a source of randomness: the clock, where the loader placed this code and
// the stack, and the kernel's random bytes for the process, mixed into each half, so that
// both still differ from run to run rather than failing to load.
HashKey fallback_key() noexcept {
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto code = reinterpret_cast<std::uintptr_t>(&fallback_key);
  const auto stack = reinterpret_cast<std::uintptr_t>(&now);
  std::uint64_t aux[2];
  aux_random(aux);
  const auto half = [&](std::uint64_t salt) {
    std::uint64_t h = hash_mix(now ^ salt, kHashK1);
    h = hash_mix(h ^ code, kHashK2);
    h = hash_mix(h ^ stack, kHashK1);
    h = hash_mix(h ^ aux[0], kHashK2);
    return hash_mix(h ^ aux[1], kHashK1);
  };
  return {half(kHashK1), half(kHashK2)};
}

HashKey draw_key() {
  if (const char* fixed = std::getenv("ZM_HASH_KEY"); fixed != nullptr && *fixed != '\0') {
    const std::string_view text(fixed);
    std::uint64_t k = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), k);
    if (ec == std::errc() && end == text.data() + text.size()) {
      return {hash_mix(k ^ kHashK1, kHashK2), hash_mix(k ^ kHashK2, kHashK1)};
    }
    // Without memory for the copy, the value is still said to be refused, without it.
    if (char* copy = new (std::nothrow) char[text.size()]) {
      std::memcpy(copy, text.data(), text.size());
      refused_key_text = copy;
      refused_key_size = text.size();
    }
    key_refused = true;
  }
  try {
    std::random_device rd;
    const auto word = [&rd] { return (static_cast<std::uint64_t>(rd()) << 32) ^ rd(); };
    const std::uint64_t k0 = word();
    return {k0, word()};
  } catch (...) {
    return fallback_key();
  }
}

}  // namespace

// Made before every static object of default priority, in any translation unit of the same
// linked binary, so that no table built during static initialisation hashes with a key not
// yet drawn.
__attribute__((init_priority(101))) const HashKey kHashKey = draw_key();

std::optional<std::string_view> refused_hash_key() noexcept {
  if (!key_refused) return std::nullopt;
  return std::string_view(refused_key_text == nullptr ? "" : refused_key_text, refused_key_size);
}

std::uint64_t hash_name(std::string_view name) noexcept {
  const std::size_t n = name.size();
  if (n <= 16) {
    std::uint64_t words[2];
    name_words(name, words);
    return hash_name_words(words, n);
  }
  std::uint64_t h = kHashKey.k0 ^ (n * kHashK1);
  const char* p = name.data();
  std::size_t left = n;
  for (; left >= 16; left -= 16, p += 16) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    h = hash_mix(a ^ h, b ^ kHashKey.k1);
  }
  // The last 16 bytes again: all or part of the loop's last block. The length goes into
  // their keyed product, as in `hash_name_words`: the difference the length makes to the
  // starting value is known, and a name could cancel it in its first block.
  std::uint64_t a;
  std::uint64_t b;
  std::memcpy(&a, name.data() + n - 16, 8);
  std::memcpy(&b, name.data() + n - 8, 8);
  return hash_mix(hash_mix(a ^ h, b ^ kHashKey.k1) ^ n, kHashK2);
}

}  // namespace zelkmodel::core::internal
