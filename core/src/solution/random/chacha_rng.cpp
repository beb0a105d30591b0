/*
 * Implements the ChaCha block function and a random generator that runs it in counter mode. The
 * constructors only lay out the input words, taking the key from words, bytes, a 64-bit seed or
 * system entropy. `refill` then turns that input into `kBlocks` consecutive blocks at once, stores
 * them in `buffer_` and moves the counter past them. Output therefore depends only on the key and
 * the counter, and a given seed repeats its stream.
 */
#include "zelkmodel/core/chacha_rng.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "zelkmodel/core/pcg32.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

constexpr std::array<std::uint32_t, 4> kConstants = {0x61707865, 0x3320646e, 0x79622d32,
                                                     0x6b206574};

// `Lanes` independent states side by side: x[word][lane]. Written lane-innermost so the
// compiler can keep each word of all lanes in one vector register.
template <std::size_t Lanes>
struct State {
  std::uint32_t x[16][Lanes];
};

// Each line uses the result of the one before, so their order is fixed. Additions wrap modulo
// 2^32, and no lane reads another.
template <std::size_t Lanes>
inline void quarter_round(State<Lanes>& s, int a, int b, int c, int d) noexcept {
  for (std::size_t l = 0; l < Lanes; ++l) {
    s.x[a][l] += s.x[b][l];
    s.x[d][l] = std::rotl(s.x[d][l] ^ s.x[a][l], 16);
    s.x[c][l] += s.x[d][l];
    s.x[b][l] = std::rotl(s.x[b][l] ^ s.x[c][l], 12);
    s.x[a][l] += s.x[b][l];
    s.x[d][l] = std::rotl(s.x[d][l] ^ s.x[a][l], 8);
    s.x[c][l] += s.x[d][l];
    s.x[b][l] = std::rotl(s.x[b][l] ^ s.x[c][l], 7);
  }
}

template <std::size_t Lanes>
void rounds(State<Lanes>& s, int count) noexcept {
  // One pass does two rounds, first over the columns of the 4 x 4 word matrix and then over its
  // diagonals. `count` should therefore be even: 7 would run 8 rounds.
  for (int i = 0; i < count; i += 2) {
    quarter_round(s, 0, 4, 8, 12);
    quarter_round(s, 1, 5, 9, 13);
    quarter_round(s, 2, 6, 10, 14);
    quarter_round(s, 3, 7, 11, 15);
    quarter_round(s, 0, 5, 10, 15);
    quarter_round(s, 1, 6, 11, 12);
    quarter_round(s, 2, 7, 8, 13);
    quarter_round(s, 3, 4, 9, 14);
  }
}

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input,
                                           int rounds_count) noexcept {
  State<1> s;
  for (std::size_t w = 0; w < 16; ++w) s.x[w][0] = input[w];
  rounds(s, rounds_count);
  std::array<std::uint32_t, 16> out;
  // Adding the input back makes the block hard to invert; the rounds alone can be undone step by
  // step.
  for (std::size_t w = 0; w < 16; ++w) out[w] = s.x[w][0] + input[w];
  return out;
}

ChaChaRng::ChaChaRng(const std::array<std::uint32_t, 8>& key_words) noexcept {
  std::copy(kConstants.begin(), kConstants.end(), input_.begin());
  std::copy(key_words.begin(), key_words.end(), input_.begin() + 4);
  // Words 12 and 13: the block counter; 14 and 15: the nonce, zero.
}

ChaChaRng::ChaChaRng(const std::array<std::uint8_t, 32>& key) noexcept
    : ChaChaRng([&key] {
        std::array<std::uint32_t, 8> words;
        for (std::size_t i = 0; i < 8; ++i) {
          // Bytes are read lowest first on any platform: 01 02 03 04 becomes 0x04030201. Widening
          // before the shift keeps a high top byte out of the sign bit of an int.
          words[i] = std::uint32_t{key[4 * i]} | std::uint32_t{key[4 * i + 1]} << 8 |
                     std::uint32_t{key[4 * i + 2]} << 16 | std::uint32_t{key[4 * i + 3]} << 24;
        }
        return words;
      }()) {}

ChaChaRng ChaChaRng::from_seed(std::uint64_t seed) noexcept {
  Pcg32 pcg(seed);
  std::array<std::uint32_t, 8> words;
  // The order of these draws fixes the key, so changing it would change every seeded stream.
  for (std::uint32_t& w : words) w = pcg.next_u32();
  return ChaChaRng(words);
}

ChaChaRng ChaChaRng::from_entropy() {
  std::array<std::uint8_t, 32> key;
  // `getentropy` accepts up to 256 bytes per call, so the key needs just one. Nonzero means
  // failure, with the reason in `errno`.
  if (getentropy(key.data(), key.size()) != 0) {
    error::internal_fault(std::string("the system entropy source failed: ") + std::strerror(errno));
  }
  return ChaChaRng(key);
}

void ChaChaRng::refill() noexcept {
  State<kBlocks> s;
  // Joined into 64 bits so that the carry reaches word 13: with word 12 at 0xffffffff, lane 1 gets
  // 0 there and word 13 goes up by one.
  const std::uint64_t counter = std::uint64_t{input_[12]} | std::uint64_t{input_[13]} << 32;
  for (std::size_t w = 0; w < 16; ++w) {
    for (std::size_t l = 0; l < kBlocks; ++l) s.x[w][l] = input_[w];
  }
  for (std::size_t l = 0; l < kBlocks; ++l) {
    const std::uint64_t c = counter + l;
    s.x[12][l] = static_cast<std::uint32_t>(c);
    s.x[13][l] = static_cast<std::uint32_t>(c >> 32);
  }
  // The rounds overwrite `s`, and the final addition needs the input of each lane, including its
  // own counter.
  const State<kBlocks> start = s;
  rounds(s, kRounds);
  for (std::size_t l = 0; l < kBlocks; ++l) {
    // Lanes are written one whole block after another, so word 3 of lane 2 lands at 35 and the
    // stream reads as if blocks were made singly.
    for (std::size_t w = 0; w < 16; ++w) buffer_[16 * l + w] = s.x[w][l] + start.x[w][l];
  }
  const std::uint64_t next = counter + kBlocks;
  input_[12] = static_cast<std::uint32_t>(next);
  input_[13] = static_cast<std::uint32_t>(next >> 32);
  index_ = 0;
}

}  // namespace zelkmodel::core
