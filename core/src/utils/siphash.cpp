// SipHash-1-3 with a zero key (1 compression round per word, 3 finalisation rounds).
#include "zelkmodel/core/siphash.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

namespace zelkmodel::core {
namespace {

inline constexpr int kCompressionRounds = 1;
inline constexpr int kFinalisationRounds = 3;

constexpr void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2,
                         std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

// Little-endian whatever the host order. One load: a byte-by-byte assembly is not always
// merged into one, and then costs more than the round it feeds.
std::uint64_t load_le64(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

}  // namespace

void SipHasher13::absorb(std::uint64_t word) noexcept {
  v3_ ^= word;
  for (int i = 0; i < kCompressionRounds; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= word;
}

void SipHasher13::write_u8(std::uint8_t byte) noexcept {
  const unsigned used = static_cast<unsigned>(length_ % 8);
  pending_ |= std::uint64_t{byte} << (8 * used);
  ++length_;
  if (used == 7) {
    absorb(pending_);
    pending_ = 0;
  }
}

void SipHasher13::write(std::string_view bytes) noexcept {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Top up a partial word first; after that whole words can be read straight from the input.
  while (n > 0 && length_ % 8 != 0) {
    write_u8(static_cast<std::uint8_t>(*p++));
    --n;
  }
  for (; n >= 8; p += 8, n -= 8) {
    absorb(load_le64(p));
    length_ += 8;
  }
  for (; n > 0; --n) write_u8(static_cast<std::uint8_t>(*p++));
}

std::uint64_t SipHasher13::finish() const noexcept {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  const std::uint64_t last = (length_ << 56) | pending_;
  v3 ^= last;
  for (int i = 0; i < kCompressionRounds; ++i) sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < kFinalisationRounds; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::string_view bytes) noexcept {
  SipHasher13 hasher;
  hasher.write(bytes);
  return hasher.finish();
}

}  // namespace zelkmodel::core
