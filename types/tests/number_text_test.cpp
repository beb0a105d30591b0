/*
 * Checks that numbers become the shortest digits that identify the double, written without an
 * exponent, and that parsing the text restores the same value. A fixed table covers the edge
 * cases, a random sweep covers the round trip, and integers are appended separately.
 */
#include "zelkmodel/types/number_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace zelkmodel::types {
namespace {

TEST(NumberText, ShortestDigitsWrittenPositionally) {
  struct Case {
    double value;
    std::string text;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 9007199254740993 is 2^53 + 1, which no double holds, so the literal itself rounds to ...992
  // before formatting. 1.5e300 is 15 times 10^299, hence 299 zeros. NaN drops its sign, while zero
  // and infinity keep theirs.
  const Case cases[] = {
      {1e23, "100000000000000000000000"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e-7, "0.0000001"},
      {1.0, "1"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {123456.789, "123456.789"},
      {9007199254740993.0, "9007199254740992"},
      {1.5e300, "15" + std::string(299, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

TEST(NumberText, ReadsBackToTheSameValue) {
  // The fixed seed gives the same bit patterns on every run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string text = number_text(v);
    ASSERT_EQ(text.find('e'), std::string::npos) << text;
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // Comparing bytes rather than using == also catches a lost sign on zero, since 0.0 == -0.0.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
  }
}

TEST(NumberText, Integers) {
  std::string out;
  append_integer(out, std::int64_t{-42});
  out += ' ';
  append_integer(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, "-42 18446744073709551615");
}

}  // namespace
}  // namespace zelkmodel::types
