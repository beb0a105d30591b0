#include "zelkmodel/core/siphash.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkmodel::core {
namespace {

// 1000 bytes spanning the whole byte range; its length also exceeds 255, which only enters the
// hash modulo 256.
std::string long_input() {
  std::string bytes;
  for (unsigned i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  return bytes;
}

struct Case {
  std::string bytes;
  std::uint64_t expected;
};

// Expected values: CPython 3.13 `hash(b) & (2**64 - 1)` with PYTHONHASHSEED=0, cross-checked with
// Rust's zero-key SipHash-1-3 `DefaultHasher`. CPython returns 0 for b"" without hashing, so the
// empty value comes from Rust alone.
std::vector<Case> cases() {
  using namespace std::string_literals;
  return {
      {""s, 0xd1fba762150c532cULL},
      {"a"s, 0x407448d2b89b1813ULL},
      {"x\xff"s, 0x735b2f4734cda621ULL},
      {"abcdefg"s, 0x6db12aae9070f506ULL},
      {"\x80\x81\x82\x83\x84\x85\x86\x87"s, 0x473ebd367d408eccULL},
      {"zelkmodel"s, 0x9db1b535fd1c1675ULL},
      {"0123456789abcde"s, 0x26f4d862282d8fcbULL},
      {std::string(16, '\xff'), 0x35029a3b6274a39bULL},
      {"hello, world!\x00\xfe\xfd\xfc"s, 0x1b72c6e936efca62ULL},
      {long_input(), 0x1a5739397eddcc63ULL},
  };
}

TEST(SipHash, Behaviour) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(testing::Message() << "input of " << c.bytes.size() << " bytes");
    const std::string_view bytes = c.bytes;

    EXPECT_EQ(siphash13(bytes), c.expected);

    // Every cut point exercises a different mix of partial-word top-up and whole-word reads.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      SipHasher13 h;
      h.write(bytes.substr(0, cut));
      h.write(bytes.substr(cut));
      ASSERT_EQ(h.finish(), c.expected) << "cut at " << cut;
    }

    // Chunk sizes around the 8-byte word, so partial words are left behind repeatedly.
    constexpr std::size_t kChunks[] = {1, 3, 7, 8, 9, 13};
    for (const std::size_t chunk : kChunks) {
      SipHasher13 h;
      for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
        h.write(bytes.substr(pos, chunk));
        h.write({});
      }
      EXPECT_EQ(h.finish(), c.expected) << "chunk " << chunk;
    }

    SipHasher13 by_byte;
    for (const char ch : bytes) by_byte.write_u8(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(by_byte.finish(), c.expected);

    // finish() must not disturb the state: hashing a prefix midway leaves the full hash intact.
    SipHasher13 peeked;
    const std::size_t half = bytes.size() / 2;
    peeked.write(bytes.substr(0, half));
    const std::uint64_t prefix_hash = peeked.finish();
    EXPECT_EQ(prefix_hash, siphash13(bytes.substr(0, half)));
    EXPECT_EQ(peeked.finish(), prefix_hash);
    peeked.write(bytes.substr(half));
    EXPECT_EQ(peeked.finish(), c.expected);
  }

  // The way names are hashed: the name's bytes, then a 0xFF terminator byte.
  SipHasher13 name;
  name.write("x");
  name.write_u8(0xFF);
  EXPECT_EQ(name.finish(), 0x735b2f4734cda621ULL);
}

}  // namespace
}  // namespace zelkmodel::core
