// chacha_rng.hpp: the ChaCha12 random generator behind random solutions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelkmodel::core {

/// The ChaCha block function: `rounds` rounds (even) over the 16-word `input` (constants,
/// key, block counter and nonce, as the caller lays them out), plus the input.
[[nodiscard]] std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input,
                                                         int rounds) noexcept;

/// The ChaCha12 stream with a 256-bit key, a 64-bit block counter (words 12 and 13) from 0
/// and a zero nonce, read as 32-bit words in stream order. A 64-bit word is the next two
/// 32-bit words, the first as the low half. Streams with one key are identical.
class ChaChaRng {
 public:
  static constexpr int kRounds = 12;

  /// Keyed by 32 bytes; byte 4i to 4i+3 is key word i, little-endian.
  explicit ChaChaRng(const std::array<std::uint8_t, 32>& key) noexcept;
  /// Keyed by eight words from PCG32 started at `seed` (see `Pcg32`).
  [[nodiscard]] static ChaChaRng from_seed(std::uint64_t seed) noexcept;
  /// Keyed by 32 bytes of the system's entropy source. Its failure is an internal fault.
  [[nodiscard]] static ChaChaRng from_entropy();

  [[nodiscard]] std::uint32_t next_u32() noexcept {
    if (index_ == kBufferWords) refill();
    return buffer_[index_++];
  }
  [[nodiscard]] std::uint64_t next_u64() noexcept {
    const std::uint64_t lo = next_u32();
    return lo | (static_cast<std::uint64_t>(next_u32()) << 32);
  }

 private:
  // Four blocks per refill: they are independent, so the compiler runs them side by side.
  static constexpr std::size_t kBlocks = 4;
  static constexpr std::size_t kBufferWords = 16 * kBlocks;

  explicit ChaChaRng(const std::array<std::uint32_t, 8>& key_words) noexcept;
  void refill() noexcept;

  std::array<std::uint32_t, 16> input_{};
  std::array<std::uint32_t, kBufferWords> buffer_{};
  std::size_t index_ = kBufferWords;
};

}  // namespace zelkmodel::core
