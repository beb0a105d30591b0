// The writers' quick number text against the shared one it must equal.
#include "model/number_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::internal {
namespace {

// Formats the same doubles with append_shortest and with types::append_number and requires equal
// text. Both wrappers append to a string that already holds a prefix, so a routine that overwrote
// its target would differ from one that appends. A fixed table covers signed zeros, infinities,
// NaN and both ends of the double range, then a seeded generator adds 300000 values of three
// shapes.
std::string shortest(double v) {
  std::string out = "prefix ";
  append_shortest(out, v);
  return out;
}

std::string reference(double v) {
  std::string out = "prefix ";
  types::append_number(out, v);
  return out;
}

TEST(NumberFormat, EqualsTheSharedText) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double fixed[] = {0.0,         -0.0,
                          1.0,         -2.0,
                          0.1,         12.25,
                          -0.05,       1e-7,
                          1e15,        1e16,
                          1e21,        1e-17,
                          0.3,         2.675,
                          1e14 + 0.5,  99999999999999.9,
                          0.123456789, kInf,
                          -kInf,       NAN,
                          5e-324,      std::numeric_limits<double>::max()};
  for (const double v : fixed) {
    SCOPED_TRACE(v);
    EXPECT_EQ(shortest(v), reference(v));
  }
  std::mt19937_64 rng(29);
  constexpr std::int64_t kMaxDigits = 10'000'000'000'000'000;
  std::uniform_int_distribution<std::int64_t> digits(-kMaxDigits, kMaxDigits);
  std::uniform_int_distribution<int> places(0, 18);
  for (int k = 0; k < 300000; ++k) {
    double v;
    switch (k % 3) {
      case 0:  // a short decimal, as models are written
        // The remainder keeps the sign of the drawn integer: -1234567 with places 7 becomes
        // -234567 / 100 = -2345.67.
        v = static_cast<double>(digits(rng) % 1'000'000) / std::pow(10.0, places(rng) % 5);
        break;
      case 1:  // many digits at any scale
        v = static_cast<double>(digits(rng)) / std::pow(10.0, places(rng));
        break;
      default:  // any bit pattern
        v = std::bit_cast<double>(rng());
    }
    SCOPED_TRACE(v);
    // ASSERT ends the test at the first difference, where EXPECT could report one for each of the
    // 300000 draws.
    ASSERT_EQ(shortest(v), reference(v));
  }
}

}  // namespace
}  // namespace zelkmodel::translate::internal
