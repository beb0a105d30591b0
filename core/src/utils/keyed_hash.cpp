#include "zelkmodel/core/internal/keyed_hash.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <random>

namespace zelkmodel::core::internal {
namespace {

HashKey draw_key() {
  if (const char* fixed = std::getenv("ZM_HASH_KEY")) {
    const std::string_view text(fixed);
    std::uint64_t k = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), k);
    if (ec == std::errc() && end == text.data() + text.size()) {
      return {hash_mix(k ^ kHashK1, kHashK2), hash_mix(k ^ kHashK2, kHashK1)};
    }
  }
  try {
    std::random_device rd;
    const auto word = [&rd] { return (static_cast<std::uint64_t>(rd()) << 32) ^ rd(); };
    const std::uint64_t k0 = word();
    return {k0, word()};
  } catch (...) {
    // No source of randomness: the clock and where the loader placed this code still differ
    // from run to run, rather than failing to load.
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto place = reinterpret_cast<std::uintptr_t>(&draw_key);
    return {hash_mix(now ^ kHashK1, kHashK2), hash_mix(place ^ kHashK2, kHashK1 ^ now)};
  }
}

}  // namespace

// Made before every static object of default priority, in any translation unit of the same
// linked binary, so that no table built during static initialisation hashes with a key not
// yet drawn.
__attribute__((init_priority(101))) const HashKey kHashKey = draw_key();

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
  // The last 16 bytes again: all or part of the loop's last block.
  std::uint64_t a;
  std::uint64_t b;
  std::memcpy(&a, name.data() + n - 16, 8);
  std::memcpy(&b, name.data() + n - 8, 8);
  return hash_mix(hash_mix(a ^ h, b ^ kHashKey.k1 ^ n), kHashK2);
}

}  // namespace zelkmodel::core::internal
