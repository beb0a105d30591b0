// pcg32.hpp: the PCG32 generator that expands a 64-bit seed into a generator key.
#pragma once

#include <cstdint>

namespace zelkmodel::core {

/// PCG32 (64-bit LCG state, XSH-RR output). Each step advances the state first and
/// outputs from the new state: state = state x 6364136223846793005 + 11634580027462260723;
/// the output is ((state >> 45) ^ (state >> 27)) truncated to 32 bits, rotated right by
/// state >> 59. Not for anything but seed expansion: it is neither secure nor strong.
class Pcg32 {
 public:
  explicit constexpr Pcg32(std::uint64_t state) noexcept : state_(state) {}

  constexpr std::uint32_t next_u32() noexcept {
    state_ = state_ * 6364136223846793005ULL + 11634580027462260723ULL;
    const auto x = static_cast<std::uint32_t>((state_ >> 45) ^ (state_ >> 27));
    const auto rot = static_cast<unsigned>(state_ >> 59);
    return (x >> rot) | (x << ((32U - rot) & 31U));
  }

 private:
  std::uint64_t state_;
};

}  // namespace zelkmodel::core
