#include <gtest/gtest.h>

#include "zelkmodel/core/chacha_rng.hpp"
#include "zelkmodel/core/pcg32.hpp"

namespace zelkmodel::core {
namespace {

using Block = std::array<std::uint32_t, 16>;

constexpr std::uint32_t kC0 = 0x61707865, kC1 = 0x3320646e, kC2 = 0x79622d32, kC3 = 0x6b206574;

// The state of RFC 8439, section 2.3.2: key 00..1f, block counter 1, nonce 0:0x09:0x4a:0.
const Block kRfcInput = {kC0,        kC1,        kC2,        kC3,        0x03020100, 0x07060504,
                         0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                         0x00000001, 0x09000000, 0x4a000000, 0x00000000};

TEST(ChaCha, TwentyRoundsMatchTheRfcBlockVector) {
  const Block expected = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                          0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                          0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  EXPECT_EQ(chacha_block(kRfcInput, 20), expected);
}

TEST(ChaCha, TwentyRoundsMatchTheRfcZeroKeyKeystream) {
  // RFC 8439, appendix A.1, test vector 1: key, nonce and counter all zero; the keystream
  // starts 76 b8 e0 ad a0 f1 3d 90 (words little-endian).
  const Block zero = {kC0, kC1, kC2, kC3};
  const Block out = chacha_block(zero, 20);
  EXPECT_EQ(out[0], 0xade0b876u);
  EXPECT_EQ(out[1], 0x903df1a0u);
  EXPECT_EQ(out[15], 0x8665eeb2u);
}

TEST(ChaCha, TwelveRounds) {
  // Expected values from an independent reimplementation of the block function.
  const Block expected = {0x66138b7f, 0x9937c777, 0x7d77e7e3, 0xccd8e616, 0x39ce87c7, 0xc6904969,
                          0x0287e028, 0x0b19e99c, 0x1ae34bda, 0x0221fec3, 0x7c73ada9, 0xb0a32ff8,
                          0x33b6686e, 0x825cc671, 0x0a049972, 0xa0a81bde};
  EXPECT_EQ(chacha_block(kRfcInput, 12), expected);
  // Zero key, zero nonce: the keystream starts 9b f4 9a 6a 07 55 f9 53.
  const Block zero = {kC0, kC1, kC2, kC3};
  EXPECT_EQ(chacha_block(zero, 12)[0], 0x6a9af49bu);
  EXPECT_EQ(chacha_block(zero, 12)[1], 0x53f95507u);
}

TEST(Pcg32, AdvancesThenOutputs) {
  struct Case {
    std::uint64_t seed;
    std::array<std::uint32_t, 8> words;
  };
  const Case cases[] = {
      {0,
       {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06, 0xe3a3d0d0, 0x67e71733, 0x72ea9bf2,
        0xfe7d8ad7}},
      {42,
       {0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169, 0x75c88c2b, 0x54f7b418, 0xa16e448d,
        0xf220dfe4}},
      {~std::uint64_t{0},
       {0xe392472f, 0x102810d6, 0x952d5435, 0x435ef92c, 0x7b34e99a, 0x37c5dd03, 0xb0c77a63,
        0x3e612043}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    Pcg32 pcg(c.seed);
    for (const std::uint32_t w : c.words) EXPECT_EQ(pcg.next_u32(), w);
  }
}

TEST(ChaChaRng, KeyBytesAreLittleEndianWords) {
  std::array<std::uint8_t, 32> key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  ChaChaRng rng(key);
  for (const std::uint32_t w : {0xfff931f2u, 0x5ec67ad1u, 0x25f30544u, 0xaa40e9d7u}) {
    EXPECT_EQ(rng.next_u32(), w);
  }
}

TEST(ChaChaRng, SeedStreamRunsAcrossBlocks) {
  // Key = the PCG32 words of seed 0; blocks 0 and 1 of ChaCha12, read in order.
  const std::uint32_t expected[20] = {0xcd2c6f7f, 0xbb2a3fb2, 0x8e27697b, 0xc6017c94, 0xcf310a16,
                                      0x069dc102, 0xabe5f6d0, 0x958b761d, 0xdee17b11, 0x431d9d54,
                                      0x1f71c422, 0xc5a0ef11, 0x12037913, 0x37fc854f, 0xc9ff61c7,
                                      0xcb30ce1a, 0x9e0d7fac, 0xbfd4a4ae, 0x87b83854, 0xf80c4de3};
  ChaChaRng rng = ChaChaRng::from_seed(0);
  for (const std::uint32_t w : expected) EXPECT_EQ(rng.next_u32(), w);

  ChaChaRng wide = ChaChaRng::from_seed(0);
  EXPECT_EQ(wide.next_u64(), 0xbb2a3fb2cd2c6f7fULL);  // the first word is the low half
}

TEST(ChaChaRng, CounterRunsOnAcrossRefills) {
  // Words 64 to 67 of the seed-0 stream: the start of block 4.
  ChaChaRng rng = ChaChaRng::from_seed(0);
  for (int i = 0; i < 64; ++i) (void)rng.next_u32();
  for (const std::uint32_t w : {0x4c0bcc72u, 0xeadd98eeu, 0x6362a0a5u, 0xad5d3511u}) {
    EXPECT_EQ(rng.next_u32(), w);
  }
}

}  // namespace
}  // namespace zelkmodel::core
