// SipHash-1-3 with an all-zero key: a fast, stable 64-bit hash for names and serialised models.
// Equals CPython's hash() of a non-empty bytes object under PYTHONHASHSEED=0 (as unsigned).
#pragma once

#include <cstdint>
#include <string_view>

namespace zelkmodel::core {

/// Incremental SipHash-1-3 (zero key). Feeding the same bytes in any split yields the same hash
/// as one `siphash13` call over their concatenation. Not a MAC: the key is public.
class SipHasher13 {
 public:
  /// Appends `bytes` to the hashed input.
  void write(std::string_view bytes) noexcept;
  /// Appends one byte to the hashed input.
  void write_u8(std::uint8_t byte) noexcept;
  /// Hash of everything written so far; leaves the state untouched so writing may continue.
  [[nodiscard]] std::uint64_t finish() const noexcept;

 private:
  void absorb(std::uint64_t word) noexcept;

  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t pending_ = 0;  // Bytes of the unfinished word, little-endian.
  std::uint64_t length_ = 0;   // Total bytes written; only its low byte enters the hash.
};

/// SipHash-1-3 of `bytes` with both key halves zero.
[[nodiscard]] std::uint64_t siphash13(std::string_view bytes) noexcept;

}  // namespace zelkmodel::core
