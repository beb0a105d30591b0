// The shared scanners: number texts, Unicode trimming and keyword upper-casing.
#include "model/text_scan.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace zelkmodel::translate::internal {
namespace {

TEST(TextScan, NumberTexts) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"12", 12.0},           {"-3.5", -3.5},
      {"+.5", 0.5},           {"7.", 7.0},
      {"1e-05", 1e-05},       {"2.5E+3", 2500},
      {"-0", -0.0},           {"inf", kInf},
      {"-Infinity", -kInf},   {"1e999", kInf},
      {"-1e999", -kInf},      {"1e-999", 0.0},
      {"4.9e-324", 4.9e-324}, {"", std::nullopt},
      {"+", std::nullopt},    {".", std::nullopt},
      {"1..2", std::nullopt}, {"1.2.3", std::nullopt},
      {"1e", std::nullopt},   {"e5", std::nullopt},
      {"1 2", std::nullopt},  {"0x10", std::nullopt},
      {"--1", std::nullopt},  {"infinit", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> v = parse_number(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.value);
      EXPECT_EQ(std::signbit(*v), std::signbit(*c.value));
    }
  }
  EXPECT_TRUE(std::isnan(*parse_number("NaN")));
  EXPECT_TRUE(std::isnan(*parse_number("-nan")));
}

// Short decimals take a shortcut; it must round as the general conversion does.
TEST(TextScan, DecimalsReadAsTheGeneralConversionReadsThem) {
  std::mt19937_64 rng(23);
  std::uniform_int_distribution<int> length(1, 24);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int k = 0; k < 200000; ++k) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += static_cast<char>('0' + digit(rng));
    if (rng() % 4 != 0) text.insert(rng() % (text.size() + 1), ".");
    if (rng() % 8 == 0) text.insert(0, "-");
    SCOPED_TRACE(text);
    double expected = 0.0;
    const std::string_view digits = text[0] == '-' ? std::string_view(text).substr(1) : text;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
    ASSERT_EQ(ec, std::errc());
    if (text[0] == '-') expected = -expected;
    const std::optional<double> v = parse_number(text);
    ASSERT_TRUE(v.has_value());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*v), std::bit_cast<std::uint64_t>(expected));
    // Read at the front of a longer text, a decimal read by the shortcut has the same value.
    if (text[0] == '-') continue;
    const auto front = leading_decimal(text + "x+");
    if (!front) continue;
    ASSERT_EQ(front->first, text.size());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(front->second), std::bit_cast<std::uint64_t>(expected));
  }
  // What the shortcut leaves to the general reading.
  for (const char* text : {".", "1.2.3", "1..2", "2e5", "3.E1", "12345678901234567890"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(leading_decimal(text), std::nullopt);
  }
}

TEST(TextScan, TrimAndWordsUseUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000\t x y \u00a0\r"), "x y");
  EXPECT_EQ(trim(" \u2003 "), "");
  EXPECT_EQ(trim("\xff "), "\xff");  // a stray byte is kept, not read past
  EXPECT_EQ(split_words("a\u2028b  c"), (std::vector<std::string_view>{"a", "b", "c"}));
}

TEST(TextScan, KeywordUpperMapsToAsciiOnlyWhatUpperCasesToAscii) {
  EXPECT_EQ(keyword_upper("Subject To"), "SUBJECT TO");
  EXPECT_EQ(keyword_upper("\ufb06"), "ST");     // the ligature st
  EXPECT_EQ(keyword_upper("\u017fos"), "SOS");  // long s
  EXPECT_EQ(keyword_upper("gro\u00df"), "GROSS");
  EXPECT_EQ(keyword_upper("\u00e9"), "\u00c9");  // stays non-ASCII
  EXPECT_EQ(keyword_upper("\u212a"), "\u212a");  // the Kelvin sign is no K
}

TEST(TextScan, LettersAndDigits) {
  EXPECT_TRUE(is_alphabetic(U'\u00e9'));
  EXPECT_TRUE(is_alphabetic(U'\u24b6'));  // circled A: alphabetic without being a letter
  EXPECT_FALSE(is_alphabetic(U'_'));
  EXPECT_TRUE(is_numeric(U'\u00bd'));  // vulgar fraction one half
  EXPECT_TRUE(is_numeric(U'\u0663'));  // Arabic-Indic digit three
  EXPECT_FALSE(is_numeric(U'x'));
}

}  // namespace
}  // namespace zelkmodel::translate::internal
